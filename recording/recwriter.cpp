// The recording writer: the recording VOK.DLL's, the simulated board's
// trace file's (and their benchmarks').
//
// Decided:
//  - The caller describes its call (DescribeIn, DescribeOut: the few words
//    of a register access; or the board, itself); under the lock the
//    line's text is made into the member being filled at once, on the
//    caller's thread, where the line is still in its cache (a line handed
//    to another thread costs more than its text). The writer thread compresses the
//    filled members and writes them, one whole gzip member each. The
//    encoder allocates (a run's lists, the line the next calls are compared
//    with), so at ExitProcess a thread may have ended inside the heap with
//    the heap's lock held: CloseAlone allocates nothing, and writes with
//    buffers Open set aside for it.
//  - A member ends its run (a member holds whole lines), so a reader can
//    read every member the file holds while the run goes.
//  - A write names its offset and the mark of the last whole write is kept
//    apart from the one being made; the callers' front likewise. So
//    CloseAlone, after the threads stopped anywhere, writes again from the
//    last whole write: the members filled, the text the front says is
//    made, and the run the encoder held then (LineEncoder::WriteHeld); and
//    it cuts the file where its own text ends. A call stopped before its
//    line was taken had not returned, and is not written.
#include "recording/recwriter.h"

#include "platform/ending.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace sim::rec {

namespace {

constexpr int kMaxOpen = 4;
std::atomic<Writer*> g_Open[kMaxOpen]; // the writers the process's end closes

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
        w->flushAsked_.store(true);
        const uint64_t ended = w->ended_.load();
        for (uint32_t ms = 0; ms < kSignalWaitMs && w->written_.load() < ended; ms++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int32_t Writer::Open(const char* path, std::string* why, WriterMode mode)
{
    Close();
    PlatOutFile file = nullptr;
    const int32_t made = mode.replace ? PlatOutFileReplace(path, &file, why) : PlatOutFileCreate(path, &file, why);
    if (made != kPlatOutCreated)
        return made;
    if (!wake_)
        wake_ = PlatEventCreate();
    if (!room_)
        room_ = PlatEventCreate();
    if (!passed_)
        passed_ = PlatEventCreate();
    for (std::string& t : texts_) {
        t.reserve(kTextRoom);
        t.clear();
    }
    packed_.reserve(kTextRoom);
    aloneText_.reserve(kTextRoom);
    alonePacked_.reserve(kTextRoom);
    PlatLockEnter(&lock_);
    file_ = file;
    open_ = wake_ && room_ && passed_;
    stopping_ = false;
    byCount_ = mode.byCount;
    fresh_ = false;
    head_ = 0;
    filled_ = 0;
    filledLines_ = 0;
    done_ = 0;
    memberCalls_ = 0;
    enc_.Reset();
    book_.Clear();
    t0_ = std::chrono::steady_clock::now();
    LineEncoder::Header(&texts_[0], ProvenanceNow(mode.writer));
    fronts_[0] = Front{0, texts_[0].size(), HeldRun{}};
    frontAt_.store(0);
    marks_[0] = Mark();
    markAt_.store(0);
    written_.store(0);
    ended_.store(0);
    failed_.store(false);
    flushAsked_.store(false);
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

// Compresses n bytes of text as members of at most half the buffer, each
// up to the end of a line, and writes them at *at.
void Writer::WriteAlone(const char* text, size_t n, uint64_t* at, bool* ok)
{
    while (n > 0 && *ok) {
        size_t k = n;
        if (k > kTextRoom / 2) {
            k = kTextRoom / 2;
            while (k > 0 && text[k - 1] != '\n')
                k--;
            if (k == 0)
                k = n; // one line longer than half the buffer: the buffer grows
        }
        alonePacked_.clear();
        gz_.Member(text, k, &alonePacked_);
        *ok = PlatOutFileWriteAt(file_, *at, alonePacked_.data(), alonePacked_.size());
        *at += alonePacked_.size();
        text += k;
        n -= k;
    }
}

void Writer::CloseAlone()
{
    if (!live_.exchange(false))
        return;
    // Only what Open set aside: a thread ended inside the heap may hold its
    // lock. The members filled and not written, the text the front says is
    // made, then the run held.
    const Mark m = marks_[markAt_.load()];
    const Front f = fronts_[frontAt_.load()];
    uint64_t at = m.bytes;
    bool ok = !failed_.load();
    for (uint64_t k = m.members; k < f.member; k++)
        WriteAlone(texts_[k % kMembers].data(), size_[k % kMembers], &at, &ok);
    WriteAlone(texts_[f.member % kMembers].data(), f.bytes, &at, &ok);
    aloneText_.clear();
    enc_.WriteHeld(f.held, &aloneText_);
    WriteAlone(aloneText_.data(), aloneText_.size(), &at, &ok);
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
        flushAsked_.store(true);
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
    WaitRoomLocked();
    DescribeOut(a, result, &book_, line);
    PushLocked(*line);
}

void Writer::Put(const Line& line)
{
    PlatLockEnter(&lock_);
    WaitRoomLocked();
    PushLocked(line);
}

// Every buffer holds a member filled and not yet written: the disk is
// slower than the calls. Wait for room rather than lose a line or grow
// without a bound.
void Writer::WaitRoomLocked()
{
    while (open_ && fresh_ && filled_ - done_ >= kMembers) {
        roomWaiters_++;
        PlatLockLeave(&lock_);
        PlatEventSignal(wake_);
        PlatEventWait(room_, 10);
        PlatLockEnter(&lock_);
        roomWaiters_--;
    }
    if (fresh_ && open_) {
        texts_[filled_ % kMembers].clear();
        fresh_ = false;
    }
}

void Writer::PublishFront(const Front& f)
{
    const int at = frontAt_.load(std::memory_order_relaxed);
    fronts_[1 - at] = f;
    frontAt_.store(1 - at, std::memory_order_release);
}

void Writer::PushLocked(const Line& line)
{
    if (!open_) {
        PlatLockLeave(&lock_);
        return;
    }
    std::string& text = texts_[filled_ % kMembers];
    enc_.Put(line, &text);
    memberCalls_++;
    // The line is taken: CloseAlone writes it from here on.
    PublishFront(Front{filled_, text.size(), enc_.Held()});
    head_++;
    ended_.store(head_, std::memory_order_relaxed);
    const bool full = text.size() >= kTextRoom / 2 ||
                      (byCount_ && (text.size() >= kMemberText || memberCalls_ >= kMemberCalls));
    if (full)
        FillLocked();
    PlatLockLeave(&lock_);
    if (full)
        PlatEventSignal(wake_);
}

void Writer::FillLocked()
{
    if (fresh_ || head_ == filledLines_)
        return; // nothing in it
    const int i = static_cast<int>(filled_ % kMembers);
    enc_.End(&texts_[i]); // a member holds whole lines: no run goes on into the next
    size_[i] = texts_[i].size();
    lines_[i] = head_;
    filled_++;
    filledLines_ = head_;
    memberCalls_ = 0;
    fresh_ = true;
    PublishFront(Front{filled_, 0, HeldRun{}});
}

void Writer::Pass()
{
    PlatLockEnter(&lock_);
    if (stopping_ || !byCount_ || flushAsked_.exchange(false))
        FillLocked();
    const uint64_t from = done_;
    const uint64_t to = filled_;
    PlatLockLeave(&lock_);
    if (from == to)
        return;
    // The members filled stay as they are until done_ passes them.
    for (uint64_t k = from; k < to; k++) {
        const int i = static_cast<int>(k % kMembers);
        Mark next = marks_[markAt_.load()];
        if (!failed_.load()) {
            packed_.clear();
            gz_.Member(texts_[i].data(), size_[i], &packed_);
            if (PlatOutFileWriteAt(file_, next.bytes, packed_.data(), packed_.size()))
                next.bytes += packed_.size();
            else
                failed_.store(true); // the rest is dropped, so the callers never wait for it
        }
        next.members = k + 1;
        const int at = markAt_.load();
        marks_[1 - at] = next;
        markAt_.store(1 - at);
        written_.store(lines_[i]);
    }
    PlatLockEnter(&lock_);
    done_ = to;
    const bool waiters = roomWaiters_ > 0;
    PlatLockLeave(&lock_);
    if (waiters)
        PlatEventSignal(room_);
    PlatEventSignal(passed_);
}

void Writer::Run(void* self)
{
    Writer* w = static_cast<Writer*>(self);
    for (;;) {
        w->Pass();
        PlatLockEnter(&w->lock_);
        const bool stop = w->stopping_;
        const bool more = w->filled_ > w->done_;
        PlatLockLeave(&w->lock_);
        if (stop) {
            // No line is taken after stopping_: this pass writes the last.
            w->Pass();
            return;
        }
        if (!more)
            PlatEventWait(w->wake_, kPassMs);
    }
}

} // namespace sim::rec
