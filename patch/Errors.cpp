/*
 * Builds the text of the engine's errors, so a throw site passes just paths, codes, offsets or
 * bytes. Most constructors look up a pattern with Tr and hand it with its values to Fill; the
 * conversion, open, read and numbered I/O errors join fixed English words instead. The helpers at
 * the end turn offsets, patch bytes and error codes into printable pieces for these texts. Some
 * errors also call NameItsFile, after which InFile no longer attaches a path and On returns the
 * error unchanged.
 */
#include "Errors.h"

#include "Cp1251.h"

#include <cstdio>

namespace korvel {

namespace {

// The text is cut before the quotation marks go round it, so an overlong one still ends in a
// closing mark. For "$G1" the result is: '$G1' is not a valid integer value.
std::string ConvertErrorText(std::string_view convertedText)
{
    std::string text = "'";
    text += QuotedPatchText(convertedText);
    text += "' is not a valid integer value";
    return text;
}

} // namespace

EConvertError::EConvertError(std::string_view convertedText)
    : EPatchError(ConvertErrorText(convertedText))
{
}

EFOpenError::EFOpenError(const std::string& fullPath, const std::string& reason)
    : EPatchError("Cannot open file \"" + fullPath + "\". " + reason)
{
    // A later InFile then does nothing and File() stays empty, so a caller working on another file
    // cannot claim this error.
    NameItsFile();
}

// The run-time library's own words, then ours, already in the reader's language.
EReadError::EReadError(const std::string& detail)
    : EPatchError(detail.empty() ? std::string("Stream read error") : "Stream read error: " + detail)
{
}

// The text drops the sign of a negated system error, but code_ keeps it: for -28 the message says
// 28 while ErrorCode() returns -28.
EInOutError::EInOutError(int code, const std::string& reason)
    : EPatchError(InOutErrorText(code, reason)), code_(code)
{
}

EInOutError EInOutError::On(const char* doing, const std::string& fullPath) const
{
    // The innermost call that names the file wins. Without this check, nested calls would each
    // wrap the text again and repeat the path.
    if (NamesItsFile())
        return *this;
    // Copying first carries over the code, the written count, the line and the notes, which a
    // freshly built EInOutError would lose.
    EInOutError told = *this;
    // std::runtime_error has no setter for its text, so only that base part of the copy is
    // assigned. The new text is complete before the assignment, and what() here reads this error,
    // not the copy.
    static_cast<std::runtime_error&>(told) = std::runtime_error(Fill(Tr(doing), {what(), fullPath}));
    told.NameItsFile();
    return told;
}

// TReplacement::PutInPlace raises both kinds: SinceChosen when the name now leads to another file,
// WhileWritten when the same file's state or content has changed.
EPatchChangedError::EPatchChangedError(const std::string& fullPath, TWhen when)
    : EPatchError(when == TWhen::SinceChosen
                      ? Fill(Tr("The patch file \"%s\" has changed since it was chosen. Choose it again."), {fullPath})
                      : Fill(Tr("The file \"%s\" was changed by another program while its new content was being "
                                "written: that change is kept, and the new content was not put in its place. Choose "
                                "the file again."),
                             {fullPath}))
{
}

ESameFileError::ESameFileError(const std::string& targetFullPath, const std::string& patchFullPath)
    : EPatchError(Fill(Tr("The target file \"%s\" and the patch file \"%s\" are the same file. Choose the firmware "
                          "file as the target."),
                       {targetFullPath, patchFullPath}))
{
}

ECopyOverInputError::ECopyOverInputError(const std::string& copyFullPath, const std::string& inputFullPath,
                                         TInput input)
    : EPatchError(Fill(input == TInput::Target
                           ? Tr("The patched copy \"%s\" would be written over the target file \"%s\" (they are the "
                                "same file), which the copy is made from. Name a new file for the copy.")
                           : Tr("The patched copy \"%s\" would be written over the patch file \"%s\" (they are the "
                                "same file), which the copy is made from. Name a new file for the copy."),
                       {copyFullPath, inputFullPath}))
{
    // Both paths are in the text already, so neither is reported again through File().
    NameItsFile();
}

EFolderNotWritableError::EFolderNotWritableError(const std::string& folderFullPath, const std::string& reason)
    : EPatchError(Fill(Tr("The folder \"%s\" does not take a new file, so a file in it cannot be written whole. %s"),
                       {folderFullPath, reason}))
{
}

EProtectedFileError::EProtectedFileError(const std::string& fullPath, const std::string& why)
    : EPatchError(Fill(Tr("The file \"%s\" cannot be written anew with what its owner set on it kept: %s. Copy it "
                          "to a file of your own and choose the copy."),
                       {fullPath, why}))
{
}

// WhileHeldElsewhere throws this once its attempts have failed until kHeldWait ran out.
EPatchInUseError::EPatchInUseError(const std::string& fullPath)
    : EPatchError(Fill(Tr("The patch file \"%s\" is open in another program, and Windows replaces no file that is "
                          "open. Close it there and try again; no file was changed."),
                       {fullPath}))
{
}

EFileExistsError::EFileExistsError(const std::string& fullPath)
    : EPatchError(Fill(Tr("The file \"%s\" already exists"), {fullPath}))
{
}

ERunStoppedError::ERunStoppedError(const std::string& targetFullPath)
    : EPatchError(Tr("The run was stopped before it ended, as asked")), targetPath_(targetFullPath)
{
    // The text itself names no file. The mark keeps an enclosing WithinFile from attaching its
    // path to a stop that no file caused; the target is read from TargetPath().
    NameItsFile();
}

EOverlapError::EOverlapError(const std::string& firstFullPath, const std::string& secondFullPath,
                             std::uint64_t offset)
    : EPatchError(Fill(Tr("The patches \"%s\" and \"%s\" both write the byte at offset %s, so one would overwrite "
                          "the other and its undo data would no longer give back the file. Leave one of them out of "
                          "the set."),
                       {firstFullPath, secondFullPath, OffsetHex(offset)}))
{
}

// Both patterns take the firmware path first and the patch path second, so the one value list
// below serves either purpose.
EAlreadyAppliedError::EAlreadyAppliedError(const std::string& firmwareFullPath, const std::string& patchFullPath,
                                           TPurpose purpose)
    : EPatchError(Fill(purpose == TPurpose::Application
                           ? Tr("The firmware file \"%s\" already holds every byte the patch \"%s\" writes, so the "
                                "bytes the patch replaced are not in it: undo data taken from it now would undo "
                                "nothing. To undo the patch, roll it back with the copy of the patch file that was used "
                                "to apply it; to apply it, choose the original firmware file. No file was changed.")
                           : Tr("The firmware file \"%s\" already holds every byte the patch \"%s\" writes, so the "
                                "bytes the patch replaces are not in it. Bind the patch to the firmware file as it was "
                                "before the patch was applied. No file was changed."),
                       {firmwareFullPath, patchFullPath}))
{
}

ETargetShrunkError::ETargetShrunkError(const std::string& fullPath)
    : EPatchError(Fill(Tr("The target file \"%s\" was made shorter by another program during the operation: the "
                          "lines past its new end were not written"),
                       {fullPath}))
{
}

namespace {

std::string ByteHex(std::uint8_t byte)
{
    const char digits[] = "0123456789ABCDEF";
    // The high four bits come first: 0x3F gives digits[3] and digits[15], "3F". The braces make a
    // string of these two characters; parentheses would select the constructor that takes a count
    // and a character.
    return {digits[byte >> 4], digits[byte & 0x0F]};
}

} // namespace

// The values follow the order of the pattern's marks, not of the parameters: the offset comes
// before the patch path. A translated pattern has to suit that same order.
ETargetMismatchError::ETargetMismatchError(const std::string& targetFullPath, const std::string& patchFullPath,
                                           std::uint64_t offset, std::uint8_t found, std::uint8_t patchByte,
                                           std::uint8_t undoByte)
    : EPatchError(Fill(Tr("The target file \"%s\" holds another byte at offset %s than the patch \"%s\" writes "
                          "there or its undo data restores (found %s, expected %s or %s): this is not the firmware "
                          "file the patch's undo data was taken from (another version or another dump), another "
                          "patch changed this byte since, or the patch's code lines were changed after its undo data "
                          "was taken. Choose the firmware file the patch was made for, or the copy of the patch that "
                          "was applied; or roll back the later patch first. No file was changed."),
                       {targetFullPath, OffsetHex(offset), patchFullPath, ByteHex(found), ByteHex(patchByte),
                        ByteHex(undoByte)}))
{
}

std::string OffsetHex(std::uint64_t offset)
{
    char text[24];
    // Eight is the least width, not a limit: 0x1A2B gives "00001A2B", while an offset past
    // 0xFFFFFFFF takes up to 16 digits, which still fit in text. The cast matches the ll in the
    // format where std::uint64_t is another type.
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(offset));
    return text;
}

std::string QuotedPatchText(std::string_view text)
{
    // Exactly 64 bytes are shown whole; 65 give the first 64 and the ellipsis.
    if (text.size() <= kMaxQuotedBytes)
        return cp1251::ToUtf8(text);
    // The cut is made before decoding, so a huge line is never converted in full. Windows-1251
    // uses one byte for each character, so no character is split.
    return cp1251::ToUtf8(text.substr(0, kMaxQuotedBytes)) + "\u2026";
}

std::string InOutErrorText(int code, const std::string& reason)
{
    // A listed code returns its own text and ignores reason. Negated codes match no case, so
    // system error 5 carried as -5 is not taken for AccessDenied.
    switch (code) {
    case io_code::FileNotFound: return "File not found";
    case io_code::InvalidFilename: return "Invalid filename";
    case io_code::TooManyOpenFiles: return "Too many open files";
    case io_code::AccessDenied: return "File access denied";
    case io_code::ReadBeyondEnd: return "Read beyond end of file";
    case io_code::RuntimeDiskFull: return "Disk full";
    case io_code::InvalidNumericInput: return "Invalid numeric input";
    default: break;
    }
    // Code -28 with the reason "No space left on device" gives "I/O error 28 (No space left on
    // device)"; with no reason the brackets are left out.
    std::string text = "I/O error " + std::to_string(code < 0 ? -code : code);
    if (!reason.empty())
        text += " (" + reason + ")";
    return text;
}

} // namespace korvel
