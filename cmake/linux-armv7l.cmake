# Cross-compiling for Linux on 32-bit ARM (armv7l, hard-float) with Debian's
# g++-arm-linux-gnueabihf; the programs run under qemu-arm (package qemu-user). See
# linux-cross.cmake. Here long and size_t are 32 bits wide, and char is unsigned as on aarch64.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(tallywick_cross_target arm-linux-gnueabihf)
set(tallywick_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
# GCC notes at every function taking an iterator over a vector of structs with doubles that the
# way such arguments are passed changed in GCC 7.1. Only code built by an older GCC and linked
# into the same program could disagree; the module shares nothing of the kind with the host (its
# entry point, host functions and surface pass pointers and scalars).
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")
