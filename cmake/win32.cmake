# What the Windows build needs beyond the toolchain: GoogleTest cross-built from Debian's
# sources, PCRE2 built once from Debian's source package into the build tree, and the Wine
# prefix (inside the build tree) that CTest runs the executables in.

# Wine runs every test executable: in the build tree's own prefix, quiet, with the zh_CN
# locale generated into the build tree so that the ANSI code page is 936.
set(SELLMETER_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(SELLMETER_WINE_LOCALES ${CMAKE_BINARY_DIR}/locale)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${SELLMETER_WINEPREFIX}
    WINEDEBUG=-all LOCPATH=${SELLMETER_WINE_LOCALES} LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
    WINEDLLOVERRIDES=mscoree,mshtml= wine)
# Discovery lists the tests when CTest runs, in the prefix, not while building.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# GoogleTest from /usr/src/googletest (package googletest).
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
# It defines GTest::gtest and GTest::gtest_main itself.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# PCRE2 (16-bit code units, static) from Debian's source package, fetched, built and installed
# into the build tree on the first configure; later configures find it there.
# With JIT: the interpreter takes seconds per hostile page where the JIT takes milliseconds.
set(pcre2_root ${CMAKE_BINARY_DIR}/deps/pcre2-jit)
set(pcre2_library ${pcre2_root}/install/lib/libpcre2-16.a)
if(NOT EXISTS ${pcre2_library})
  message(STATUS "Building PCRE2 for Windows from Debian's source package (once)")
  file(REMOVE_RECURSE ${pcre2_root})
  file(MAKE_DIRECTORY ${pcre2_root}/src)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-debian-source.sh pcre2 ${pcre2_root}/src
                  RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "Could not fetch Debian's pcre2 source package")
  endif()
  file(GLOB pcre2_source LIST_DIRECTORIES true ${pcre2_root}/src/pcre2-*)
  list(FILTER pcre2_source EXCLUDE REGEX "\\.(tar|gz|xz|dsc|diff)")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${pcre2_source} -B ${pcre2_root}/build -G Ninja
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=${pcre2_root}/install
            -DBUILD_SHARED_LIBS=OFF -DPCRE2_BUILD_PCRE2_8=OFF -DPCRE2_BUILD_PCRE2_16=ON
            -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_SUPPORT_JIT=ON
    OUTPUT_QUIET RESULT_VARIABLE configured)
  if(configured EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${pcre2_root}/build --target install
                    OUTPUT_QUIET RESULT_VARIABLE built)
  endif()
  if(NOT configured EQUAL 0 OR NOT built EQUAL 0 OR NOT EXISTS ${pcre2_library})
    message(FATAL_ERROR "Building PCRE2 for Windows failed (see ${pcre2_root}/build)")
  endif()
endif()
add_library(PCRE2::pcre2-16 STATIC IMPORTED GLOBAL)
set_target_properties(PCRE2::pcre2-16 PROPERTIES
  IMPORTED_LOCATION ${pcre2_library}
  INTERFACE_INCLUDE_DIRECTORIES ${pcre2_root}/install/include
  INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)
