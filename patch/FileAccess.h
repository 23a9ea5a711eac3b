#pragma once

#include "LargeMemory.h"
#include "SystemFiles.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The files the engine works on, above the thin system calls of SystemFiles.h.
namespace korvel {

// Told of each read and write of a file before it is made. It may raise to keep the call from
// being made.
class ITransferWatch {
public:
    virtual ~ITransferWatch() = default;
    virtual void Moving(std::uint64_t offset, std::size_t size) = 0;
};

// An open file. It is open exactly as long as the object lives and holds its lock as long.
// Open failures raise EFOpenError, or EInOutError for ReadForReplace, as every other step of
// storing the undo data does. seam, where given, is asked before each of its file calls (and
// those of a new content made for it), and must outlive it.
class TFile {
public:
    TFile(const std::string& path, TOpenMode mode, IFileSeam* seam = nullptr);
    ~TFile();
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    const std::string& Path() const noexcept { return path_; }
    IFileSeam* Seam() const noexcept { return seam_; }
    std::uint64_t Size() const;
    TFileId Id() const;

    // Reads up to size bytes; fewer only at the end of the file.
    std::size_t ReadUpTo(std::uint64_t offset, void* buffer, std::size_t size) const;
    // Reads exactly size bytes; fewer left in the file raises EReadError.
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;
    // Whether the file holds exactly these pieces of text, one after the other, and no more.
    bool Holds(const std::vector<std::string_view>& text) const;
    // Stores all size bytes or raises EInOutError.
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    // Asks the system to put what was written on the disk before returning.
    void Sync();
    // Closes now and reports a failure; the destructor closes silently otherwise. The file is
    // closed either way.
    void Close();
    // From now on each read and write is told to watch first; none: to nobody.
    void Watch(ITransferWatch* watch) noexcept { watch_ = watch; }

private:
    friend class TReplacement;

    std::string path_;
    IFileSeam* seam_;
    TNativeFile file_ = kNoFile;
    // ReadForReplace: where the file was found, its folder held.
    std::optional<sys::TPlace> place_;
    ITransferWatch* watch_ = nullptr;
};

// A new content for a file, written to a temporary file beside it and put in its place whole
// by Commit(), or not at all: whatever happens meanwhile (a full disk, a crash, a kill), the
// file's name gives either the old content or the whole new one. The new file keeps what the
// owner set on the old one (owner, group, permissions, access control list, extended
// attributes), or the replacement is refused before anything is written.
enum class TReplaceMode {
    Replace,    // the file must exist
    CreateNew,  // the file must not exist, also at the moment of Commit()
};

class TReplacement {
public:
    // A new content for a file opened ReadForReplace; the file stays open, and locked, until
    // its new content is in place. Raises EInOutError ("File access denied" for a file the
    // user may not write), EProtectedFileError for one whose protections could not be kept,
    // and EFolderNotWritableError when the folder takes no new file. It asks file's seam.
    explicit TReplacement(TFile& file);
    // A new content for the file at path; for a symbolic link, for the file it points to.
    // Raises as above, and EFileExistsError for CreateNew where the file exists.
    TReplacement(const std::string& path, TReplaceMode mode, IFileSeam* seam = nullptr);
    // Removes the temporary file unless Commit() went through.
    ~TReplacement();
    TReplacement(const TReplacement&) = delete;
    TReplacement& operator=(const TReplacement&) = delete;

    // Adds bytes to the new content.
    void Write(std::string_view bytes);
    // Writes bytes over the new content from offset on, within what Write has added.
    void WriteAt(std::uint64_t offset, std::string_view bytes);
    // Gives the new content the permissions of file (on Windows, what its folder gives any
    // new file): a copy made from it is as readable and as executable as it is.
    void TakePermissionsOf(const TFile& file);
    // Puts the new content on the disk, then in place of the old, then makes that durable.
    // Raises EPatchChangedError when another file has taken the old one's name meanwhile; and,
    // for a file opened ReadForReplace, when another program changed it since the replacement
    // began (its size, times or permissions; and where stillAsRead is given and says no, its
    // bytes): that change is kept.
    void Commit(const std::function<bool()>& stillAsRead = {});

private:
    // The new content's file beside the old one; removed when it goes, unless committed.
    struct TTemporary {
        const sys::TFolder* folder = nullptr;
        std::string name;
        sys::TOwnedFile file;
        std::optional<sys::TRemovedWhenInterrupted> removedWhenInterrupted;
        bool committed = false;
        TTemporary() = default;
        TTemporary(const TTemporary&) = delete;
        TTemporary& operator=(const TTemporary&) = delete;
        ~TTemporary();
        std::string Path() const { return folder->PathOf(name); }
    };

    void Start();
    void Begin();
    void PutInPlace(const std::function<bool()>& stillAsRead);
    // The file's path, the one a new content is made for.
    std::string FilePath() const;
    const sys::TPlace& Place() const noexcept { return replaced_ != nullptr ? *replaced_->place_ : ownPlace_; }
    // The file replaced, open; none for a new file.
    TNativeFile OldFile() const noexcept { return replaced_ != nullptr ? replaced_->file_ : ownOld_.Get(); }
    void Flush();
    // Writes bytes at the end of the temporary file, past the buffer.
    void Pass(std::string_view bytes);

    TReplaceMode mode_;
    IFileSeam* seam_;
    // The file replaced: the caller's, open and locked; or, for a replacement by path, the
    // place and the file of our own, opened without a lock.
    TFile* replaced_ = nullptr;
    sys::TPlace ownPlace_;
    sys::TOwnedFile ownOld_;
    TTemporary temp_;
    // The replaced file as it was when the replacement began.
    std::optional<sys::TFileState> oldState_;
    std::uint64_t written_ = 0;
    std::string buffer_;
};

// The whole content of a file, read in one go under TOpenMode::ReadShared.
TLargeText ReadWholeFile(const std::string& path, IFileSeam* seam = nullptr);

// The identity of the file a path names, following links; none when it cannot be had.
std::optional<TFileId> FileIdOf(const std::string& path);

// From now on, Ctrl-C or a request to end the process while a new content is being written
// takes its temporary file away before the process ends as asked. For a program's start.
void RemoveTemporaryFilesWhenInterrupted();

} // namespace korvel
