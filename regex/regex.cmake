# The regex object and its seams (portable).
add_library(sellmeter_regex STATIC ${CMAKE_CURRENT_LIST_DIR}/regex_object.cpp)
target_include_directories(sellmeter_regex PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sellmeter_regex PUBLIC sellmeter_text)

# The dialect engine on PCRE2: the Linux engine, and the Windows engine's guard and fallback.
# The Windows build brings its own PCRE2 (PCRE2::pcre2-16); elsewhere the system's.
if(NOT TARGET PCRE2::pcre2-16)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PCRE2_16 REQUIRED IMPORTED_TARGET libpcre2-16)
  add_library(PCRE2::pcre2-16 ALIAS PkgConfig::PCRE2_16)
endif()
add_library(sellmeter_regex_pcre2 STATIC ${CMAKE_CURRENT_LIST_DIR}/pcre2/pcre2_regexp.cpp)
target_include_directories(sellmeter_regex_pcre2 PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sellmeter_regex_pcre2 PRIVATE PCRE2::pcre2-16)
