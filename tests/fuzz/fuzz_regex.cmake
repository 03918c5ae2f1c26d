# Arbitrary patterns and subjects through the translator and the engine, by RegexObject (GBK)
# or straight in UTF-16 (seeds: the report patterns and the dialect's cases).
sellmeter_add_fuzz_target(NAME regex LIBS sellmeter_regex MAX_LEN 4096 LABEL regex)
