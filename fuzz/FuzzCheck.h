#pragma once

#include <cstdio>
#include <cstdlib>

namespace korvel::fuzz {

// A broken invariant: libFuzzer keeps the input that led here as a reproducer.
[[noreturn]] inline void Finding(const char* what)
{
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::abort();
}

inline void Expect(bool condition, const char* what)
{
    if (!condition)
        Finding(what);
}

} // namespace korvel::fuzz
