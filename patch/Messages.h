#pragma once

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

inline constexpr std::string_view kNoUndoDataMessage = "Нет данных для отката. Добавляю.";
inline constexpr std::string_view kSuccessMessage = "Операция завершена успешно!";
inline constexpr std::string_view kErrorsMessage = "Возникли ошибки!";

} // namespace korvel
