#pragma once

#include <string>

namespace korvel::ui {

// Which running copy of the window program this is, counting from 0, for opening its windows
// where the copies before it leave them to be seen. A copy holds the lowest number no other
// running copy of the same user holds, until it ends; when it dies, the system lets go.
class TInstanceSlot {
public:
    // The numbers are kept in folder (the user's own runtime folder; a place others can write
    // to is not used): on Windows the session's named objects are.
    explicit TInstanceSlot(const std::string& folder);
    ~TInstanceSlot();
    TInstanceSlot(const TInstanceSlot&) = delete;
    TInstanceSlot& operator=(const TInstanceSlot&) = delete;

    // 0 also when no number could be taken: the windows then open at their usual places.
    int Number() const noexcept { return number_; }

    static constexpr int kSlots = 32;

private:
    int number_ = 0;
    // What holds the number until the copy ends.
#ifdef _WIN32
    void* held_ = nullptr;  // a named mutex
#else
    int heldFile_ = -1;  // a file under a lock
#endif
};

} // namespace korvel::ui
