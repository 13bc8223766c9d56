/*
 * Replaces the global operator new and delete so that a successful allocation adds one to a shared
 * atomic counter and a non-null delete takes one off; LiveHeapObjects reads the balance.
 */
#include "alloc_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_Live{0};

void* Take(std::size_t n)
{
    // malloc(0) may return null, which operator new above would take as failure and abort.
    void* p = std::malloc(n ? n : 1);
    if (p)
        g_Live.fetch_add(1, std::memory_order_relaxed);
    return p;
}
} // namespace

long LiveHeapObjects() { return g_Live.load(std::memory_order_relaxed); }

void* operator new(std::size_t n)
{
    void* p = Take(n);
    if (!p)
        std::abort();
    return p;
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Take(n); }
void operator delete(void* p) noexcept
{
    if (p)
        g_Live.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    if (p)
        g_Live.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}
