# What every cross toolchain file here shares; the including file sets
# ZANDREL_CROSS_ROOT (the target's libraries and headers) and
# ZANDREL_CROSS_EMULATOR (the program that runs the target's programs here).
# Everything is linked statically, so the programs need no library beyond
# those every target system has, and the emulator needs none of the target's.
set(CMAKE_FIND_ROOT_PATH ${ZANDREL_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# CTest runs the test programs through the emulator when it is installed.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZANDREL_EMULATOR_PATH ${ZANDREL_CROSS_EMULATOR})
  if(ZANDREL_EMULATOR_PATH)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZANDREL_EMULATOR_PATH})
  endif()
endif()
