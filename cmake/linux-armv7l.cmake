# Cross-compiling for Linux on 32-bit ARM (armv7l, hard-float) with Debian's
# g++-arm-linux-gnueabihf; the programs run under qemu-arm (package qemu-user). See
# linux-cross.cmake. Here long and size_t are 32 bits wide, and char is unsigned as on aarch64.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(tallywick_cross_target arm-linux-gnueabihf)
set(tallywick_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
