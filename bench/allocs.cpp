// Counts every heap allocation of the benchmark process.
//
// The global operator new (all its forms) is replaced, and malloc, calloc,
// realloc and the aligned allocators are defined here, so that they take
// the place of the C library's for the whole process (the libraries
// included); each one counts, then hands over to the C library's own
// allocator. Frees are not counted: a loop that frees what it allocates
// still allocates.
#include "bench/allocs.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// The C library's own allocator, under the names it exports for this use.
extern "C" {
void* __libc_malloc(size_t size);                 // NOLINT(bugprone-reserved-identifier)
void* __libc_calloc(size_t n, size_t size);       // NOLINT(bugprone-reserved-identifier)
void* __libc_realloc(void* p, size_t size);       // NOLINT(bugprone-reserved-identifier)
void* __libc_memalign(size_t align, size_t size); // NOLINT(bugprone-reserved-identifier)
void __libc_free(void* p);                        // NOLINT(bugprone-reserved-identifier)
}

namespace {

std::atomic<uint64_t> g_Allocs{0};

void Count() { g_Allocs.fetch_add(1, std::memory_order_relaxed); }

void* NewBytes(size_t size)
{
    Count();
    void* p = __libc_malloc(size ? size : 1);
    if (!p)
        std::abort(); // no exceptions here: running out of memory ends the run
    return p;
}

void* NewAligned(size_t size, std::align_val_t align)
{
    Count();
    void* p = __libc_memalign(static_cast<size_t>(align), size ? size : 1);
    if (!p)
        std::abort();
    return p;
}

} // namespace

uint64_t BenchAllocCount() { return g_Allocs.load(std::memory_order_relaxed); }

// The malloc family: count, then the C library's allocator.
extern "C" {

void* malloc(size_t size) noexcept
{
    Count();
    return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) noexcept
{
    Count();
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t size) noexcept
{
    Count();
    return __libc_realloc(p, size);
}

void free(void* p) noexcept { __libc_free(p); }

void* memalign(size_t align, size_t size) noexcept
{
    Count();
    return __libc_memalign(align, size);
}

void* aligned_alloc(size_t align, size_t size) noexcept
{
    Count();
    return __libc_memalign(align, size);
}

int posix_memalign(void** out, size_t align, size_t size) noexcept
{
    Count();
    void* p = __libc_memalign(align, size);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

} // extern "C"

// The replaced global operator new and delete.
void* operator new(size_t size) { return NewBytes(size); }
void* operator new[](size_t size) { return NewBytes(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return NewBytes(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return NewBytes(size); }
void* operator new(size_t size, std::align_val_t align) { return NewAligned(size, align); }
void* operator new[](size_t size, std::align_val_t align) { return NewAligned(size, align); }
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
