# Arbitrary URLs of up to 400 KB through the URL splitting, with a 5-second bound per input
# (seeds: the tests' URLs and a 120 KB one that passes the bound only when the searches are
# linear). Inputs this long make a run slow under the sanitizers (about 30 a second), hence
# fewer of them.
sellmeter_add_fuzz_target(NAME url_split LIBS sellmeter_download MAX_LEN 400000 TIMEOUT 5 RUNS 500
                          LABEL download)
