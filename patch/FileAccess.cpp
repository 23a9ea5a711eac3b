#include "FileAccess.h"

#include "Errors.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

namespace korvel {

namespace {

// A replacement collects this much before it passes it on to its file.
constexpr std::size_t kReplacementBuffer = std::size_t{1} << 20;

// Lines are indexed with 32-bit positions; nothing near this size is a patch.
constexpr std::size_t kMaxTextSize = std::numeric_limits<std::uint32_t>::max();

// The longest name a folder takes, in bytes on Linux and in UTF-16 units on Windows: a name
// within this many UTF-8 bytes fits both.
constexpr std::size_t kMaxName = 255;

// How long an open of the patch file for replacing, or the move of its new content onto it,
// waits for another program (an editor, a viewer, a virus scan) to let go of it.
constexpr auto kHeldWait = std::chrono::seconds(2);
constexpr auto kHeldRetry = std::chrono::milliseconds(100);

const char* const kNotRegularReason = Marked("It is not a regular file");

// A fresh hidden name for the new content of the file called name. It starts with that name,
// so a file left by a kill tells whose it was, and is cut to stay within kMaxName.
std::string TemporaryName(const std::string& name)
{
    static std::atomic<unsigned> counter{0};
    // Drawn afresh each time: a thread_local generator crashes a worker thread that mingw-w64's
    // static run-time started after an earlier one had ended, and names are made seldom.
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%lu-%u-%08x.tmp", sys::ProcessId(), counter++,
                  static_cast<unsigned>(std::random_device{}()));
    std::size_t keep = std::min(name.size(), kMaxName - 1 - std::strlen(suffix));
    // Not inside a character: a cut UTF-8 sequence is no name on Windows.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    std::string temporary = ".";
    temporary.append(name, 0, keep);
    temporary += suffix;
    return temporary;
}

// Repeats attempt while it returns false (the file at path is held by another program) for up
// to kHeldWait, then raises EPatchInUseError.
template <class TAttempt>
void WhileHeldElsewhere(const std::string& path, TAttempt attempt)
{
    const auto deadline = std::chrono::steady_clock::now() + kHeldWait;
    while (!attempt()) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw EPatchInUseError(FullPath(path));
        std::this_thread::sleep_for(kHeldRetry);
    }
}

// What an error says the program was doing with a new content's file: the file is named, not
// the hidden one beside it that the content is written to.
const char* const kStoring = Marked("%s storing the new content of \"%s\"");

// Runs a file call; an EInOutError it raises is told of the file and what was being done.
template <class Call>
decltype(auto) Doing(const char* doing, const std::string& path, Call&& call)
{
    try {
        return call();
    } catch (const EInOutError& e) {
        throw e.On(doing, FullPath(path));
    }
}

} // namespace

std::optional<TFileId> FileIdOf(const std::string& path)
{
    return sys::IdOfPath(path);
}

TFile::TFile(const std::string& path, TOpenMode mode, IFileSeam* seam)
    : path_(path), seam_(seam)
{
    if (mode != TOpenMode::ReadShared)
        sys::PrepareForWriting();
    sys::TOpened opened;
    opened.error = sys::Intercept(seam_, TFileCall::Open, path, 0, 0).error;
    if (opened.error == 0) {
        if (mode == TOpenMode::ReadForReplace)
            place_ = Doing(Marked("%s opening \"%s\""), path, [&] { return sys::PlaceOf(path); });
        WhileHeldElsewhere(path, [&] {
            opened = sys::OpenFile(path, mode, place_ ? &*place_ : nullptr);
            return !place_ || opened.error == 0 ||
                   !sys::HeldElsewhere(place_->folder.PathOf(place_->name), opened.error);
        });
    }
    if (opened.error == 0) {
        file_ = opened.file;
        return;
    }
    place_.reset();
    if (mode == TOpenMode::ReadForReplace)
        Doing(Marked("%s opening \"%s\""), path, [&] { sys::RaiseIoError(opened.error); });
    throw EFOpenError(FullPath(path), opened.notRegular ? Tr(kNotRegularReason) : sys::SystemReason(opened.error));
}

TFile::~TFile()
{
    sys::CloseQuietly(file_);
}

std::uint64_t TFile::Size() const
{
    return Doing(Marked("%s reading \"%s\""), path_, [&] { return sys::SizeOf(file_); });
}

TFileId TFile::Id() const
{
    return Doing(Marked("%s reading \"%s\""), path_, [&] { return sys::IdOf(file_); });
}

std::size_t TFile::ReadUpTo(std::uint64_t offset, void* buffer, std::size_t size) const
{
    if (watch_ != nullptr)
        watch_->Moving(offset, size);
    return Doing(Marked("%s reading \"%s\""), path_, [&] {
        if (const TCallVerdict verdict = sys::Intercept(seam_, TFileCall::Read, path_, offset, size); verdict.error != 0)
            sys::RaiseIoError(verdict.error);
        auto* out = static_cast<char*>(buffer);
        std::size_t done = 0;
        while (done < size) {
            const std::size_t got =
                sys::ReadSome(file_, out + done, std::min(size - done, sys::kMaxChunk), offset + done);
            if (got == 0)
                break;
            done += got;
        }
        return done;
    });
}

bool TFile::Holds(const std::vector<std::string_view>& text) const
{
    constexpr std::size_t kCompareChunk = std::size_t{1} << 20;
    std::uint64_t size = 0;
    for (std::string_view piece : text)
        size += piece.size();
    if (Size() != size)
        return false;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kCompareChunk);
    std::uint64_t offset = 0;
    for (std::string_view piece : text) {
        while (!piece.empty()) {
            const std::size_t take = std::min(piece.size(), kCompareChunk);
            if (ReadUpTo(offset, buffer.get(), take) != take || std::memcmp(buffer.get(), piece.data(), take) != 0)
                return false;
            offset += take;
            piece.remove_prefix(take);
        }
    }
    return true;
}

void TFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const
{
    if (const std::size_t got = ReadUpTo(offset, buffer, size); got != size)
        throw EReadError(Fill(Tr("the file \"%s\" ends at %s, within the %s bytes to be read at offset %s"),
                              {FullPath(path_), OffsetHex(offset + got), std::to_string(size), OffsetHex(offset)}));
}

namespace {

// Stores all size bytes, asking the seam for each chunk; offset follows what was stored.
void WriteEach(TNativeFile file, const std::string& path, IFileSeam* seam, std::uint64_t& offset, const void* data,
               std::size_t size)
{
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        std::size_t chunk = std::min(size, sys::kMaxChunk);
        const TCallVerdict verdict = sys::Intercept(seam, TFileCall::Write, path, offset, chunk);
        if (verdict.error != 0)
            chunk = std::min(chunk, verdict.allowed);
        const std::size_t put = chunk == 0 ? 0 : sys::WriteSome(file, in, chunk, offset);
        // A write that stores nothing and names no reason: the device is full.
        if (put == 0)
            sys::RaiseIoError(verdict.error != 0 ? verdict.error : sys::kDiskFullError);
        in += put;
        offset += put;
        size -= put;
        if (verdict.error != 0 && size > 0)
            sys::RaiseIoError(verdict.error);
    }
}

// Stores all size bytes, asking the seam for each chunk, or raises EInOutError that tells how
// many of them reached the file.
void WriteAll(TNativeFile file, const std::string& path, IFileSeam* seam, std::uint64_t offset, const void* data,
              std::size_t size)
{
    const std::uint64_t start = offset;
    try {
        WriteEach(file, path, seam, offset, data, size);
    } catch (EInOutError& e) {
        e.SetWritten(offset - start);
        throw;
    }
}

} // namespace

void TFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    if (watch_ != nullptr)
        watch_->Moving(offset, size);
    Doing(Marked("%s writing \"%s\""), path_, [&] { WriteAll(file_, path_, seam_, offset, data, size); });
    sys::StartWriteBack(file_, offset, size);
}

void TFile::Sync()
{
    Doing(Marked("%s writing \"%s\""), path_, [&] { sys::SyncFile(file_, path_, seam_); });
}

void TFile::Close()
{
    const TNativeFile file = std::exchange(file_, kNoFile);
    if (file != kNoFile)
        Doing(Marked("%s writing \"%s\""), path_, [&] { sys::CloseFile(file, path_, seam_); });
}

TReplacement::TTemporary::~TTemporary()
{
    file = sys::TOwnedFile();
    if (!committed && !name.empty())
        sys::RemoveQuietly(*folder, name);
}

TReplacement::TReplacement(TFile& file)
    : mode_(TReplaceMode::Replace), seam_(file.seam_), replaced_(&file)
{
    Start();
}

TReplacement::TReplacement(const std::string& path, TReplaceMode mode, IFileSeam* seam)
    : mode_(mode), seam_(seam), ownPlace_(Doing(kStoring, path, [&] { return sys::PlaceOf(path); }))
{
    if (mode == TReplaceMode::CreateNew) {
        if (sys::IdAt(ownPlace_.folder, ownPlace_.name))
            throw EFileExistsError(FullPath(path));
    } else {
        // Without a lock: what it replaces may be what the new content is made from.
        const sys::TOpened old = sys::OpenFile(path, TOpenMode::ReadShared, &ownPlace_);
        if (old.error != 0)
            Doing(kStoring, path, [&] { sys::RaiseIoError(old.error); });
        ownOld_ = sys::TOwnedFile(old.file);
    }
    Start();
}

std::string TReplacement::FilePath() const
{
    return Place().folder.PathOf(Place().name);
}

void TReplacement::Start()
{
    Doing(kStoring, FilePath(), [&] { Begin(); });
}

void TReplacement::Begin()
{
    sys::PrepareForWriting();
    const sys::TPlace& place = Place();
    const TNativeFile old = OldFile();
    const std::string oldPath = FullPath(replaced_ != nullptr ? replaced_->Path() : place.folder.PathOf(place.name));
    if (old != kNoFile)
        sys::CheckReplaceable(old, place, oldPath);

    temp_.folder = &place.folder;
    sys::TOpened made;
    for (int attempt = 0; attempt < 100 && made.file == kNoFile; ++attempt) {
        const std::string name = TemporaryName(place.name);
        made = sys::CreateFileIn(place.folder, name, old);
        if (made.file == kNoFile) {
            if (!made.nameTaken)
                break;
            continue;
        }
        temp_.name = name;
        temp_.file = sys::TOwnedFile(made.file);
        temp_.removedWhenInterrupted.emplace(place.folder, name);
        // Asked once the file exists, so a test sees it as it was made.
        if (const int error = sys::Intercept(seam_, TFileCall::Open, temp_.Path(), 0, 0).error)
            sys::RaiseIoError(error);
    }
    if (made.file == kNoFile) {
        if (made.folderRefused)
            throw EFolderNotWritableError(FullPath(place.folder.Path()), sys::SystemReason(made.error));
        sys::RaiseIoError(made.error);
    }
    if (old != kNoFile)
        sys::KeepProtections(old, temp_.file.Get(), oldPath, temp_.Path(), seam_);
    if (replaced_ != nullptr)
        oldState_ = sys::StateOf(old);
}

TReplacement::~TReplacement() = default;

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

void TReplacement::WriteAt(std::uint64_t offset, std::string_view bytes)
{
    if (!buffer_.empty())
        Flush();
    Doing(kStoring, FilePath(), [&] { WriteAll(temp_.file.Get(), temp_.Path(), seam_, offset, bytes.data(), bytes.size()); });
}

void TReplacement::TakePermissionsOf(const TFile& file)
{
    Doing(kStoring, FilePath(), [&] { sys::GivePermissions(file.file_, temp_.file.Get(), temp_.Path(), seam_); });
}

void TReplacement::Flush()
{
    Pass(buffer_);
    buffer_.clear();
}

void TReplacement::Pass(std::string_view bytes)
{
    Doing(kStoring, FilePath(), [&] { WriteAll(temp_.file.Get(), temp_.Path(), seam_, written_, bytes.data(), bytes.size()); });
    sys::StartWriteBack(temp_.file.Get(), written_, bytes.size());
    written_ += bytes.size();
}

void TReplacement::Commit(const std::function<bool()>& stillAsRead)
{
    Doing(kStoring, FilePath(), [&] { PutInPlace(stillAsRead); });
}

void TReplacement::PutInPlace(const std::function<bool()>& stillAsRead)
{
    Flush();
    const sys::TPlace& place = Place();
    const std::string tempPath = temp_.Path();
    sys::SyncFile(temp_.file.Get(), tempPath, seam_);
    sys::CloseFile(temp_.file.Release(), tempPath, seam_);
    const std::string placePath = place.folder.PathOf(place.name);
    sys::AskSeam(seam_, TFileCall::Rename, placePath);
    const std::string oldPath = FullPath(replaced_ != nullptr ? replaced_->Path() : placePath);
    std::optional<TFileId> oldId;
    if (const TNativeFile old = OldFile(); old != kNoFile) {
        // The file that was checked is the one replaced: nothing has taken its name meanwhile.
        oldId = sys::IdOf(old);
        if (sys::IdAt(place.folder, place.name) != oldId)
            throw EPatchChangedError(oldPath);
        // An edit made meanwhile by a program that ignores the lock would be lost with the old
        // content. (One made in the instant between this look and the rename cannot be seen.)
        if ((oldState_ && sys::StateOf(old) != *oldState_) || (stillAsRead && !stillAsRead()))
            throw EPatchChangedError(oldPath, EPatchChangedError::TWhen::WhileWritten);
        if (sys::kReplacedFileMustBeClosed) {
            if (replaced_ != nullptr)
                sys::CloseQuietly(std::exchange(replaced_->file_, kNoFile));
            ownOld_ = sys::TOwnedFile();
        }
    }
    bool waited = false;
    WhileHeldElsewhere(oldPath, [&] {
        // While another program held it, the name may have gone to another file.
        if (std::exchange(waited, true) && oldId && sys::IdAt(place.folder, place.name) != oldId)
            throw EPatchChangedError(oldPath);
        try {
            sys::MoveInFolder(place.folder, temp_.name, place.name, mode_ == TReplaceMode::Replace);
            return true;
        } catch (const EInOutError& error) {
            if (!oldId || !sys::HeldElsewhere(placePath, error.ErrorCode()))
                throw;
            return false;
        }
    });
    temp_.committed = true;
    temp_.removedWhenInterrupted.reset();
    sys::SyncFolder(place.folder, seam_);
}

TLargeText ReadWholeFile(const std::string& path, IFileSeam* seam)
{
    TFile file(path, TOpenMode::ReadShared, seam);
    const std::uint64_t size = file.Size();
    if (size >= kMaxTextSize)
        throw EFOpenError(FullPath(path), sys::SystemReason(sys::kFileTooLargeError));
    // Room for one byte more than the size tells whether others appended since; the text then
    // ends where the file really ends.
    TLargeText text = TLargeText::WithRoom(static_cast<std::size_t>(size) + 1);
    std::size_t have = 0;
    for (;;) {
        have += file.ReadUpTo(have, text.data() + have, text.capacity() - have);
        text.SetSize(have);
        if (have < text.capacity())
            break;
        if (text.capacity() >= kMaxTextSize)
            throw EFOpenError(FullPath(path), sys::SystemReason(sys::kFileTooLargeError));
        text.Grow(std::min(kMaxTextSize, text.capacity() * 2));
    }
    return text;
}

void RemoveTemporaryFilesWhenInterrupted()
{
    sys::RemoveTemporariesWhenInterrupted();
}

} // namespace korvel
