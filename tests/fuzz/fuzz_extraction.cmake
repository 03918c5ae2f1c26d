# Arbitrary report pages through ExtractSummary and ExtractRows (seeds: pages of the stand-in
# service in GBK and UTF-8).
sellmeter_add_fuzz_target(NAME extraction LIBS sellmeter_extraction MAX_LEN 65536 LABEL extraction)
