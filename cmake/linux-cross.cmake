# Shared by the Linux-on-ARM toolchain files (linux-aarch64.cmake, linux-armv7l.cmake): Debian's
# cross compilers for the target named by tallywick_cross_target, its C and C++ libraries under
# /usr/<target>, and the built programs run under qemu-user with that folder as their root for
# the dynamic loader and libraries. CTest starts every test program through the emulator; a
# program that starts another target program passes it CMAKE_CROSSCOMPILING_EMULATOR too.

set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${tallywick_cross_target}-gcc)
set(CMAKE_CXX_COMPILER ${tallywick_cross_target}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${tallywick_cross_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TALLYWICK_QEMU NAMES ${tallywick_qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLYWICK_QEMU} -L /usr/${tallywick_cross_target})
