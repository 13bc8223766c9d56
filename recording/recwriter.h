// Writes a recording while the calls are made, without holding the calls
// up: the one writer of a recording file, for the recorder's threads and
// for the simulated board's trace alike. A line is handed over whole (Put:
// the board describes its calls itself), or begun before the call (its
// time and what was passed in) and finished after it (End: the answers).
// Under the writer's lock the line's text is made into the member being
// filled at once; the writer's own thread compresses each filled member
// into one whole gzip member and writes it. The calling
// thread never waits for the disk, except when kMembers members wait for it
// (the disk is slower than the calls): then the caller waits until there is
// room, so nothing is lost and the memory stays bounded.
//
// When a member is filled (WriterMode):
//  - by the clock (the recorder, the board at its own pace): by the writer
//    thread's pass, at least every kPassMs milliseconds;
//  - by the count (the board in free pacing): once kMemberText bytes of
//    text or kMemberCalls calls have gathered, so that a run made twice is
//    the same file;
// and either way once its text reaches half of kTextRoom, and at the end.
//
// Safe to use from any thread; the lines are in the order the calls
// returned. How the recording ends with the process (docs/bench.md):
//  - a normal end or exit(): an exit routine writes every line and closes;
//  - SIGINT, SIGTERM, SIGHUP: the same, on the signal's own thread
//    (platform/ending.h), then the signal ends the process;
//  - the other signals that end a process (a fault, abort): the handler
//    asks the writer thread for everything and waits up to kSignalWaitMs
//    for it to write what was ended before the signal;
//  - the Windows DLL's detach at ExitProcess (the end of the program, its
//    exit(-1), Ctrl-C), where every other thread is already gone:
//    CloseAlone() writes the rest itself;
//  - killed outright: what the writer thread had not yet written (the
//    member being filled, and those waiting) is lost; the file holds whole
//    members up to there, and perhaps the start of the one the kill cut.
#pragma once

#include "platform/event.h"
#include "platform/lock.h"
#include "platform/outfile.h"
#include "platform/thread.h"
#include "recording/callrec.h"
#include "recording/provenance.h"
#include "recording/recfile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::rec {

// How a recording is written.
struct WriterMode {
    bool replace = false; // an existing file is emptied (the board's trace); else refused
    bool byCount = false; // members by the count of text and calls; else by the clock
    const char* writer = kRecorderWriter; // what its header says wrote it (recording/provenance.h)
};

class Writer {
public:
    static constexpr int kMembers = 4;                 // members filled and waiting for the writer at most
    static constexpr size_t kTextRoom = 1u << 20;      // the text buffers' size
    static constexpr size_t kMemberText = 256u << 10;  // by the count: text of a member, at least
    static constexpr uint64_t kMemberCalls = 1u << 18; // by the count: calls of a member, at most
    static constexpr uint32_t kPassMs = 50;            // the writer thread writes at least this often
    static constexpr uint32_t kSignalWaitMs = 500;     // a fatal signal waits for the writer at most

    Writer()
    {
        PlatLockInit(&lock_);
        PlatLockInit(&closing_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    // Starts a new recording in path, a file that must not exist yet (a
    // recording never replaces another) unless mode.replace:
    // kPlatOutCreated, kPlatOutExists (nothing done) or kPlatOutFailed (the
    // file or the writer's thread cannot be made, with the reason in *why
    // when given). Its header says that the recording begins now, on this
    // host, by mode.writer. Begin's times count from here.
    int32_t Open(const char* path, std::string* why = nullptr, WriterMode mode = {});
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
    // Finishes the line and hands it to the writer (the line stays the
    // caller's).
    void End(const CallArgs& a, int32_t result, Line* line);
    // Hands a whole line, its time set, to the writer, as End does.
    void Put(const Line& line);

private:
    // How far the file is written: the members, and the bytes they took.
    struct Mark {
        uint64_t members = 0;
        uint64_t bytes = 0;
    };
    // How far the callers made text: the member being filled, its bytes of
    // whole lines, and the run the encoder holds after them.
    struct Front {
        uint64_t member = 0;
        size_t bytes = 0;
        HeldRun held;
    };

    static void Run(void* self);
    static void CloseAllAtExit();
    static void WaitAllInHandler();
    void Pass(); // fills the member by the clock (or when asked) and writes the members filled
    void WaitRoomLocked();       // under lock_: until the member being filled has its buffer
    void PushLocked(const Line& line); // under lock_, which it leaves: the line's text
    void FillLocked();           // under lock_: the member being filled is filled
    void PublishFront(const Front& f);
    void WriteAlone(const char* text, size_t n, uint64_t* at, bool* ok); // CloseAlone's pieces

    PlatLock closing_; // held through Close
    PlatLock lock_;
    // Under lock_:
    bool open_ = false;      // lines are taken
    bool stopping_ = false;  // Close: the thread writes the rest and ends
    bool byCount_ = false;   // WriterMode::byCount
    bool fresh_ = false;     // the member being filled has not had its buffer emptied
    int roomWaiters_ = 0;    // callers waiting for a free buffer
    uint64_t head_ = 0;      // lines ended
    uint64_t filled_ = 0;    // members filled: the one being filled is filled_
    uint64_t filledLines_ = 0; // head_ when the last member was filled
    uint64_t done_ = 0;      // members written (or dropped): their buffers are free
    uint64_t memberCalls_ = 0; // calls in the member being filled
    LineEncoder enc_;        // the lines' text, a run held
    StreamBook book_;
    std::chrono::steady_clock::time_point t0_;
    // The members' text, member k in texts_[k % kMembers]; a filled one
    // stays as it is until written. size_ and lines_ of a filled one: its
    // text's bytes, and the lines up to its end.
    std::string texts_[kMembers];
    size_t size_[kMembers] = {};
    uint64_t lines_[kMembers] = {};
    PlatOutFile file_ = nullptr;
    PlatThread thread_ = nullptr;
    PlatEvent wake_ = nullptr;   // to the writer thread: members filled, or the end
    PlatEvent room_ = nullptr;   // to waiting callers: buffers are free
    PlatEvent passed_ = nullptr; // to WaitWritten: a pass is done

    // The callers' front, and the writer thread's mark, each the last whole
    // one of two (the other is being made), so a thread stopped anywhere
    // leaves a whole one for CloseAlone.
    Front fronts_[2];
    std::atomic<int> frontAt_{0};
    Mark marks_[2];
    std::atomic<int> markAt_{0};
    std::atomic<uint64_t> written_{0}; // lines written, for the signal handler
    std::atomic<uint64_t> ended_{0};   // head_, for the signal handler and CloseAlone
    std::atomic<bool> flushAsked_{false}; // a fatal signal: the next pass fills the member
    std::atomic<bool> live_{false};    // opened and not yet closed
    std::atomic<bool> failed_{false};  // a write was refused
    GzipMembers gz_;     // each write one whole gzip member (docs/recording.md)
    std::string packed_; // the write's compressed bytes
    // CloseAlone's, made at Open: it allocates nothing (a line longer than
    // half of one, a stream started with some 256 KiB of blocks, would
    // grow the text).
    std::string aloneText_;
    std::string alonePacked_;
};

} // namespace sim::rec
