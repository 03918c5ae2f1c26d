# The skin engine: a 32-bit Windows DLL built by the cross compiler in every build that has
# one, without a C runtime (so without a TLS directory) and importing only system DLLs.
# SELLMETER_SKIN_ENGINE_DLL names the file, empty when there is no cross compiler.
find_program(SELLMETER_ENGINE_CXX NAMES i686-w64-mingw32-g++-posix i686-w64-mingw32-g++)
set(SELLMETER_SKIN_ENGINE_DLL "" CACHE INTERNAL "")
if(SELLMETER_ENGINE_CXX)
  set(dir ${PROJECT_SOURCE_DIR}/skin/engine)
  set(dll ${CMAKE_CURRENT_BINARY_DIR}/engine/sellmeter_skin_engine.dll)
  add_custom_command(OUTPUT ${dll}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/engine
    COMMAND ${SELLMETER_ENGINE_CXX} -std=c++20 -O2 -Wall -Wextra -Werror -ffreestanding
            -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-stack-protector
            -mno-stack-arg-probe -I${PROJECT_SOURCE_DIR} -shared -nostdlib -s -o ${dll}
            ${dir}/engine.cpp ${PROJECT_SOURCE_DIR}/skin/skin_format.cpp ${dir}/engine.def
            -Wl,--entry,_EngineEntry@12 -Wl,--kill-at
            -luser32 -lgdi32 -lcomctl32 -lkernel32 -lgcc
    DEPENDS ${dir}/engine.cpp ${dir}/engine.def ${PROJECT_SOURCE_DIR}/skin/skin_format.cpp
            ${PROJECT_SOURCE_DIR}/skin/skin_format.h
    VERBATIM)
  add_custom_target(sellmeter_skin_engine ALL DEPENDS ${dll})
  set(SELLMETER_SKIN_ENGINE_DLL ${dll} CACHE INTERNAL "")
endif()
