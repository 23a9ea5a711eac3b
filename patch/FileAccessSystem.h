#pragma once

#include "FileAccess.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// What FileAccess.cpp shares with the one system file the build takes (FileAccessPosix.cpp or
// FileAccessWin32.cpp), and what that file gives it.
namespace korvel::file_access {

// The most one read or write call moves: below what either system takes in one call.
inline constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

// ---- FileAccess.cpp ----

TCallVerdict Intercept(TFileCall call, const std::string& path, std::uint64_t offset, std::size_t size);

// A UTF-8 path as the standard library's path, and back; a plain string would be taken in the
// ANSI code page on Windows.
std::filesystem::path NativePath(const std::string& utf8);
std::string Utf8Path(const std::filesystem::path& path);

std::string FolderOf(const std::string& file);
// The file a path ends up at: a symbolic link is followed, so the link stays a link.
std::string ResolvedPath(const std::string& path);
// A fresh name beside finalPath for its new content.
std::string TemporaryName(const std::string& finalPath);

// Stores all size bytes, consulting the seam for each chunk, or raises EInOutError.
void WriteAll(TNativeFile file, const std::string& path, std::uint64_t offset, const void* data, std::size_t size);

// Puts a new content's file on the disk and closes it (file is none afterwards, whatever
// happens), then asks the seam whether it may take finalPath's place.
void FinishNewContent(TNativeFile& file, const std::string& tempPath, const std::string& finalPath);

// ---- the system's file ----

// The system's numbers for the failures the common code names itself.
extern const int kDiskFullError;
extern const int kFileTooLargeError;

[[noreturn]] void RaiseIoError(int systemError);
// The system's own words for an error number, as "Cannot open file" shows them.
std::string SystemReason(int systemError);
// One read or write of at most kMaxChunk bytes at offset; a read gives 0 at the end of the
// file, a write 0 when it stores nothing. Failures raise EInOutError.
std::size_t ReadSome(TNativeFile file, void* buffer, std::size_t size, std::uint64_t offset);
std::size_t WriteSome(TNativeFile file, const void* data, std::size_t size, std::uint64_t offset);
// Puts what was written on the disk; closes whatever happens, reporting a failure.
void SyncFile(TNativeFile file, const std::string& path);
void CloseFile(TNativeFile file, const std::string& path);
// Lets large writes head for the disk while the next ones are prepared; only a hint.
void StartWriteBack(TNativeFile file, std::uint64_t offset, std::size_t size) noexcept;
unsigned long ProcessId() noexcept;

} // namespace korvel::file_access
