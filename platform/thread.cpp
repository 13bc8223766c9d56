// Threads: the record of each thread and the test hook, the same on every
// system; the backend of the build starts and waits.
#include "platform/thread.h"

#include <atomic>
#include <cstdlib>

#include "platform/thread_os.h"

namespace {

std::atomic<int> g_FailCreates{0};

// True when this create is to fail; each such create counts one down.
bool CreateRefused()
{
    int n = g_FailCreates.load();
    while (n > 0 && !g_FailCreates.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
}

} // namespace

PlatThread PlatThreadCreate(PlatThreadFn fn, void* arg)
{
    if (CreateRefused())
        return nullptr;
    ThreadBox* box = static_cast<ThreadBox*>(std::malloc(sizeof(ThreadBox)));
    if (!box)
        return nullptr;
    box->fn = fn;
    box->arg = arg;
    if (!OsThreadStart(box)) {
        std::free(box);
        return nullptr;
    }
    return box;
}

void PlatThreadJoin(PlatThread thread)
{
    ThreadBox* box = static_cast<ThreadBox*>(thread);
    if (!box)
        return;
    OsThreadWait(box);
    std::free(box);
}

void PlatThreadYield() { OsThreadYield(); }

void PlatThreadFailCreates(int count) { g_FailCreates.store(count > 0 ? count : 0); }
