#pragma once

#include "Language.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace korvel::test {

// The program's language as a reader with LANG set so would have it, for as long as this
// lives; then the locale's variables and the language as they were. Linux only: on Windows
// the language is the user's, not the environment's.
class TReaderLanguage {
public:
    explicit TReaderLanguage(const char* lang)
    {
        for (const char* name : kVariables) {
            if (const char* value = std::getenv(name))
                saved_.emplace_back(name, value);
            ::unsetenv(name);
        }
        ::setenv("LANG", lang, 1);
        ChooseLanguage("korvel-patcher");
    }
    ~TReaderLanguage()
    {
        for (const char* name : kVariables)
            ::unsetenv(name);
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
        ChooseLanguage("korvel-patcher");
    }
    TReaderLanguage(const TReaderLanguage&) = delete;
    TReaderLanguage& operator=(const TReaderLanguage&) = delete;

private:
    static constexpr const char* kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<std::string, std::string>> saved_;
};

} // namespace korvel::test
