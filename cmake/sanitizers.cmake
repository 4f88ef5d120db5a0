# ZANDREL_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer on
# everything, stopping at the first report. ZANDREL_BUILD_FUZZERS adds
# libFuzzer's coverage instrumentation and the targets in fuzz/ (clang only).
# Unlike the warnings (cmake/warnings.cmake), instrumentation goes on every
# target, third-party ones too: code left uninstrumented hides faults that
# pass through it.
if(ZANDREL_SANITIZE OR ZANDREL_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang|GNU")
    message(FATAL_ERROR "sanitizer builds need clang++ or g++")
  endif()
  set(ZANDREL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_options(${ZANDREL_SANITIZER_FLAGS} -fno-omit-frame-pointer)
  add_link_options(${ZANDREL_SANITIZER_FLAGS})
endif()
if(ZANDREL_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZANDREL_BUILD_FUZZERS needs clang++ (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
