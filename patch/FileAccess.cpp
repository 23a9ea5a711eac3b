#include "FileAccess.h"

#include "Errors.h"
#include "FileAccessSystem.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <random>
#include <system_error>

namespace korvel {

namespace {

// A function-local static, so a seam installed from another file's static initializer holds.
TFileCallInterceptor& Interceptor()
{
    static TFileCallInterceptor interceptor;
    return interceptor;
}

// A replacement collects this much before it passes it on to its file.
constexpr std::size_t kReplacementBuffer = std::size_t{1} << 20;

// Lines are indexed with 32-bit positions; nothing near this size is a patch.
constexpr std::size_t kMaxTextSize = std::numeric_limits<std::uint32_t>::max();

} // namespace

namespace file_access {

TCallVerdict Intercept(TFileCall call, const std::string& path, std::uint64_t offset, std::size_t size)
{
    if (const TFileCallInterceptor& intercept = Interceptor())
        return intercept(call, path, offset, size);
    return {size, 0};
}

std::filesystem::path NativePath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const std::filesystem::path& path)
{
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

std::string FolderOf(const std::string& file)
{
    const std::filesystem::path folder = NativePath(file).parent_path();
    return folder.empty() ? std::string(".") : Utf8Path(folder);
}

std::string ResolvedPath(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(NativePath(path), error)))
        return path;
    const std::filesystem::path target = std::filesystem::weakly_canonical(NativePath(path), error);
    if (error)
        RaiseIoError(error.value());
    return Utf8Path(target);
}

std::string TemporaryName(const std::string& finalPath)
{
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937 random(std::random_device{}());
    const std::filesystem::path file = NativePath(finalPath);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%lu-%u-%08x.tmp", ProcessId(), counter++,
                  static_cast<unsigned>(random()));
    std::string name(1, '.');
    name += Utf8Path(file.filename());
    name += suffix;
    return Utf8Path(file.parent_path() / NativePath(name));
}

void WriteAll(TNativeFile file, const std::string& path, std::uint64_t offset, const void* data, std::size_t size)
{
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        std::size_t chunk = std::min(size, kMaxChunk);
        const TCallVerdict verdict = Intercept(TFileCall::Write, path, offset, chunk);
        if (verdict.error != 0)
            chunk = std::min(chunk, verdict.allowed);
        const std::size_t put = chunk == 0 ? 0 : WriteSome(file, in, chunk, offset);
        // A write that stores nothing and names no reason: the device is full.
        if (put == 0)
            RaiseIoError(verdict.error != 0 ? verdict.error : kDiskFullError);
        in += put;
        offset += put;
        size -= put;
        if (verdict.error != 0 && size > 0)
            RaiseIoError(verdict.error);
    }
}

void FinishNewContent(TNativeFile& file, const std::string& tempPath, const std::string& finalPath)
{
    SyncFile(file, tempPath);
    const TNativeFile closing = file;
    file = kNoFile;
    CloseFile(closing, tempPath);
    if (const TCallVerdict verdict = Intercept(TFileCall::Rename, finalPath, 0, 0); verdict.error != 0)
        RaiseIoError(verdict.error);
}

} // namespace file_access

using namespace file_access;

std::string FullPath(const std::string& path)
{
    std::error_code error;
    const auto absolute = std::filesystem::absolute(NativePath(path), error);
    return error ? path : Utf8Path(absolute.lexically_normal());
}

std::size_t TFile::ReadUpTo(std::uint64_t offset, void* buffer, std::size_t size) const
{
    if (const TCallVerdict verdict = Intercept(TFileCall::Read, path_, offset, size); verdict.error != 0)
        RaiseIoError(verdict.error);
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t got = ReadSome(file_, out + done, std::min(size - done, kMaxChunk), offset + done);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

void TFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const
{
    if (ReadUpTo(offset, buffer, size) != size)
        throw EReadError();
}

void TFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    WriteAll(file_, path_, offset, data, size);
    StartWriteBack(file_, offset, size);
}

void TFile::Sync()
{
    SyncFile(file_, path_);
}

void TReplacement::Write(std::string_view bytes)
{
    if (buffer_.size() + bytes.size() > kReplacementBuffer)
        Flush();
    if (bytes.size() >= kReplacementBuffer) {
        Pass(bytes);
        return;
    }
    if (buffer_.capacity() < kReplacementBuffer)
        buffer_.reserve(kReplacementBuffer);
    buffer_.append(bytes);
}

void TReplacement::Flush()
{
    Pass(buffer_);
    buffer_.clear();
}

void TReplacement::Pass(std::string_view bytes)
{
    WriteAll(file_, tempPath_, written_, bytes.data(), bytes.size());
    StartWriteBack(file_, written_, bytes.size());
    written_ += bytes.size();
}

TLargeString ReadWholeFile(const std::string& path)
{
    TFile file(path, TOpenMode::ReadShared);
    const std::uint64_t size = file.Size();
    if (size >= kMaxTextSize)
        throw EFOpenError(FullPath(path), SystemReason(kFileTooLargeError));
    // One byte more than the size tells whether others appended since; the text then ends
    // where the file really ends.
    TLargeString text;
    text.resize(static_cast<std::size_t>(size) + 1);
    std::size_t have = 0;
    for (;;) {
        have += file.ReadUpTo(have, text.data() + have, text.size() - have);
        if (have < text.size())
            break;
        if (text.size() >= kMaxTextSize)
            throw EFOpenError(FullPath(path), SystemReason(kFileTooLargeError));
        text.resize(std::min(kMaxTextSize, text.size() * 2));
    }
    text.resize(have);
    return text;
}

void SetFileCallInterceptor(TFileCallInterceptor interceptor)
{
    Interceptor() = std::move(interceptor);
}

} // namespace korvel
