#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvel::ui {

// What shows that a file may have changed without reading it: its size and modification time.
// A file that is missing or cannot be looked at has a stamp of its own, so its coming back
// shows too.
struct TFileStamp {
    bool known = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    bool operator==(const TFileStamp&) const = default;
};

// path is UTF-8 on Windows and as the system spells it elsewhere, as the engine takes it.
TFileStamp StampOf(const std::string& path) noexcept;

} // namespace korvel::ui
