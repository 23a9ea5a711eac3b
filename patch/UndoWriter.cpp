#include "UndoWriter.h"

#include "PatchText.h"

#include <string>
#include <string_view>

namespace korvel {

namespace {

// The section starts on a line of its own after an empty one.
const std::string kSectionStart = "\r\n" + std::string(kUndoMarker) + "\r\n";

bool EndsWithLineBreak(const std::vector<std::string_view>& text)
{
    for (auto piece = text.rbegin(); piece != text.rend(); ++piece)
        if (!piece->empty())
            return piece->back() == '\r' || piece->back() == '\n';
    // An empty file: the leading CR LF makes an empty line.
    return true;
}

} // namespace

TUndoSectionWriter::TUndoSectionWriter(TFile& patchFile, const TLineList& patchList)
    : patchFile_(patchFile), oldText_(patchList.SourceText()), oldTextEnded_(EndsWithLineBreak(oldText_)),
      newFile_(patchFile)
{
    for (std::string_view piece : oldText_)
        newFile_.Write(piece);
}

TLineList TUndoSectionWriter::Commit(const TLineList& undoList)
{
    // The leading CR LF ends the old last line, or makes an empty line when it had ended.
    TLineList added = oldTextEnded_ ? TLineList::FromText(kSectionStart) : TLineList::FromTextContinuing(kSectionStart);
    added.Append(undoList);
    for (std::string_view piece : added.SourceText())
        newFile_.Write(piece);
    // The patch file still holds the text read, so no edit made meanwhile is lost.
    newFile_.Commit([this] { return patchFile_.Holds(oldText_); });
    return added;
}

} // namespace korvel
