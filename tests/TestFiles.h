#pragma once

#include "Errors.h"
#include "Messages.h"
#include "PatchText.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvel::test {

// A fresh folder for one test, removed with everything in it afterwards.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const noexcept { return path_; }
    // The UTF-8 path of name in the folder.
    std::string File(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Paths in tests are UTF-8, as in the program; this is one as the standard library takes it.
std::filesystem::path Utf8Path(const std::string& utf8);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// The lines of a list as strings, for comparing lists in one expectation.
std::vector<std::string> Lines(const TLineList& list);

// True for the temporary file that a new content of file is written to, beside it.
bool IsNewContentOf(const std::string& path, const std::string& file);

// The names in a folder, sorted: shows a temporary file left behind.
std::vector<std::string> FolderNames(const std::string& folder);

// bytes with the bytes of with put at offset.
std::string Patched(std::string bytes, std::size_t offset, const std::string& with);

// The text of the engine error the call raises, or "(no error)".
template <class F>
std::string ErrorOf(F&& call)
{
    try {
        call();
    } catch (const EPatchError& e) {
        return e.what();
    }
    return "(no error)";
}

// Remembers every message an operation shows, in order.
class TRecordedMessages : public IPatchMessages {
public:
    void ShowMessage(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// Holds a file as another program would: an advisory lock on Linux, the share mode of its
// open on Windows. Exclusive lets nobody else in; shared lets others read.
enum class THold { Exclusive, Shared };

class THeldLock {
public:
    explicit THeldLock(const std::string& path, THold hold = THold::Exclusive);
    ~THeldLock();
    THeldLock(const THeldLock&) = delete;
    THeldLock& operator=(const THeldLock&) = delete;

private:
    std::intptr_t file_;
};

// Failures the tests provoke, as each system numbers them (errno, or a GetLastError code)
// and words them in "Cannot open file".
enum class TSystemFailure { NoSuchFile, IsAFolder, InUse, AccessDenied, DiskFull, DeviceError };
int SystemCode(TSystemFailure failure);
std::string SystemReason(TSystemFailure failure);

} // namespace korvel::test

namespace korvel::test {

// Makes a file impossible to open for writing, even for root (the immutable flag; on Windows
// the read-only attribute), and gives it back on destruction so the folder can be removed.
class TReadOnlyFile {
public:
    explicit TReadOnlyFile(const std::string& path);
    ~TReadOnlyFile();
    TReadOnlyFile(const TReadOnlyFile&) = delete;
    TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

    // False where the system lets this process write the file all the same (Wine run by
    // root keeps no file from root); Linux always holds or throws.
    bool Holds() const noexcept { return holds_; }
    // What the system says when the file is opened for writing.
    const std::string& Reason() const noexcept { return reason_; }

private:
    std::string path_;
    bool immutable_ = false;
    bool holds_ = true;
    std::string reason_;
};

// A folder in which no file can be created, even by root (read-only mode and the immutable
// flag); given back on destruction. Linux only: Windows has no read-only folders.
class TReadOnlyFolder {
public:
    explicit TReadOnlyFolder(const std::string& path);
    ~TReadOnlyFolder();
    TReadOnlyFolder(const TReadOnlyFolder&) = delete;
    TReadOnlyFolder& operator=(const TReadOnlyFolder&) = delete;

private:
    std::string path_;
    bool immutable_ = false;
};

} // namespace korvel::test
