#pragma once

// The engine's fast paths, each beside a plain version that gives the same result. A build
// may leave one out (-DKORVEL_PLAIN_<NAME>): the benchmark times the engine without each one
// against the engine with all of them, and a test build without any holds the plain versions
// to the same tests.
namespace korvel::fast_path {

#ifdef KORVEL_PLAIN_SORT
inline constexpr bool kRadixSort = false;  // a large plan sorted by a radix sort
#else
inline constexpr bool kRadixSort = true;
#endif

#ifdef KORVEL_PLAIN_PAGES
inline constexpr bool kLargePages = false;  // large buffers in 2 MB pages
#else
inline constexpr bool kLargePages = true;
#endif

} // namespace korvel::fast_path

// Lines split 16 and 64 bytes at a time with SSE2 (a preprocessor switch: without SSE2 its
// instructions are not there to compile).
#if defined(__SSE2__) && !defined(KORVEL_PLAIN_SPLIT)
#define KORVEL_VECTOR_SPLIT 1
#endif
