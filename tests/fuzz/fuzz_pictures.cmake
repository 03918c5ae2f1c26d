# Arbitrary bytes through the four picture decoders, masking and fitting (seeds: a small
# picture of every format and kind the tests cover, PNGs with ancillary chunks).
sellmeter_add_fuzz_target(NAME pictures LIBS sellmeter_pictures MAX_LEN 65536 LABEL pictures)
