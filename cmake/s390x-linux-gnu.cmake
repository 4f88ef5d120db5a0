# 64-bit IBM Z, big-endian: every little-endian read and byte-order guard
# runs the other way round.
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
