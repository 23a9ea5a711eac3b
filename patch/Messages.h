#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace korvel {

// How an operation tells the user where it stands. The window shows each text in a modal box
// and returns when it is closed; the command line prints it.
class IPatchMessages {
public:
    virtual ~IPatchMessages() = default;
    virtual void ShowMessage(const std::string& text) = 0;
};

// Prints each text on a line of its own, flushed at once: a script reads one line per message,
// and sees it even if the program is stopped right after.
class TStreamMessages final : public IPatchMessages {
public:
    explicit TStreamMessages(std::ostream& out) : out_(out) {}
    void ShowMessage(const std::string& text) override { out_ << text << std::endl; }

private:
    std::ostream& out_;
};

inline constexpr std::string_view kNoUndoDataMessage = "Нет данных для отката. Добавляю.";
inline constexpr std::string_view kSuccessMessage = "Операция завершена успешно!";
inline constexpr std::string_view kErrorsMessage = "Возникли ошибки!";

} // namespace korvel
