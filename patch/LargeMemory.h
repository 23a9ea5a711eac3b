#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvel {

// Memory for the buffers of a large patch: from 2 MB on, a mapping of its own, asked for pages
// of 2 MB before anything touches it; below that, the usual heap. The first touch of each page
// costs a fault, and faults are dear (in a virtual machine, some microseconds each), so a
// buffer of tens of megabytes fills several times quicker in large pages. Raises std::bad_alloc.
void* AllocateMemory(std::size_t bytes);
void FreeMemory(void* data, std::size_t bytes) noexcept;

// An allocator for the containers of a large patch's index.
template <class T>
struct TLargeAllocator {
    using value_type = T;
    TLargeAllocator() noexcept = default;
    template <class U>
    TLargeAllocator(const TLargeAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t count) { return static_cast<T*>(AllocateMemory(count * sizeof(T))); }
    void deallocate(T* data, std::size_t count) noexcept { FreeMemory(data, count * sizeof(T)); }
    template <class U>
    bool operator==(const TLargeAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <class T>
using TLargeVector = std::vector<T, TLargeAllocator<T>>;

// An array of count elements, left uninitialised, in memory from AllocateMemory.
template <class T>
class TLargeArray {
public:
    static_assert(std::is_trivially_copyable_v<T>);
    TLargeArray() noexcept = default;
    explicit TLargeArray(std::size_t count) : data_(static_cast<T*>(AllocateMemory(count * sizeof(T)))), count_(count) {}
    ~TLargeArray() { FreeMemory(data_, count_ * sizeof(T)); }
    TLargeArray(TLargeArray&& other) noexcept : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)) {}
    TLargeArray& operator=(TLargeArray&& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
        return *this;
    }
    T* get() const noexcept { return data_; }
    std::size_t size() const noexcept { return count_; }

private:
    T* data_ = nullptr;
    std::size_t count_ = 0;
};

// A text in memory from AllocateMemory. Room is left as it comes until written: a large text
// is filled by reading, and filling it with zeros first would cost as much again.
class TLargeText {
public:
    TLargeText() noexcept = default;
    explicit TLargeText(std::string_view text) : bytes_(text.size()), size_(text.size())
    {
        if (!text.empty())
            std::memcpy(bytes_.get(), text.data(), text.size());
    }
    // An empty text with room for capacity bytes.
    static TLargeText WithRoom(std::size_t capacity)
    {
        TLargeText text;
        text.bytes_ = TLargeArray<char>(capacity);
        return text;
    }

    char* data() noexcept { return bytes_.get(); }
    const char* data() const noexcept { return bytes_.get(); }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return bytes_.size(); }
    // The text is the first size bytes of its room, written by the caller.
    void SetSize(std::size_t size) noexcept { size_ = std::min(size, capacity()); }
    // More room, the text kept.
    void Grow(std::size_t capacity)
    {
        TLargeArray<char> more(capacity);
        if (size_ > 0)
            std::memcpy(more.get(), bytes_.get(), size_);
        bytes_ = std::move(more);
    }
    operator std::string_view() const noexcept { return {bytes_.get(), size_}; }

private:
    TLargeArray<char> bytes_;
    std::size_t size_ = 0;
};

} // namespace korvel
