#pragma once

#include "Language.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel {

// Every error the engine raises derives from this; what() is the exact text the user sees.
// Where a patch file or one of its lines caused it, the error also carries the file, as the
// user named it, and the line, so a command line can point at both; what() stays as it is.
class EPatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    // The file the error belongs to; empty when it is not known.
    const std::string& File() const noexcept { return file_; }
    // The line of that file, counted from 1; 0 when no one line caused it.
    std::size_t Line() const noexcept { return line_; }
    // What else the user should know, each a sentence of its own: what was done about the error.
    const std::vector<std::string>& Notes() const noexcept { return notes_; }

    // The first call that names a file or a line wins: it is the one closest to the cause. An
    // error whose text names the file it is about belongs to none other.
    void InFile(const std::string& file)
    {
        if (file_.empty() && !namesItsFile_)
            file_ = file;
    }
    bool NamesItsFile() const noexcept { return namesItsFile_; }
    void AtLine(std::size_t line) noexcept
    {
        if (line_ == 0)
            line_ = line;
    }
    void AddNote(std::string note) { notes_.push_back(std::move(note)); }

protected:
    void NameItsFile() noexcept { namesItsFile_ = true; }

private:
    std::string file_;
    std::size_t line_ = 0;
    std::vector<std::string> notes_;
    bool namesItsFile_ = false;
};

// A text that the "$"-prefixed hexadecimal conversion rejects.
class EConvertError : public EPatchError {
public:
    // convertedText is the whole text that was converted, "$" included (8-bit patch text).
    explicit EConvertError(std::string_view convertedText);
};

// A file that could not be opened: "Cannot open file "<full path>". <reason>".
class EFOpenError : public EPatchError {
public:
    EFOpenError(const std::string& fullPath, const std::string& reason);
};

// A read that would go past the end of a file: "Stream read error", followed by where and why
// when that is known.
class EReadError : public EPatchError {
public:
    explicit EReadError(const std::string& detail = {});
};

// A failed step of reading or writing a file, reported by its error code (see InOutErrorText)
// and, once the file layer knows it, what it was doing with which file.
class EInOutError : public EPatchError {
public:
    // reason: the system's own words, shown only for a code that has no text of its own.
    explicit EInOutError(int code, const std::string& reason = {});
    int ErrorCode() const noexcept { return code_; }
    // The same error told of a file: doing is a pattern of our own, such as "%s writing \"%s\"",
    // that takes the text and the file's full path, as in 'I/O error 28 (No space left on
    // device) writing "/media/fw.smg"', and is given in the reader's language. An error that
    // names its file already is given back as it is.
    EInOutError On(const char* doing, const std::string& fullPath) const;
    // For a failed write: how many of its bytes reached the file before it failed.
    std::uint64_t Written() const noexcept { return written_; }
    void SetWritten(std::uint64_t written) noexcept { written_ = written; }

private:
    int code_;
    std::uint64_t written_ = 0;
};

// The patch file no longer holds the text the operation was given: applying that text would
// pair undo lines with the wrong code lines.
class EPatchChangedError : public EPatchError {
public:
    // Since it was chosen, or, for a file being replaced, while its new content was written.
    enum class TWhen { SinceChosen, WhileWritten };
    explicit EPatchChangedError(const std::string& fullPath, TWhen when = TWhen::SinceChosen);
};

// The target and the patch file are one file (one path, a hard link or a symbolic link).
class ESameFileError : public EPatchError {
public:
    ESameFileError(const std::string& targetFullPath, const std::string& patchFullPath);
};

// The file a patched copy was to be written to is one of the files the copy is made from (the
// target or a patch, by one of its names): writing it would destroy what it is made from.
class ECopyOverInputError : public EPatchError {
public:
    enum class TInput { Target, Patch };
    ECopyOverInputError(const std::string& copyFullPath, const std::string& inputFullPath, TInput input);
};

// The folder of a file takes no new file, so a new content of the file cannot be put in place
// whole (TReplacement). Raised before anything else is written.
class EFolderNotWritableError : public EPatchError {
public:
    EFolderNotWritableError(const std::string& folderFullPath, const std::string& reason);
};

// A file whose new content could not keep what its owner set on it: another user's file, one
// with several names (hard links), or one whose group or extended attributes the system will
// not give the new file. Raised before anything is written.
class EProtectedFileError : public EPatchError {
public:
    // why: what could not be kept, as the end of a sentence.
    EProtectedFileError(const std::string& fullPath, const std::string& why);
};

// The patch file is held open by another program (an editor, a viewer, a virus scan) that
// keeps it from being replaced, and it was not let go within a short wait. Raised before
// anything is written to the target or the patch file.
class EPatchInUseError : public EPatchError {
public:
    explicit EPatchInUseError(const std::string& fullPath);
};

// A file that was to be created exists already.
class EFileExistsError : public EPatchError {
public:
    explicit EFileExistsError(const std::string& fullPath);
};

// The target became shorter while it was being written: lines past its new end were not written.
class ETargetShrunkError : public EPatchError {
public:
    explicit ETargetShrunkError(const std::string& fullPath);
};

// The undo data of a patch does not cover the lines a re-application or a roll back would
// write: an undo section cut short, or code lines changed after the patch was applied.
class EUndoDataError : public EPatchError {
public:
    using EPatchError::EPatchError;
};

// A byte the run would write over is neither the patch's nor the one its undo data holds:
// the undo data was taken from another file, or another patch changed the byte since.
class ETargetMismatchError : public EPatchError {
public:
    ETargetMismatchError(const std::string& targetFullPath, const std::string& patchFullPath, std::uint64_t offset,
                         std::uint8_t found, std::uint8_t patchByte, std::uint8_t undoByte);
};

// A first application, or the binding of a patch to its firmware, met a file that already
// holds every byte the patch writes: the bytes the patch replaced are not in it, so undo data
// taken from it would undo nothing.
class EAlreadyAppliedError : public EPatchError {
public:
    enum class TPurpose { Application, Binding };
    EAlreadyAppliedError(const std::string& firmwareFullPath, const std::string& patchFullPath, TPurpose purpose);
};

// Two patches of a set write a common byte: applied together, the later would overwrite the
// earlier, and its undo data would then hold the earlier's bytes.
class EOverlapError : public EPatchError {
public:
    EOverlapError(const std::string& firstFullPath, const std::string& secondFullPath, std::uint64_t offset);
};

// The user asked the run to stop (Ctrl-C, the window's Esc) and it did, at a point where
// what it had written could be put back.
class ERunStoppedError : public EPatchError {
public:
    enum class TTarget {
        Untouched,  // stopped before its first write to the target
        PutBack,    // what it wrote into the target was put back
        PartlyLeft, // some bytes could not be put back: the notes say what brings them back
    };
    explicit ERunStoppedError(const std::string& targetFullPath);
    const std::string& TargetPath() const noexcept { return targetPath_; }
    TTarget Target() const noexcept { return target_; }
    void SetTarget(TTarget target) noexcept { target_ = target; }
    // The patched copy the run was making, which it never put in place; empty for a run in place.
    const std::string& CopyPath() const noexcept { return copyPath_; }
    void SetCopyPath(std::string copyFullPath) { copyPath_ = std::move(copyFullPath); }

private:
    std::string targetPath_;
    std::string copyPath_;
    TTarget target_ = TTarget::Untouched;
};

// A patch line whose byte range cannot be written to the target.
class EOffsetError : public EPatchError {
public:
    using EPatchError::EPatchError;
};

// Two files that no patch can turn one into the other, or a patch that would be written
// over one of them.
class ECreatePatchError : public EPatchError {
public:
    using EPatchError::EPatchError;
};

// Runs step; an engine error it raises is marked as the error of the file at path, but for a
// file that cannot be opened: that error names its file itself, and step may open others.
template <class Step>
decltype(auto) WithinFile(const std::string& path, Step&& step)
{
    try {
        return step();
    } catch (EFOpenError&) {
        throw;
    } catch (EPatchError& e) {
        e.InFile(path);
        throw;
    }
}

// The codes EInOutError carries. They are Windows' own error codes, so one failure reads the
// same on every system; the first block are the codes with a text of their own.
namespace io_code {
inline constexpr int FileNotFound = 2;
inline constexpr int InvalidFilename = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int ReadBeyondEnd = 100;
inline constexpr int RuntimeDiskFull = 101;  // the run-time library's own "Disk full", never a system's
inline constexpr int InvalidNumericInput = 106;

// A system error with no code of the table is carried negated, so it can never be mistaken for
// one of those; it is shown with its own number and words: "I/O error 28 (No space left on
// device)".
constexpr int FromUnmappedSystemError(int systemError) noexcept
{
    return -systemError;
}
} // namespace io_code

// The text of an EInOutError: the table's own for its codes, otherwise "I/O error <number>"
// (the system's own number), followed by the system's words in brackets where given.
std::string InOutErrorText(int code, const std::string& reason = {});

// An offset as messages and listings show it: eight upper-case hexadecimal digits.
std::string OffsetHex(std::uint64_t offset);

// A piece of patch text as an error message shows it: decoded from Windows-1251, and cut
// short with "…" past kMaxQuotedBytes, so a hostile 100 MB line gives a readable message.
inline constexpr std::size_t kMaxQuotedBytes = 64;
std::string QuotedPatchText(std::string_view text);

} // namespace korvel
