#include "FileStamp.h"

#include <system_error>

namespace korvel::ui {

TFileStamp StampOf(const std::string& path) noexcept
{
    try {
        const std::filesystem::path native(std::u8string(path.begin(), path.end()));
        std::error_code error;
        TFileStamp stamp;
        stamp.size = std::filesystem::file_size(native, error);
        if (error)
            return {};
        stamp.modified = std::filesystem::last_write_time(native, error);
        if (error)
            return {};
        stamp.known = true;
        return stamp;
    } catch (const std::exception&) {
        // Only the path's own conversion can throw; such a file cannot be looked at.
        return {};
    }
}

} // namespace korvel::ui
