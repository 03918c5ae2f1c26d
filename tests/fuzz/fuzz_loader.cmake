# Arbitrary bytes through the module loader (small images, real and synthetic, as seeds).
sellmeter_add_fuzz_target(NAME loader LIBS sellmeter_skin sellmeter_platform LABEL skin)
