// Slots handed from one thread to another in turn: a filler fills the slots
// of a ring one after the other, a taker reads them in the same order, and
// each waits only while the ring is full or empty.
//
// The slots are the caller's (an array of n of anything): the hand-over
// says only which one is next, under its lock, and wakes the other side
// through two events. Stop ends both waits, now and from then on, so that
// either side can end the other's work.
#pragma once

#include "platform/event.h"
#include "platform/lock.h"

#include <cstdint>

class PlatHandover {
public:
    explicit PlatHandover(uint64_t slots);
    ~PlatHandover();
    PlatHandover(const PlatHandover&) = delete;
    PlatHandover& operator=(const PlatHandover&) = delete;

    // Makes the events; false when they cannot be made (then no wait may
    // be made: the caller does both sides' work on one thread).
    bool Open();
    // The filler: the index of the slot to fill next, once the taker has
    // read it; -1 once stopped.
    int64_t Free();
    // The filler: the slot Free gave is filled.
    void Fed();
    // The taker: the index of the slot to read next, once it is filled; -1
    // once stopped.
    int64_t Next();
    // The taker: the slot Next gave is read.
    void Done();
    void Stop();

private:
    static constexpr uint32_t kWaitMs = 200; // a wait is also woken by a signal

    void Wait(PlatEvent ev);
    int64_t Slot(bool fill);
    void Count(bool fill);

    uint64_t slots_;
    PlatLock lock_;
    PlatEvent fedWake_ = nullptr;  // a slot was filled
    PlatEvent freeWake_ = nullptr; // a slot was read
    bool stop_ = false;
    uint64_t filled_ = 0;          // slots filled so far
    uint64_t taken_ = 0;           // slots read so far
};
