#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace korvel::ui {

// A file-open dialog that keeps the last confirmed file name and filter entry, so the next
// run opens on them and a cancel changes neither. The filter has the "label|pattern|..." form;
// names are UTF-8.
class TOpenDialog {
public:
    // What the user confirmed; filter entries count from 1.
    struct TChoice {
        std::string fileName;
        int filterIndex = 1;
    };
    // Answers in the user's place: sees the dialog as it opens, gives a choice or a cancel.
    using TExecuteHook = std::function<std::optional<TChoice>(const TOpenDialog&)>;

    explicit TOpenDialog(std::string filter) : filter_(std::move(filter)) {}

    const std::string& FileName() const noexcept { return fileName_; }
    // Counting from 1.
    int FilterIndex() const noexcept { return filterIndex_; }

    // True when the user confirmed a file.
    bool Execute(HWND owner);
    // Takes a choice as if the user had confirmed it, as a dropped file is.
    void Choose(const std::string& fileName, int filterIndex);

    // The folder the dialog opens in while it holds no choice of its own; and the folder it
    // opens in.
    void StartIn(const std::string& folder) { startFolder_ = folder; }
    std::string StartFolder() const;

    // For tests: every Execute asks hook instead of showing a dialog; an empty hook ends that.
    static void SetExecuteHook(TExecuteHook hook);

private:
    bool RunFileDialog(HWND owner);

    std::string filter_;
    std::string fileName_;
    std::string startFolder_;
    int filterIndex_ = 1;
};

} // namespace korvel::ui
