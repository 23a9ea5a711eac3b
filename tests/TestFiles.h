#pragma once

#include "Errors.h"
#include "Messages.h"
#include "LineList.h"
#include "SystemFiles.h"

#include <gtest/gtest.h>

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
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

// Byte i is first + i * step + i / 256: each position shows where a write landed or a backup
// came from, also 256 bytes further on.
std::string CountingBytes(std::size_t size, unsigned first = 0, unsigned step = 1);

// text with each placeholder replaced by value.
std::string Replaced(std::string text, const std::string& placeholder, const std::string& value);

// The bytes in hexadecimal, as a patch line spells them.
std::string Hex(const std::string& bytes);

// The operation's messages as the engine words them.
inline const std::string kNoUndo(kNoUndoDataMessage);
inline const std::string kSuccess(kSuccessMessage);
inline const std::string kErrors(kErrorsMessage);

// What a first application says when the user may not write the patch file it would store its
// undo data in.
std::string PatchNotWritable(const std::string& patchFullPath);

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

// Remembers every message an operation shows, in order. Told to watch a file, also what
// another program would read there at that moment: none where it cannot (on Windows, while
// the operation holds it).
class TRecordedMessages : public IPatchMessages {
public:
    void Watch(std::string path) { watched_ = std::move(path); }
    void ShowMessage(const std::string& text) override;

    std::vector<std::string> shown;
    std::vector<std::optional<std::string>> watchedWhenShown;

private:
    std::string watched_;
};

// Holds a file as another program would: an advisory lock taken by a second process on
// Linux, so it is none this process could share or take over; the share mode of its open on
// Windows. Exclusive lets nobody else in; shared lets others read. Throws where it cannot.
enum class THold { Exclusive, Shared };

class THeldLock {
public:
    explicit THeldLock(const std::string& path, THold hold = THold::Exclusive);
    ~THeldLock();
    THeldLock(const THeldLock&) = delete;
    THeldLock& operator=(const THeldLock&) = delete;

private:
    void Release() noexcept;

    // Windows: the open handle. Linux: the pipe whose closing lets the holder go, and its id.
    std::intptr_t file_ = -1;
    std::intptr_t holder_ = -1;
};

// Failures the tests provoke, as each system numbers them (errno, or a GetLastError code)
// and words them in "Cannot open file".
enum class TSystemFailure { NoSuchFile, IsAFolder, InUse, AccessDenied, DiskFull, DeviceError };
int SystemCode(TSystemFailure failure);
std::string SystemReason(TSystemFailure failure);
// The system's words for an error number (errno, or a GetLastError code).
std::string SystemWords(int code);
// The engine's words for such a failure: the table's own ("File not found", "File access
// denied") or "I/O error <the system's number> (<its words>)"; then, where given, what was
// being done with which file: 'I/O error 28 (No space left on device) writing "/tmp/t.smg"'.
std::string IoError(TSystemFailure failure, const std::string& doing = {}, const std::string& fullPath = {});
// The same for a system error number the table has no text for.
std::string IoError(int code, const std::string& doing = {}, const std::string& fullPath = {});
inline const int kDiskFull = SystemCode(TSystemFailure::DiskFull);
inline const int kDeviceError = SystemCode(TSystemFailure::DeviceError);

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

// ---- Tables of cases ----

// A row of a table prints as its name when its case fails. GoogleTest looks for PrintTo
// beside the row's type, so each test file takes this one in with `using test::PrintTo;`.
template <class TRow>
    requires requires(const TRow& row) {
        { row.name } -> std::convertible_to<std::string_view>;
    }
void PrintTo(const TRow& row, std::ostream* os)
{
    *os << row.name;
}

// Names each case of a parameterised test after its row.
inline constexpr struct TCaseName {
    template <class TRow>
    std::string operator()(const ::testing::TestParamInfo<TRow>& info) const
    {
        return std::string(info.param.name);
    }
} CaseName{};

// ---- A target and a patch file, and the operations on them ----

enum class TOperation { FirstApplication, Reapplication, RollBack, Status };
const char* OperationName(TOperation operation);

// A stock target and a patch of two lines for it: the patch fresh, the undo section a first
// application adds to it, and the target as the patch leaves it.
std::string Stock();
inline const std::string kFresh = "Firmware=X\r\n[Patch_Code]\r\n10:AABB\r\n20:CC\r\n";
inline const std::string kSection = "\r\n[Patch_Undo]\r\n10:5051\r\n20:60\r\n";
inline const std::string kPatched = Patched(Patched(Stock(), 0x10, "\xAA\xBB"), 0x20, "\xCC");
// Another dump of the stock firmware's version: the same bytes under the patch's lines, others
// elsewhere.
std::string SameVersionOtherDump();
// The refusal of a byte that is neither the patch's nor its undo data's, "{target}" and
// "{patch}" standing for the files' full paths.
std::string Mismatch(std::uint64_t offset, std::uint8_t found, std::uint8_t patchByte, std::uint8_t undoByte);

// A fresh folder with the target fw.smg and the patch file fix.kv, the lists an operation
// works on, and the messages it shows.
class TPatchFiles : public ::testing::Test {
protected:
    // The patch file and the target as the operation finds them, and the list as loaded.
    void Given(const std::string& patchText, const std::string& targetBytes = CountingBytes(64));
    // The stock files that each operation starts from.
    void GivenFor(TOperation operation);

    // Each file call of the operation asks seam, where given.
    bool Apply(IFileSeam* seam = nullptr) { return Run(TOperation::FirstApplication, seam); }
    bool RollBack(IFileSeam* seam = nullptr) { return Run(TOperation::RollBack, seam); }
    // Status: whether the patch counts as applied.
    bool Run(TOperation operation, const std::string& targetPath, const std::string& patchPath,
             IFileSeam* seam = nullptr);
    bool Run(TOperation operation, IFileSeam* seam = nullptr) { return Run(operation, target, patch, seam); }

    // The list in memory holds what reading the patch file again gives.
    void ExpectListFollowsFile();
    // Neither file is left locked by a failed operation.
    void ExpectFilesReleased();
    // Only the two files: no temporary file left behind.
    void ExpectNoStrayFiles();

    TTempDir dir;
    const std::string target = dir.File("fw.smg");
    const std::string patch = dir.File("fix.kv");
    TLineList patchList;
    TLineList undoList;
    TRecordedMessages messages;
};

} // namespace korvel::test

#ifndef _WIN32
namespace korvel::test {

// An ordinary user for the runs that root's powers would hide: ids no account here has, and a
// second group the user is a member of. A stranger owns what is not the user's.
inline constexpr unsigned kUserId = 40123;
inline constexpr unsigned kUserGroup = 40123;
inline constexpr unsigned kUserOtherGroup = 40124;
inline constexpr unsigned kStrangerId = 40125;

// Runs work in a forked child as that user and returns its text; none where this process is
// not root, and so cannot become another user.
std::optional<std::string> AsOrdinaryUser(const std::function<std::string()>& work);

} // namespace korvel::test
#endif
