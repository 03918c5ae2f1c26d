# Arbitrary bytes through the plain text of a title (titles from real-looking report rows as seeds).
sellmeter_add_fuzz_target(NAME plain_text LIBS sellmeter_plain_text LABEL plain_text)
