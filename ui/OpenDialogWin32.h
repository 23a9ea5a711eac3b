#pragma once

#include <windows.h>

#include <string>

namespace korvel::ui {

// A file-open dialog that keeps the last confirmed file name and filter entry, so the next
// run opens on them and a cancel changes neither. The filter has the "label|pattern|..." form;
// names are UTF-8.
class TOpenDialog {
public:
    explicit TOpenDialog(std::string filter) : filter_(std::move(filter)) {}

    const std::string& FileName() const noexcept { return fileName_; }
    // Counting from 1.
    int FilterIndex() const noexcept { return filterIndex_; }

    // True when the user confirmed a file.
    bool Execute(HWND owner);
    // Takes a choice as if the user had confirmed it, as a dropped file is.
    void Choose(const std::string& fileName, int filterIndex);

private:
    std::string filter_;
    std::string fileName_;
    int filterIndex_ = 1;
};

} // namespace korvel::ui
