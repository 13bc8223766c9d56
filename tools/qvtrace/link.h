// The link's own figures of one stream: every item read matched to the item
// that was sent, and its words read against the words sent at their places.
// A lost item is an item event, never a storm of bit errors; the errors the
// sender put in (against the pattern: the operator's injected errors, or a
// sender fault) are counted apart from the link's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qvtrace {

constexpr size_t kKeptEvents = 1000;  // events of each kind kept per stream; the counts are of all
constexpr size_t kKeptWords = 1000;   // words in error kept per stream (--errors writes all)
constexpr uint32_t kSentWindow = 256; // items sent kept for matching, the latest

// What happened to the items of a stream, as the link figures group it.
enum class EventKind {
    Burst,     // words in error in one item read
    Lost,      // items in a row sent and never read, while a later one was
    Slip,      // an item read after later ones: count items behind the stream's place
    Duplicate, // an item read again, or one that matches no item sent
};
constexpr int kEventKinds = 4;
const char* EventName(EventKind k); // "burst", "lost", "slip", "duplicate"

struct LinkEvent {
    EventKind kind = EventKind::Burst;
    uint32_t item = 0;      // the item as sent (its sequence number); Lost: the first of them
    uint32_t count = 0;     // Burst: words in error; Lost: items; Slip: items behind; Duplicate: 1
    uint32_t bits = 0;      // Burst: bits in error
    uint32_t firstWord = 0; // Burst: the first and the last word in error
    uint32_t lastWord = 0;
    uint64_t line = 0;      // the read that showed it
    uint64_t timeNs = 0;    // from the run's start
};

// A word in error: on the link (read against the word sent at its place) or
// from the sender (sent against the pattern).
struct LinkWord {
    bool sender = false;
    uint32_t item = 0;      // the item as sent
    uint32_t word = 0;      // its index in the item
    uint32_t expected = 0;  // link: the word sent; sender: the pattern's
    uint32_t got = 0;       // link: the word read; sender: the word sent
    uint64_t line = 0;
    uint64_t timeNs = 0;
};

// An error the operator injected (keys P, F, K, I), known from the words sent.
enum class InjectedFate { NotReceived, Lost, Found, NotFound };
const char* FateName(InjectedFate f); // "not received", "lost", "found", "not found"

struct InjectedError {
    uint32_t item = 0;
    uint32_t word = 0;
    InjectedFate fate = InjectedFate::NotReceived;
    uint64_t line = 0;      // where it was sent, then where it was read
    uint64_t timeNs = 0;
};

struct LinkFigures {
    uint64_t sent = 0;
    uint64_t received = 0;      // items read, duplicates too
    uint64_t matched = 0;       // items sent that were read (each once)
    uint64_t lost = 0;          // sent and never read, while a later item was
    uint64_t notReceived = 0;   // sent after the last item read: in flight, or lost at the end
    uint64_t duplicated = 0;    // read again, or matching no item sent
    uint64_t outOfOrder = 0;    // read after a later item
    uint64_t itemsInError = 0;  // matched items with a word in error on the link
    uint64_t wordsCompared = 0; // every word read of the matched items
    uint64_t wordsInError = 0;
    uint64_t bitsInError = 0;
    uint64_t sentWordsInError = 0; // words sent against the pattern
    uint64_t sentBitsInError = 0;
    uint64_t injected = 0;         // of them, the operator's injected errors
    uint64_t injectedNotFound = 0;
    uint64_t eventCount[kEventKinds] = {};
    std::vector<LinkEvent> events;      // the first kKeptEvents of each kind, in order
    std::vector<LinkWord> words;        // the first kKeptWords, the link's and the sender's
    std::vector<InjectedError> injectedErrors; // the first kKeptEvents

    // Events of each kind not in events.
    uint64_t NotKept(int kind) const
    {
        return eventCount[kind] > kKeptEvents ? eventCount[kind] - kKeptEvents : 0;
    }
    uint64_t Events() const
    {
        uint64_t n = 0;
        for (uint64_t c : eventCount)
            n += c;
        return n;
    }
    // Every word in error, the link's and the sender's.
    uint64_t WordsAll() const { return wordsInError + sentWordsInError; }
};

// Matches the items of one stream as they are sent and read.
class LinkChecker {
public:
    // The stream's items: packets (header kPkgHeader) or FIFO blocks. Every
    // word in error is also written to csv, when it is given, as a row of
    // the file and stream named.
    void Setup(bool packets, const char* stream, const std::string* file, FILE* csv);
    // An item handed to the board, its words as sent.
    void Sent(const uint32_t* w, size_t n, uint64_t line, uint64_t timeNs);
    // An item read, its words as read; flagged: the words (bit i for word i,
    // of the first 64) that the receiver's own check found in error.
    void Received(const uint32_t* w, size_t n, uint64_t flagged, uint64_t line, uint64_t timeNs);
    // The figures at the end of the recording.
    void Finish();
    const LinkFigures& Figures() const { return f_; }

private:
    struct Item {
        int64_t seq = -1;          // the item's place; -1 an empty slot
        bool received = false;
        int32_t injected = -1;     // its entry in injectedErrors, or -1
        uint32_t injectedWord = 0;
        std::vector<uint32_t> words;
    };
    // An item read that could be two items sent, until the next one read.
    struct Held {
        bool held = false;
        std::vector<uint32_t> words;
        uint64_t flagged = 0;
        uint64_t line = 0;
        uint64_t timeNs = 0;
        int64_t order = 0;   // the item by order
        int64_t carried = 0; // the item its word 1 names
    };
    const Item* Find(int64_t seq) const;
    // The item read taken as item seq (-1: none) and counted.
    void Match(const uint32_t* w, size_t n, uint64_t flagged, uint64_t line, uint64_t timeNs, int64_t seq);
    uint64_t Distance(const Item& it, const uint32_t* w, size_t n) const;
    void Event(const LinkEvent& e);
    void Word(const LinkWord& e);

    bool packets_ = true;
    const char* stream_ = "";
    const std::string* file_ = nullptr;
    FILE* csv_ = nullptr;
    int64_t highest_ = -1;         // the latest item matched
    Held held_;
    std::vector<Item> ring_ = std::vector<Item>(kSentWindow);
    std::vector<uint32_t> pattern_;
    LinkFigures f_;
};

// The header of the --errors file.
extern const char kErrorsCsvHeader[];

} // namespace qvtrace
