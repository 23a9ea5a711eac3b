#include "UndoWriter.h"

#include "FileAccess.h"

#include <memory>
#include <string_view>

namespace korvel {

namespace {

// Collects small pieces and passes them on to the file whenever the buffer fills.
class TBufferedAppender {
public:
    TBufferedAppender(TFile& file, std::uint64_t position)
        : file_(file), position_(position), buffer_(std::make_unique<char[]>(kCapacity))
    {
    }

    void Write(std::string_view text)
    {
        while (!text.empty()) {
            const std::size_t take = std::min(text.size(), kCapacity - used_);
            std::copy_n(text.data(), take, buffer_.get() + used_);
            used_ += take;
            text.remove_prefix(take);
            if (used_ == kCapacity)
                Flush();
        }
    }

    void Flush()
    {
        file_.WriteAt(position_, buffer_.get(), used_);
        position_ += used_;
        used_ = 0;
    }

private:
    static constexpr std::size_t kCapacity = 256u << 10;

    TFile& file_;
    std::uint64_t position_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

} // namespace

TLineList AppendUndoSection(const std::string& patchPath, const TLineList& undoList)
{
    TFile file(patchPath, TOpenMode::UpdateExisting);
    const std::uint64_t oldSize = file.Size();
    char lastByte = '\n';
    if (oldSize > 0)
        file.ReadAt(oldSize - 1, &lastByte, 1);
    try {
        TBufferedAppender out(file, oldSize);
        out.Write("\r\n");
        out.Write(kUndoMarker);
        out.Write("\r\n");
        for (std::size_t i = 0; i < undoList.Count(); ++i) {
            out.Write(undoList[i]);
            out.Write("\r\n");
        }
        out.Flush();
        file.Sync();
        file.Close();
    } catch (...) {
        // A stray undo marker would make every later application skip its backups.
        try {
            file.Truncate(oldSize);
            file.Sync();
        } catch (...) {
        }
        throw;
    }

    // The leading CR LF ends the old last line, or makes an empty line when it had ended.
    TLineList added;
    if (lastByte == '\r' || lastByte == '\n')
        added.Add("");
    added.Add(kUndoMarker);
    added.Append(undoList);
    return added;
}

} // namespace korvel
