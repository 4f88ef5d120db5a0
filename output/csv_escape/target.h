#ifndef OUTPUT_CSV_ESCAPE_TARGET_H_
#define OUTPUT_CSV_ESCAPE_TARGET_H_

// ZANDREL_TARGET_BEGIN("avx2") ... ZANDREL_TARGET_END: every function
// between the two is built for that instruction set, with GCC or Clang.
// Headers that other files include too go above the stretch, so that none of
// their code is built for a processor that another file's caller may lack.
#define ZANDREL_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define ZANDREL_TARGET_BEGIN(isa) \
  ZANDREL_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define ZANDREL_TARGET_END ZANDREL_PRAGMA(clang attribute pop)
#else
#define ZANDREL_TARGET_BEGIN(isa) ZANDREL_PRAGMA(GCC push_options) ZANDREL_PRAGMA(GCC target(isa))
#define ZANDREL_TARGET_END ZANDREL_PRAGMA(GCC pop_options)
#endif

#endif  // OUTPUT_CSV_ESCAPE_TARGET_H_
