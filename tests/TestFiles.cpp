/*
 * Support for tests that patch a target file: temporary folders, byte-exact file access,
 * predictable contents, the texts expected of the engine, and a fixture that runs the operations.
 * A test calls GivenFor or Given to write both files and load patchList, then Run, which works on
 * that loaded list and collects messages. The Expect methods afterwards compare the list, the
 * locks and the folder with what is on disk. Paths are UTF-8 strings, which Utf8Path converts
 * before a file is opened.
 */
#include "TestFiles.h"

#include "FileAccess.h"
#include "PatchOps.h"
#include "PatchStatus.h"
#include "PatchText.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace korvel::test {

TTempDir::TTempDir()
{
    // One generator serves all folders of the process, so successive folders draw different
    // numbers.
    static std::mt19937 random(std::random_device{}());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = base / ("korvel-test-" + std::to_string(random()));
        // False means the name is already there, so another number is tried; other failures throw.
        if (std::filesystem::create_directory(path_))
            return;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TTempDir::~TTempDir()
{
    std::error_code ignored;
    // A folder left without write permission could not be emptied. The error_code overloads keep
    // the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string TTempDir::File(const std::string& name) const
{
    const std::u8string path = (path_ / Utf8Path(name)).u8string();
    return std::string(path.begin(), path.end());
}

std::filesystem::path Utf8Path(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(Utf8Path(path), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    // An empty file sets failbit on content, not on in; str() still gives the empty string.
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> Lines(const TLineList& list)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < list.Count(); ++i)
        lines.emplace_back(list[i]);
    return lines;
}

bool IsNewContentOf(const std::string& path, const std::string& file)
{
    const std::filesystem::path candidate = Utf8Path(path), of = Utf8Path(file);
    const std::u8string name8 = candidate.filename().u8string(), file8 = of.filename().u8string();
    const std::string name(name8.begin(), name8.end()), fileName(file8.begin(), file8.end());
    // ".NAME.<process>-<count>-<random>.tmp", NAME cut short where the whole would pass 255 bytes.
    if (candidate.parent_path() != of.parent_path() || name.size() < 6 || name[0] != '.' || !name.ends_with(".tmp"))
        return false;
    // The search starts just before ".tmp": in ".fw.smg.12-0-7.tmp" (18 characters) it runs back
    // from index 13 to the dot at 7, leaving "fw.smg" as the name.
    const std::size_t numbers = name.rfind('.', name.size() - 5);
    // A dot at index 0 or 1 leaves no name, and an empty one would match every file.
    if (numbers == std::string::npos || numbers < 2)
        return false;
    // A prefix is enough, because a long name is cut short.
    return fileName.starts_with(name.substr(1, numbers - 1));
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Patched(std::string bytes, std::size_t offset, const std::string& with)
{
    // The length stays the same only while with fits before the end; past it the string grows. An
    // offset beyond the end throws std::out_of_range.
    bytes.replace(offset, with.size(), with);
    return bytes;
}

std::string CountingBytes(std::size_t size, unsigned first, unsigned step)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(first + i * step + i / 256);
    // Only the low eight bits are kept. With first 0 and step 1, byte 256 is 257, stored as 1, so
    // it differs from byte 0.
    return bytes;
}

std::string Replaced(std::string text, const std::string& placeholder, const std::string& value)
{
    // Searching resumes after the inserted value, so a value containing the placeholder is not
    // expanded again. The placeholder must not be empty: it would be found at every position.
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

namespace {

std::string Doing(const std::string& text, const std::string& doing, const std::string& fullPath)
{
    return doing.empty() ? text : text + " " + doing + " \"" + fullPath + "\"";
}

} // namespace

std::string IoError(TSystemFailure failure, const std::string& doing, const std::string& fullPath)
{
    if (failure == TSystemFailure::NoSuchFile)
        return Doing("File not found", doing, fullPath);
    // Opening a folder as a file is expected to read the same as a refused access.
    if (failure == TSystemFailure::AccessDenied || failure == TSystemFailure::IsAFolder)
        return Doing("File access denied", doing, fullPath);
    return IoError(SystemCode(failure), doing, fullPath);
}

std::string IoError(int code, const std::string& doing, const std::string& fullPath)
{
    return Doing("I/O error " + std::to_string(code) + " (" + SystemWords(code) + ")", doing, fullPath);
}

std::string PatchNotWritable(const std::string& patchFullPath)
{
    return "File access denied: the first application of a patch stores its undo data in the patch file \"" +
           patchFullPath +
           "\", which this user may not write. Use a copy of the patch of your own, or one that carries its undo "
           "data (kvpatch bind).";
}

std::string Hex(const std::string& bytes)
{
    return BytesToHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void TRecordedMessages::ShowMessage(const std::string& text)
{
    shown.push_back(text);
    // Entries match those of shown by index only if Watch was called before the first message.
    if (watched_.empty())
        return;
    std::optional<std::string> content;
    try {
        // A missing file is recorded as empty text, an unreadable one as nullopt. Errors thrown by
        // exists are std::runtime_error too, so they also end as nullopt.
        content = std::filesystem::exists(Utf8Path(watched_)) ? ReadFile(watched_) : "";
    } catch (const std::runtime_error&) {
    }
    watchedWhenShown.push_back(content);
}

const char* OperationName(TOperation operation)
{
    switch (operation) {
    case TOperation::FirstApplication: return "FirstApplication";
    case TOperation::Reapplication: return "Reapplication";
    case TOperation::RollBack: return "RollBack";
    case TOperation::Status: break;
    }
    return "Status";
}

std::string Stock()
{
    // Bytes 0x40 to 0x7F: offsets 0x10, 0x11 and 0x20 hold 50, 51 and 60, the undo bytes in
    // kSection.
    return CountingBytes(64, 0x40);
}

std::string SameVersionOtherDump()
{
    // Both offsets lie outside the patch's lines, which cover 0x10, 0x11 and 0x20.
    return Patched(Patched(Stock(), 0x30, "\x01"), 0x3F, "\x02");
}

std::string Mismatch(std::uint64_t offset, std::uint8_t found, std::uint8_t patchByte, std::uint8_t undoByte)
{
    return ETargetMismatchError("{target}", "{patch}", offset, found, patchByte, undoByte).what();
}

void TPatchFiles::Given(const std::string& patchText, const std::string& targetBytes)
{
    WriteFile(patch, patchText);
    WriteFile(target, targetBytes);
    // Loaded last, since it reads the file just written. undoList is left as it was.
    patchList = LoadPatchList(patch);
}

void TPatchFiles::GivenFor(TOperation operation)
{
    if (operation == TOperation::FirstApplication)
        Given(kFresh, Stock());
    else if (operation == TOperation::Reapplication)
        Given(kFresh + kSection, Stock());
    else
        Given(kFresh + kSection, kPatched);
}

bool TPatchFiles::Run(TOperation operation, const std::string& targetPath, const std::string& patchPath,
                      IFileSeam* seam)
{
    switch (operation) {
    case TOperation::FirstApplication:
    // Both cases make the same call; what sets them apart is whether the patch file given
    // beforehand has an undo section.
    case TOperation::Reapplication: return ApplyPatch(targetPath, patchList, patchPath, undoList, messages, nullptr, seam);
    case TOperation::RollBack: return RollBackPatch(targetPath, patchList, patchPath, messages, nullptr, seam);
    case TOperation::Status: break;
    }
    return CheckPatchStatus(targetPath, patchList, patchPath, seam).State() == TPatchState::Applied;
}

void TPatchFiles::ExpectListFollowsFile()
{
    EXPECT_EQ(Lines(patchList), Lines(LoadPatchList(patch)));
}

void TPatchFiles::ExpectFilesReleased()
{
    // Taking the lock throws while another holder remains; the temporary gives it back at the end
    // of the statement.
    EXPECT_NO_THROW(THeldLock{target});
    EXPECT_NO_THROW(THeldLock{patch});
}

void TPatchFiles::ExpectNoStrayFiles()
{
    // The expected names must be in sorted order, as FolderNames returns them.
    EXPECT_EQ(FolderNames(dir.Path().string()), (std::vector<std::string>{"fix.kv", "fw.smg"}));
}

} // namespace korvel::test
