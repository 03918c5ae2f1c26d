# Arbitrary skin blocks through the skin parser (the stored skin and damaged copies as seeds).
sellmeter_add_fuzz_target(NAME skin LIBS sellmeter_skin_format MAX_LEN 4026 LABEL skin)
