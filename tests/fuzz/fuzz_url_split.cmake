# Arbitrary URLs of up to 400 KB through the URL splitting, with a 10-second bound per input
# (seeds: the tests' URLs and a 150 KB one that took minutes when the searches were quadratic).
# Inputs this long make a run slow under the sanitizers (about 12 a second), hence fewer of them.
sellmeter_add_fuzz_target(NAME url_split LIBS sellmeter_download MAX_LEN 400000 TIMEOUT 10 RUNS 1000
                          LABEL download)
