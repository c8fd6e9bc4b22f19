# Cross-compiling for Linux on 64-bit ARM (aarch64) with Debian's g++-aarch64-linux-gnu; the
# programs run under qemu-aarch64 (package qemu-user). See linux-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(tallywick_cross_target aarch64-linux-gnu)
set(tallywick_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
