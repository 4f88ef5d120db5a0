# Static cross build for Linux on another processor with Debian's cross
# compilers; included by the toolchain file of each processor, which sets
# CMAKE_SYSTEM_PROCESSOR to the first part of the target triple:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
# The programs run under qemu's user mode.
set(CMAKE_SYSTEM_NAME Linux)
set(ZANDREL_CROSS_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)

set(CMAKE_C_COMPILER ${ZANDREL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZANDREL_CROSS_TRIPLE}-g++)

set(ZANDREL_CROSS_ROOT /usr/${ZANDREL_CROSS_TRIPLE})
set(ZANDREL_CROSS_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR})
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
