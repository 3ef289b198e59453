// The DLL's allocation operators, over the C runtime's malloc and free. Every
// form the plugin and libFLAC++ use is here, so that none comes from
// libstdc++, whose operators throw std::bad_alloc and catch it again inside
// (the nothrow forms). Here a failing allocation is a null pointer and nothing
// unwinds: the DLL is built without exceptions and with -fcheck-new, so every
// new-expression tests the pointer before it constructs anything.
#include <cstdlib>
#include <new>

namespace {

// malloc(0) may answer null; operator new must give a distinct pointer.
void* allocate(std::size_t size) noexcept { return std::malloc(size != 0 ? size : 1); }

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
