#include "LargeMemory.h"

#include "FastPaths.h"

#include <new>

#include <sys/mman.h>

namespace korvel {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t WholeLargePages(std::size_t bytes) noexcept
{
    return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

} // namespace

void* AllocateMemory(std::size_t bytes)
{
    if (!fast_path::kLargePages || bytes < kLargePage)
        return ::operator new(bytes);
    // A mapping of whole large pages is placed on a large-page boundary, and the advice comes
    // before the first touch, so no small page ever takes a large page's place.
    void* data = ::mmap(nullptr, WholeLargePages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(data, WholeLargePages(bytes), MADV_HUGEPAGE);
#endif
    return data;
}

void FreeMemory(void* data, std::size_t bytes) noexcept
{
    if (data == nullptr)
        return;
    if (!fast_path::kLargePages || bytes < kLargePage)
        ::operator delete(data);
    else
        ::munmap(data, WholeLargePages(bytes));
}

} // namespace korvel
