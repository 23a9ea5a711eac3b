#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The engine's only door to the operating system. Everything above it is portable C++.
namespace korvel {

enum class TOpenMode {
    // Reading; others may read but not write meanwhile. Open failures raise EFOpenError.
    ReadShared,
    // Reading and writing; nobody else may open it meanwhile. Open failures raise EFOpenError.
    ReadWriteExclusive,
    // Reading and writing of an existing file that others may read meanwhile.
    // Open failures raise EInOutError, as every other step of adding to a patch file does.
    UpdateExisting,
};

// An open file. It is open exactly as long as the object lives and holds its lock as long.
class TFile {
public:
    TFile(const std::string& path, TOpenMode mode);
    ~TFile();
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    const std::string& Path() const noexcept { return path_; }
    std::uint64_t Size() const;

    // Reads up to size bytes; fewer only at the end of the file.
    std::size_t ReadUpTo(std::uint64_t offset, void* buffer, std::size_t size) const;
    // Reads exactly size bytes; fewer left in the file raises EReadError.
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;
    // Stores all size bytes or raises EInOutError.
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    void Truncate(std::uint64_t size);
    // Asks the system to put what was written on the disk before returning.
    void Sync();
    // Closes now and reports a failure; the destructor closes silently otherwise.
    void Close();

private:
    [[noreturn]] void RaiseIoError(int systemError) const;

    std::string path_;
    int fd_ = -1;
};

// The whole content of a file, read in one go under TOpenMode::ReadShared.
std::string ReadWholeFile(const std::string& path);

// The absolute form of a path, as error messages name files.
std::string FullPath(const std::string& path);

// The code an EInOutError carries for a system error number.
int InOutCode(int systemError) noexcept;

// Test seam: consulted before every write. It may let only part of the write reach the file
// and then fail it with a system error number, or pause; returns {size, 0} to let it through.
struct TWriteVerdict {
    std::size_t allowed;
    int error;
};
using TWriteInterceptor =
    std::function<TWriteVerdict(const std::string& path, std::uint64_t offset, std::size_t size)>;
void SetWriteInterceptor(TWriteInterceptor interceptor);

} // namespace korvel
