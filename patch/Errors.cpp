#include "Errors.h"

#include "Cp1251.h"

namespace korvel {

namespace {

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
}

EReadError::EReadError()
    : EPatchError("Stream read error")
{
}

EInOutError::EInOutError(int code)
    : EPatchError(InOutErrorText(code)), code_(code)
{
}

std::string QuotedPatchText(std::string_view text)
{
    if (text.size() <= kMaxQuotedBytes)
        return cp1251::ToUtf8(text);
    return cp1251::ToUtf8(text.substr(0, kMaxQuotedBytes)) + "\u2026";
}

std::string InOutErrorText(int code)
{
    switch (code) {
    case io_code::FileNotFound: return "File not found";
    case io_code::InvalidFilename: return "Invalid filename";
    case io_code::TooManyOpenFiles: return "Too many open files";
    case io_code::AccessDenied: return "File access denied";
    case io_code::ReadBeyondEnd: return "Read beyond end of file";
    case io_code::DiskFull: return "Disk full";
    case io_code::InvalidNumericInput: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
    }
}

} // namespace korvel
