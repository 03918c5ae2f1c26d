# Arbitrary header blocks and modifiers through the WinHTTP layer's header handling.
sellmeter_add_fuzz_target(NAME winhttp_headers LIBS sellmeter_http_linux LABEL http)
