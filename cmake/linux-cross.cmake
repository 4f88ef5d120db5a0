# Static cross build for Linux on another processor with Debian's cross
# compilers; included by the toolchain file of each processor, which sets
# CMAKE_SYSTEM_PROCESSOR to the first part of the target triple:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
# Static, so that qemu's user mode runs the programs without the target's
# shared libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(ZANDREL_CROSS_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)

set(CMAKE_C_COMPILER ${ZANDREL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZANDREL_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ZANDREL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# CTest runs the test programs through qemu when it is installed.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZANDREL_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
  if(ZANDREL_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZANDREL_QEMU})
  endif()
endif()
