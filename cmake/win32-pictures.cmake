# The picture libraries of the Windows build, static: libjpeg-turbo, libpng and giflib built
# from Debian's source packages into the build tree on the first configure (later configures
# find them there), and zlib from libz-mingw-w64-dev. libpng is pointed at zlib's static
# archive, not its import library, so that the program needs no zlib1.dll. Defines the same
# targets as CMake's FindJPEG, FindPNG and FindGIF.
set(sellmeter_pictures_root ${CMAKE_BINARY_DIR}/deps/pictures)
set(sellmeter_pictures_prefix ${sellmeter_pictures_root}/install)
set(sellmeter_zlib_library ${CMAKE_FIND_ROOT_PATH}/lib/libz.a)
if(NOT EXISTS ${sellmeter_zlib_library})
  message(FATAL_ERROR "zlib for Windows is missing (package libz-mingw-w64-dev)")
endif()

# The unpacked source folder of Debian's source package, fetched once.
function(sellmeter_picture_source package out)
  set(dir ${sellmeter_pictures_root}/${package})
  file(GLOB found LIST_DIRECTORIES true ${dir}/*)
  list(FILTER found EXCLUDE REGEX "\\.(tar|gz|xz|bz2|dsc|diff)$|/build$")
  if(NOT found)
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir})
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-debian-source.sh ${package} ${dir}
                    RESULT_VARIABLE fetched)
    if(NOT fetched EQUAL 0)
      message(FATAL_ERROR "Could not fetch Debian's ${package} source package")
    endif()
    file(GLOB found LIST_DIRECTORIES true ${dir}/*)
    list(FILTER found EXCLUDE REGEX "\\.(tar|gz|xz|bz2|dsc|diff)$|/build$")
  endif()
  list(GET found 0 first)
  set(${out} ${first} PARENT_SCOPE)
endfunction()

# Configures, builds and installs a CMake project of a source package into the prefix.
function(sellmeter_build_picture_library package library)
  if(EXISTS ${library})
    return()
  endif()
  message(STATUS "Building ${package} for Windows from Debian's source package (once)")
  sellmeter_picture_source(${package} source)
  set(build ${sellmeter_pictures_root}/${package}/build)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${source} -B ${build} -G Ninja
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=${sellmeter_pictures_prefix} ${ARGN}
    OUTPUT_QUIET RESULT_VARIABLE configured)
  if(configured EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target install
                    OUTPUT_QUIET RESULT_VARIABLE built)
  endif()
  if(NOT configured EQUAL 0 OR NOT built EQUAL 0 OR NOT EXISTS ${library})
    message(FATAL_ERROR "Building ${package} for Windows failed (see ${build})")
  endif()
endfunction()

set(sellmeter_jpeg_library ${sellmeter_pictures_prefix}/lib/libjpeg.a)
sellmeter_build_picture_library(libjpeg-turbo ${sellmeter_jpeg_library}
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
  -DCMAKE_INSTALL_LIBDIR=${sellmeter_pictures_prefix}/lib
  -DCMAKE_INSTALL_INCLUDEDIR=${sellmeter_pictures_prefix}/include)

set(sellmeter_png_library ${sellmeter_pictures_prefix}/lib/libpng16.a)
sellmeter_build_picture_library(libpng1.6 ${sellmeter_png_library}
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  -DZLIB_LIBRARY=${sellmeter_zlib_library} -DZLIB_INCLUDE_DIR=${CMAKE_FIND_ROOT_PATH}/include
  -DCMAKE_INSTALL_LIBDIR=${sellmeter_pictures_prefix}/lib)

# giflib has a Makefile only: its static library target, with the cross compiler.
set(sellmeter_gif_library ${sellmeter_pictures_prefix}/lib/libgif.a)
if(NOT EXISTS ${sellmeter_gif_library})
  message(STATUS "Building giflib for Windows from Debian's source package (once)")
  sellmeter_picture_source(giflib gif_source)
  execute_process(COMMAND make -C ${gif_source} libgif.a CC=${CMAKE_C_COMPILER}
                          AR=${CMAKE_AR} "CFLAGS=-O2 -std=gnu99"
                  OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "Building giflib for Windows failed (in ${gif_source})")
  endif()
  file(MAKE_DIRECTORY ${sellmeter_pictures_prefix}/lib ${sellmeter_pictures_prefix}/include)
  file(COPY ${gif_source}/gif_lib.h DESTINATION ${sellmeter_pictures_prefix}/include)
  file(COPY ${gif_source}/libgif.a DESTINATION ${sellmeter_pictures_prefix}/lib)
endif()

add_library(ZLIB::ZLIB STATIC IMPORTED GLOBAL)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${sellmeter_zlib_library})
add_library(JPEG::JPEG STATIC IMPORTED GLOBAL)
set_target_properties(JPEG::JPEG PROPERTIES IMPORTED_LOCATION ${sellmeter_jpeg_library}
  INTERFACE_INCLUDE_DIRECTORIES ${sellmeter_pictures_prefix}/include)
add_library(PNG::PNG STATIC IMPORTED GLOBAL)
set_target_properties(PNG::PNG PROPERTIES IMPORTED_LOCATION ${sellmeter_png_library}
  INTERFACE_INCLUDE_DIRECTORIES ${sellmeter_pictures_prefix}/include
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
add_library(GIF::GIF STATIC IMPORTED GLOBAL)
set_target_properties(GIF::GIF PROPERTIES IMPORTED_LOCATION ${sellmeter_gif_library}
  INTERFACE_INCLUDE_DIRECTORIES ${sellmeter_pictures_prefix}/include)
