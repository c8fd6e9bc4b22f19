# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (package g++-mingw-w64-x86-64-posix).
# The -posix compilers use the POSIX thread model, which std::thread and std::mutex need. The
# runtime is linked statically, so the module and the programs import only system DLLs. Built
# programs run under Wine: CTest and the test discovery start them through the emulator.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tallywick_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tallywick_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tallywick_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${tallywick_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${tallywick_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

find_program(TALLYWICK_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLYWICK_WINE})
