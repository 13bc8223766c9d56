// The recording writer of the recording VOK.DLL (and its benchmark).
//
// Decided:
//  - The caller describes its call (DescribeIn, DescribeOut: the few
//    words of a register access) and moves the line into a slot of the
//    ring; the writer thread turns the lines into text in the compact
//    form, compresses them into one gzip member and writes that. A slot's
//    old line is freed by the caller that moves the next one in: the
//    writer thread only reads the ring. It allocates while it encodes (a
//    run's lists, the line the next calls are compared with), so at
//    ExitProcess it may have ended inside the heap with the heap's lock
//    held: CloseAlone allocates nothing, and writes with buffers Open set
//    aside for it.
//  - The writer thread wakes every kPassMs, or at once when a quarter of
//    the ring waits; each pass writes everything waiting in one write.
//  - A write names its offset and the mark of the last whole write is kept
//    apart from the one being made, so CloseAlone, after a thread stopped
//    anywhere, writes again from the last whole write and cuts the file
//    where its own text ends.
#include "recording/recwriter.h"

#include "platform/ending.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace sim::rec {

namespace {

constexpr int kMaxOpen = 4;
std::atomic<Writer*> g_Open[kMaxOpen]; // the writers the process's end closes
constexpr size_t kTextRoom = 1u << 20;  // the text buffers' first size

void Register(Writer* w)
{
    for (std::atomic<Writer*>& slot : g_Open) {
        Writer* none = nullptr;
        if (slot.compare_exchange_strong(none, w))
            return;
    }
}

void Unregister(Writer* w)
{
    for (std::atomic<Writer*>& slot : g_Open) {
        Writer* mine = w;
        slot.compare_exchange_strong(mine, nullptr);
    }
}

} // namespace

Writer::~Writer()
{
    Close();
    Unregister(this);
    PlatEventClose(wake_);
    PlatEventClose(room_);
    PlatEventClose(passed_);
    PlatLockDelete(&lock_);
    PlatLockDelete(&closing_);
}

void Writer::CloseAllAtExit()
{
    for (std::atomic<Writer*>& slot : g_Open)
        if (Writer* w = slot.load())
            w->Close();
}

// In a signal handler: only atomics and a sleep. The writer thread goes on
// meanwhile and writes, at its next pass, what was ended before the signal.
void Writer::WaitAllInHandler()
{
    for (std::atomic<Writer*>& slot : g_Open) {
        Writer* w = slot.load();
        if (!w || !w->live_.load())
            continue;
        const uint64_t ended = w->ended_.load();
        for (uint32_t ms = 0; ms < kSignalWaitMs && w->written_.load() < ended; ms++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int32_t Writer::Open(const char* path, std::string* why)
{
    Close();
    PlatOutFile file = nullptr;
    const int32_t made = PlatOutFileCreate(path, &file, why);
    if (made != kPlatOutCreated)
        return made;
    if (!wake_)
        wake_ = PlatEventCreate();
    if (!room_)
        room_ = PlatEventCreate();
    if (!passed_)
        passed_ = PlatEventCreate();
    if (ring_.empty())
        ring_.resize(kLines);
    text_.reserve(kTextRoom);
    packed_.reserve(kTextRoom);
    aloneText_.reserve(kTextRoom);
    alonePacked_.reserve(kTextRoom);
    PlatLockEnter(&lock_);
    file_ = file;
    open_ = wake_ && room_ && passed_;
    stopping_ = false;
    head_ = 0;
    tail_ = 0;
    book_.Clear();
    t0_ = std::chrono::steady_clock::now();
    marks_[0] = Mark();
    marks_[1] = Mark();
    markAt_.store(0);
    written_.store(0);
    ended_.store(0);
    failed_.store(false);
    const bool ok = open_;
    PlatLockLeave(&lock_);
    thread_ = ok ? PlatThreadCreate(Run, this) : nullptr;
    if (!thread_) {
        PlatLockEnter(&lock_);
        open_ = false;
        PlatLockLeave(&lock_);
        PlatOutFileClose(file);
        file_ = nullptr;
        std::remove(path);
        if (why)
            *why = "its writer's thread cannot be started";
        return kPlatOutFailed;
    }
    live_.store(true);
    Register(this);
    static bool atExitArmed = false;
    if (!atExitArmed) {
        atExitArmed = true;
        std::atexit(CloseAllAtExit);
    }
    PlatOnSignalEnd(CloseAllAtExit, false);
    PlatOnSignalEnd(WaitAllInHandler, true);
    return kPlatOutCreated;
}

bool Writer::Close()
{
    // Closed already, perhaps by CloseAlone, whose killed threads may have
    // left the lock held: nothing of it is touched then.
    if (!live_.load())
        return !failed_.load();
    // A second Close (the exit routine while a signal's routine closes)
    // returns once the first has written everything.
    PlatLockEnter(&closing_);
    PlatLockEnter(&lock_);
    const bool mine = open_;
    open_ = false;
    stopping_ = true;
    PlatLockLeave(&lock_);
    if (!mine) {
        PlatLockLeave(&closing_);
        return !failed_.load();
    }
    PlatEventSignal(wake_);
    PlatEventSignal(room_);
    PlatThreadJoin(thread_); // it writes every line before it ends
    thread_ = nullptr;
    PlatOutFileClose(file_);
    file_ = nullptr;
    live_.store(false);
    PlatLockLeave(&closing_);
    return !failed_.load();
}

void Writer::CloseAlone()
{
    if (!live_.exchange(false))
        return;
    // Only what Open set aside: a thread ended inside the heap may hold its
    // lock. Each call is a line of its own, after the call before it in the
    // ring (no run: a run's lists would be allocated), in writes of half
    // the buffer at most.
    const Mark m = marks_[markAt_.load()];
    uint64_t at = m.bytes;
    bool ok = !failed_.load();
    const auto write = [this, &at, &ok] {
        alonePacked_.clear();
        gz_.Member(aloneText_, &alonePacked_);
        ok = ok && PlatOutFileWriteAt(file_, at, alonePacked_.data(), alonePacked_.size());
        at += alonePacked_.size();
        aloneText_.clear();
    };
    aloneText_.clear();
    if (m.lines == 0)
        LineEncoder::Header(&aloneText_);
    for (uint64_t i = m.lines; i < head_ && ok; i++) {
        AppendCompact(ring_[i % kLines], i ? &ring_[(i - 1) % kLines] : nullptr, &aloneText_);
        if (aloneText_.size() >= kTextRoom / 2)
            write();
    }
    if (!aloneText_.empty())
        write();
    if (ok)
        PlatOutFileTruncate(file_, at);
    PlatOutFileClose(file_);
    file_ = nullptr;
    open_ = false;
}

void Writer::WaitWritten()
{
    PlatLockEnter(&lock_);
    const uint64_t ended = head_;
    const bool open = open_;
    PlatLockLeave(&lock_);
    while (open && written_.load() < ended && live_.load()) {
        PlatEventSignal(wake_);
        PlatEventWait(passed_, 10);
    }
}

void Writer::Begin(const CallArgs& a, Line* line)
{
    const auto now = std::chrono::steady_clock::now();
    PlatLockEnter(&lock_);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - t0_).count();
    line->timeNs = ns > 0 ? static_cast<uint64_t>(ns) : 0;
    DescribeIn(a, book_, line);
    PlatLockLeave(&lock_);
}

void Writer::End(const CallArgs& a, int32_t result, Line* line)
{
    PlatLockEnter(&lock_);
    // The ring is full: the disk is slower than the calls. Wait for room
    // rather than lose a line or grow without a bound.
    while (open_ && head_ - tail_ >= kLines) {
        roomWaiters_++;
        PlatLockLeave(&lock_);
        PlatEventSignal(wake_);
        PlatEventWait(room_, 10);
        PlatLockEnter(&lock_);
        roomWaiters_--;
    }
    DescribeOut(a, result, &book_, line);
    if (!open_) {
        PlatLockLeave(&lock_);
        return;
    }
    ring_[head_ % kLines] = std::move(*line); // the slot's old line is freed here
    head_++;
    ended_.store(head_, std::memory_order_relaxed);
    const bool wake = head_ - tail_ == kLines / 4;
    PlatLockLeave(&lock_);
    if (wake)
        PlatEventSignal(wake_);
}

void Writer::Format(uint64_t from, uint64_t to, std::string* text) const
{
    // The line before the first is still in the ring (Pass frees the slots
    // up to it only).
    LineEncoder enc;
    if (from == 0)
        LineEncoder::Header(text);
    else
        enc.After(ring_[(from - 1) % kLines]);
    for (uint64_t i = from; i < to; i++)
        enc.Put(ring_[i % kLines], text);
    enc.End(text); // a write holds whole lines: no run goes on into the next
}

bool Writer::Pass()
{
    PlatLockEnter(&lock_);
    const uint64_t to = head_;
    PlatLockLeave(&lock_);
    const int at = markAt_.load();
    const Mark m = marks_[at];
    if (to == m.lines)
        return false;
    Mark next = m;
    next.lines = to;
    if (!failed_.load()) {
        text_.clear();
        Format(m.lines, to, &text_);
        packed_.clear();
        gz_.Member(text_, &packed_);
        if (PlatOutFileWriteAt(file_, m.bytes, packed_.data(), packed_.size()))
            next.bytes += packed_.size();
        else
            failed_.store(true); // the rest is dropped, so the callers never wait for it
    }
    marks_[1 - at] = next;
    markAt_.store(1 - at);
    written_.store(to);
    PlatLockEnter(&lock_);
    tail_ = to - 1; // the last line written stays: the next write's lines follow it
    const bool waiters = roomWaiters_ > 0;
    PlatLockLeave(&lock_);
    if (waiters)
        PlatEventSignal(room_);
    PlatEventSignal(passed_);
    return true;
}

void Writer::Run(void* self)
{
    Writer* w = static_cast<Writer*>(self);
    for (;;) {
        w->Pass();
        PlatLockEnter(&w->lock_);
        const bool stop = w->stopping_;
        const uint64_t waiting = w->head_ - w->tail_;
        PlatLockLeave(&w->lock_);
        if (stop) {
            // No line is taken after stopping_: this pass writes the last.
            w->Pass();
            return;
        }
        if (waiting < kLines / 4)
            PlatEventWait(w->wake_, kPassMs);
    }
}

} // namespace sim::rec
