# Arbitrary bytes through the cookie texts, TextBetween and the header composition.
sellmeter_add_fuzz_target(NAME cookies LIBS sellmeter_http_text LABEL http)
