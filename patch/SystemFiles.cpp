/*
 * Converts between UTF-8 strings and native paths, splits a path into an opened folder and a name,
 * and puts file calls to an optional seam. Strings pass through char8_t, so the library reads them
 * as UTF-8 whatever the system's code page.
 */
#include "SystemFiles.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace korvel {

std::string FullPath(const std::string& path)
{
#ifdef _WIN32
    // The prefixed form names a file exactly as it stands.
    if (path.starts_with(R"(\\?\)"))
        return path;
#endif
    std::error_code error;
    const std::u8string utf8(path.begin(), path.end());
    const auto absolute = std::filesystem::absolute(std::filesystem::path(utf8), error);
    if (error)
        return path;
    // Works on the text alone: /a/../b becomes /b without a look at the disk.
    const std::u8string full = absolute.lexically_normal().u8string();
    return std::string(full.begin(), full.end());
}

namespace sys {

std::filesystem::path NativePath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const std::filesystem::path& path)
{
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

// The source keeps kNoFile, so only one object closes the handle.
TFolder::TFolder(TFolder&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kNoFile))
{
}

TFolder& TFolder::operator=(TFolder&& other) noexcept
{
    // The handle held before goes to other, whose destructor closes it.
    std::swap(path_, other.path_);
    std::swap(handle_, other.handle_);
    return *this;
}

std::string TFolder::PathOf(const std::string& name) const
{
    return Utf8Path(NativePath(path_) / NativePath(name));
}

TPlace PlaceOf(const std::string& path)
{
    std::filesystem::path file = NativePath(path);
    std::error_code error;
    // A missing file is no link, so its path stays as given and the error is not raised.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) {
        file = std::filesystem::weakly_canonical(file, error);
        if (error)
            RaiseIoError(error.value());
    }
    const std::filesystem::path folder = file.parent_path();
    // A bare name such as data.bin has an empty parent, so the current folder is opened as ".".
    return TPlace{TFolder(folder.empty() ? std::string(".") : Utf8Path(folder)), Utf8Path(file.filename())};
}

TCallVerdict Intercept(IFileSeam* seam, TFileCall call, const std::string& path, std::uint64_t offset,
                       std::size_t size)
{
    if (seam != nullptr)
        return seam->Ask(call, path, offset, size);
    return {size, 0};
}

void AskSeam(IFileSeam* seam, TFileCall call, const std::string& path)
{
    if (const TCallVerdict verdict = Intercept(seam, call, path, 0, 0); verdict.error != 0)
        RaiseIoError(verdict.error);
}

} // namespace sys
} // namespace korvel
