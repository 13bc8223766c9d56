// Writes a recording while the calls are made, without holding the calls
// up: each call's line is begun before the call (its time and what was
// passed in) and finished after it (the answers); the caller then hands it
// to the writer's own thread, which writes the lines waiting at least every
// kPassMs milliseconds. The calling thread never waits for the disk, except
// when kLines lines wait for it (the disk is slower than the calls): then
// the caller waits until there is room, so nothing is lost and the memory
// stays bounded.
//
// Safe to use from any thread; the lines are in the order the calls
// returned. How the recording ends with the process (docs/bench.md):
//  - a normal end or exit(): an exit routine writes every line and closes;
//  - SIGINT, SIGTERM, SIGHUP: the same, on the signal's own thread
//    (platform/ending.h), then the signal ends the process;
//  - the other signals that end a process (a fault, abort): the handler
//    waits up to kSignalWaitMs for the writer thread to write what was
//    ended before the signal;
//  - the Windows DLL's detach at ExitProcess (the end of the program, its
//    exit(-1), Ctrl-C), where every other thread is already gone:
//    CloseAlone() writes the rest itself;
//  - killed outright: what the writer thread had not yet written, the last
//    kPassMs milliseconds of calls and the pass under way, is lost.
#pragma once

#include "platform/event.h"
#include "platform/lock.h"
#include "platform/outfile.h"
#include "platform/thread.h"
#include "recording/callrec.h"
#include "recording/recfile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::rec {

class Writer {
public:
    static constexpr uint64_t kLines = 4096;     // lines that wait for the writer at most
    static constexpr uint32_t kPassMs = 50;       // the writer thread writes at least this often
    static constexpr uint32_t kSignalWaitMs = 500; // a fatal signal waits for the writer at most

    Writer()
    {
        PlatLockInit(&lock_);
        PlatLockInit(&closing_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    // Starts a new recording in path, a file that must not exist yet (a
    // recording never replaces another): kPlatOutCreated, kPlatOutExists
    // (nothing done) or kPlatOutFailed (the file or the writer's thread
    // cannot be made, with the reason in *why when given). The times count
    // from here.
    int32_t Open(const char* path, std::string* why = nullptr);
    // Writes every line ended so far, ends the writer's thread and closes
    // the file; later lines are dropped. False when a write was refused
    // (disk full): the lines from that write on are missing.
    bool Close();
    // Only where the process ends and no other thread runs any more: writes
    // what the writer's thread had not (again from the last write it
    // finished, so a write cut in the middle is made whole), without a
    // lock, a wait or an allocation, and closes the file.
    void CloseAlone();
    // Waits until every line ended so far is written.
    void WaitWritten();

    void Begin(const CallArgs& a, Line* line);
    // Finishes the line and hands it (moved out of *line) to the writer.
    void End(const CallArgs& a, int32_t result, Line* line);

private:
    // How far the file is written: lines, and the bytes they took.
    struct Mark {
        uint64_t lines = 0;
        uint64_t bytes = 0;
    };

    static void Run(void* self);
    static void CloseAllAtExit();
    static void WaitAllInHandler();
    bool Pass(); // writes the lines waiting; false when there were none
    void Format(uint64_t from, uint64_t to, std::string* text) const;

    PlatLock closing_; // held through Close
    PlatLock lock_;
    // Under lock_:
    bool open_ = false;      // lines are taken
    bool stopping_ = false;  // Close: the thread writes the rest and ends
    int roomWaiters_ = 0;    // callers waiting for a free slot
    uint64_t head_ = 0;      // lines ended
    uint64_t tail_ = 0;      // lines whose slots are free again
    StreamBook book_;
    std::chrono::steady_clock::time_point t0_;

    // The ring of lines: [tail_, head_) wait for the writer thread, which
    // only reads them; a caller moves its line into the slot at head_.
    std::vector<Line> ring_;
    PlatOutFile file_ = nullptr;
    PlatThread thread_ = nullptr;
    PlatEvent wake_ = nullptr;   // to the writer thread: lines wait, or the end
    PlatEvent room_ = nullptr;   // to waiting callers: slots are free
    PlatEvent passed_ = nullptr; // to WaitWritten: a pass is done

    // The writer thread's, and CloseAlone's once it is gone. The mark of
    // the last finished write is marks_[markAt_]; a write in progress
    // fills the other one, so a thread stopped anywhere leaves a whole mark.
    Mark marks_[2];
    std::atomic<int> markAt_{0};
    std::atomic<uint64_t> written_{0}; // lines written, for the signal handler
    std::atomic<uint64_t> ended_{0};   // head_, for the signal handler
    std::atomic<bool> live_{false};    // opened and not yet closed
    std::atomic<bool> failed_{false};  // a write was refused
    std::string text_;
    GzipMembers gz_;     // each write one whole gzip member (docs/recording.md)
    std::string packed_; // the write's compressed bytes
    // CloseAlone's, made at Open: it allocates nothing (a line longer than
    // half of one, a stream started with some 256 KiB of blocks, would
    // grow the text).
    std::string aloneText_;
    std::string alonePacked_;
};

} // namespace sim::rec
