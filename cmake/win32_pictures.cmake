# The picture libraries of the Windows build (libjpeg-turbo, libpng on mingw's static zlib,
# giflib), each built once from Debian's source package into the build tree; later configures
# find them there. They define JPEG::JPEG, PNG::PNG and GIF::GIF as find_package does on Linux.
set(picture_deps ${CMAKE_BINARY_DIR}/deps)

# sellmeter_debian_source(package var): var is the unpacked source folder of Debian's package.
function(sellmeter_debian_source package var)
  set(root ${picture_deps}/${package})
  file(GLOB source LIST_DIRECTORIES true ${root}/src/*-*)
  list(FILTER source EXCLUDE REGEX "\\.(tar|gz|xz|bz2|dsc|diff)")
  if(NOT source)
    file(REMOVE_RECURSE ${root}/src)
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-debian-source.sh ${package} ${root}/src
                    RESULT_VARIABLE fetched)
    file(GLOB source LIST_DIRECTORIES true ${root}/src/*-*)
    list(FILTER source EXCLUDE REGEX "\\.(tar|gz|xz|bz2|dsc|diff)")
    if(NOT fetched EQUAL 0 OR NOT source)
      message(FATAL_ERROR "Could not fetch Debian's ${package} source package")
    endif()
  endif()
  list(GET source 0 first)
  set(${var} ${first} PARENT_SCOPE)
endfunction()

# sellmeter_cmake_dependency(package library [cmake arguments...]): builds and installs a CMake
# project into deps/package/install once.
function(sellmeter_cmake_dependency package library)
  set(root ${picture_deps}/${package})
  if(EXISTS ${root}/install/lib/${library})
    return()
  endif()
  message(STATUS "Building ${package} for Windows from Debian's source package (once)")
  sellmeter_debian_source(${package} source)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${source} -B ${root}/build -G Ninja
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=${root}/install -DCMAKE_INSTALL_LIBDIR=${root}/install/lib
            -DCMAKE_INSTALL_INCLUDEDIR=${root}/install/include ${ARGN}
    OUTPUT_QUIET RESULT_VARIABLE configured)
  if(configured EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${root}/build --target install
                    OUTPUT_QUIET RESULT_VARIABLE built)
  endif()
  if(NOT configured EQUAL 0 OR NOT built EQUAL 0 OR NOT EXISTS ${root}/install/lib/${library})
    message(FATAL_ERROR "Building ${package} for Windows failed (see ${root}/build)")
  endif()
endfunction()

sellmeter_cmake_dependency(libjpeg-turbo libjpeg.a
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF)
# The static zlib, not its import library, so that no executable needs zlib1.dll.
sellmeter_cmake_dependency(libpng1.6 libpng16.a
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  -DZLIB_LIBRARY=/usr/i686-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/i686-w64-mingw32/include)

# giflib has a Makefile only; its library is four C files.
set(gif_root ${picture_deps}/giflib)
if(NOT EXISTS ${gif_root}/install/lib/libgif.a)
  message(STATUS "Building giflib for Windows from Debian's source package (once)")
  sellmeter_debian_source(giflib gif_source)
  file(MAKE_DIRECTORY ${gif_root}/install/lib ${gif_root}/install/include)
  set(gif_objects "")
  foreach(part dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray)
    if(EXISTS ${gif_source}/${part}.c)
      execute_process(COMMAND ${CMAKE_C_COMPILER} -O2 -c ${gif_source}/${part}.c
                              -o ${gif_root}/install/lib/${part}.o
                      RESULT_VARIABLE compiled)
      if(NOT compiled EQUAL 0)
        message(FATAL_ERROR "Building giflib for Windows failed at ${part}.c")
      endif()
      list(APPEND gif_objects ${gif_root}/install/lib/${part}.o)
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_AR} rcs ${gif_root}/install/lib/libgif.a ${gif_objects}
                  RESULT_VARIABLE archived)
  file(COPY ${gif_source}/gif_lib.h DESTINATION ${gif_root}/install/include)
  if(NOT archived EQUAL 0)
    message(FATAL_ERROR "Building giflib for Windows failed")
  endif()
endif()

add_library(JPEG::JPEG STATIC IMPORTED GLOBAL)
set_target_properties(JPEG::JPEG PROPERTIES
  IMPORTED_LOCATION ${picture_deps}/libjpeg-turbo/install/lib/libjpeg.a
  INTERFACE_INCLUDE_DIRECTORIES ${picture_deps}/libjpeg-turbo/install/include)
add_library(PNG::PNG STATIC IMPORTED GLOBAL)
set_target_properties(PNG::PNG PROPERTIES
  IMPORTED_LOCATION ${picture_deps}/libpng1.6/install/lib/libpng16.a
  INTERFACE_INCLUDE_DIRECTORIES ${picture_deps}/libpng1.6/install/include
  INTERFACE_LINK_LIBRARIES /usr/i686-w64-mingw32/lib/libz.a)
add_library(GIF::GIF STATIC IMPORTED GLOBAL)
set_target_properties(GIF::GIF PROPERTIES
  IMPORTED_LOCATION ${gif_root}/install/lib/libgif.a
  INTERFACE_INCLUDE_DIRECTORIES ${gif_root}/install/include)
