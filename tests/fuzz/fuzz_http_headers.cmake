# Arbitrary response header bytes through the header handling and the cookie store of the
# Linux request layers.
sellmeter_add_fuzz_target(NAME http_headers LIBS sellmeter_curl sellmeter_download_linux LABEL http)
