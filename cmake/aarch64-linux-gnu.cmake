# 64-bit ARM, little-endian: the portable vector paths run on it as NEON.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
