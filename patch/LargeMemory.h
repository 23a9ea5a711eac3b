#pragma once

#include <cstddef>
#include <string>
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
using TLargeString = std::basic_string<char, std::char_traits<char>, TLargeAllocator<char>>;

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

} // namespace korvel
