#pragma once

#include "LineList.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// The lines of a list as strings, for comparing lists.
inline std::vector<std::string> Lines(const TLineList& list)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < list.Count(); ++i)
        lines.emplace_back(list[i]);
    return lines;
}

} // namespace korvel::fuzz
