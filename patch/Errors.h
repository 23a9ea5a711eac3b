#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace korvel {

// Every error the engine raises derives from this; what() is the exact text the user sees.
class EPatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

// A read that would go past the end of a file.
class EReadError : public EPatchError {
public:
    EReadError();
};

// A failed step of writing a file, reported by its error code.
class EInOutError : public EPatchError {
public:
    explicit EInOutError(int code);
    int ErrorCode() const noexcept { return code_; }

private:
    int code_;
};

// A patch line whose byte range cannot be written to the target.
class EOffsetError : public EPatchError {
public:
    using EPatchError::EPatchError;
};

// Error codes with a text of their own in EInOutError.
namespace io_code {
inline constexpr int FileNotFound = 2;
inline constexpr int InvalidFilename = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int SharingViolation = 32;
inline constexpr int ReadBeyondEnd = 100;
inline constexpr int DiskFull = 101;
inline constexpr int HandleDiskFull = 112;
inline constexpr int DeviceError = 1117;
inline constexpr int InvalidNumericInput = 106;
} // namespace io_code

std::string InOutErrorText(int code);

// A piece of patch text as an error message shows it: decoded from Windows-1251, and cut
// short with "…" past kMaxQuotedBytes, so a hostile 100 MB line gives a readable message.
inline constexpr std::size_t kMaxQuotedBytes = 64;
std::string QuotedPatchText(std::string_view text);

} // namespace korvel
