// Thread backend for POSIX systems: pthread_create, pthread_join and
// sched_yield.
#include <cstring>
#include <pthread.h>
#include <sched.h>

#include "platform/thread_os.h"

// Keeps the pthread_t as raw bytes in box->os, so each started box needs one wait, which joins the
// thread.
static_assert(sizeof(pthread_t) <= sizeof(ThreadBox::os), "room for the thread id");

namespace {

void* Run(void* p)
{
    ThreadBox* box = static_cast<ThreadBox*>(p);
    box->fn(box->arg);
    return nullptr;
}

} // namespace

bool OsThreadStart(ThreadBox* box)
{
    pthread_t id;
    if (pthread_create(&id, nullptr, Run, box) != 0)
        return false;
    std::memcpy(box->os, &id, sizeof id);
    return true;
}

void OsThreadWait(ThreadBox* box)
{
    pthread_t id;
    std::memcpy(&id, box->os, sizeof id);
    // The box has to outlive this join, because Run reads fn and arg from it on the new thread.
    pthread_join(id, nullptr);
}

void OsThreadYield() { sched_yield(); }
