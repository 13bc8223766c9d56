#include "platform/thread.h"

#include <new>
#include <thread>

namespace {
struct ThreadBox {
    std::thread t;
};
} // namespace

PlatThread PlatThreadCreate(PlatThreadFn fn, void* arg)
{
    ThreadBox* box = new (std::nothrow) ThreadBox;
    if (!box)
        return nullptr;
    box->t = std::thread(fn, arg);
    return box;
}

void PlatThreadJoin(PlatThread thread)
{
    ThreadBox* box = static_cast<ThreadBox*>(thread);
    if (!box)
        return;
    if (box->t.joinable())
        box->t.join();
    delete box;
}
