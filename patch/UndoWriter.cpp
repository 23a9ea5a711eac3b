#include "UndoWriter.h"

#include <string>
#include <string_view>

namespace korvel {

namespace {

constexpr std::string_view kSectionStart = "\r\n[Patch_Undo]\r\n";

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
    : newFile_(patchFile)
{
    const std::vector<std::string_view> oldText = patchList.SourceText();
    oldTextEnded_ = EndsWithLineBreak(oldText);
    for (std::string_view piece : oldText)
        newFile_.Write(piece);
}

TLineList TUndoSectionWriter::Commit(const TLineList& undoList)
{
    // The leading CR LF ends the old last line, or makes an empty line when it had ended.
    TLineList added = oldTextEnded_ ? TLineList::FromText(kSectionStart) : TLineList::FromTextContinuing(kSectionStart);
    added.Append(undoList);
    for (std::string_view piece : added.SourceText())
        newFile_.Write(piece);
    newFile_.Commit();
    return added;
}

} // namespace korvel
