#include "LargeMemory.h"

#include <new>

namespace korvel {

// Large pages need a privilege few Windows users hold; the heap it is.
void* AllocateMemory(std::size_t bytes)
{
    return ::operator new(bytes);
}

void FreeMemory(void* data, std::size_t) noexcept
{
    ::operator delete(data);
}

} // namespace korvel
