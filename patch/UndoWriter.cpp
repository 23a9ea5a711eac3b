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

TLineList AppendUndoSection(const TFile& patchFile, const TLineList& patchList, const TLineList& undoList)
{
    const std::vector<std::string_view> oldText = patchList.SourceText();
    // The leading CR LF ends the old last line, or makes an empty line when it had ended.
    TLineList added = EndsWithLineBreak(oldText) ? TLineList::FromText(std::string(kSectionStart))
                                                 : TLineList::FromTextContinuing(std::string(kSectionStart));
    added.Append(undoList);

    TReplacement newFile(patchFile.Path(), TReplaceMode::Replace);
    for (std::string_view piece : oldText)
        newFile.Write(piece);
    for (std::string_view piece : added.SourceText())
        newFile.Write(piece);
    newFile.Commit();
    return added;
}

} // namespace korvel
