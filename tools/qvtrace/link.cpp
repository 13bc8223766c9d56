// The link's own figures of one stream (link.h).
//
// Decided:
//  - An item read is matched to an item sent: to the one after the latest
//    matched (by order), or to the one whose sequence number it carries in
//    word 1, when that item was sent and not yet read, is among the last
//    kSentWindow sent, and its words as sent differ from the words read in
//    fewer bits than those of the item by order do. Where both could be
//    (patterns repeat: items 8 and 9 differ in word 1 alone), the item read
//    next decides: it carries the number after the item by order when word
//    1 was corrupted, and another when items were lost (or this one is
//    late); at the end of the recording the number carried counts. So a
//    word 1 corrupted into the number of another item sent is matched by
//    order, and an item after a loss by the number it carries.
//  - Items between the latest matched and a later one matched are lost;
//    one of them read later is out of order (a slip back) and no longer
//    lost. An item matched that was read before is a duplicate, as is one
//    that matches nothing sent: neither counts words compared.
//  - The words compared are every word read of a matched item, against the
//    word sent at its place (of a packet the 36 words after the block too);
//    where the lengths differ, the words both hold.
//  - The sender's words are checked against the pattern of the item's own
//    place: a word sent that is not the pattern is the sender's, and the
//    one the operator's keys inject (kPkgInjectWord, kFifoInjectWord with
//    their values) is counted as injected. An injected error read is found
//    when the receiver's own check found that word in error.
#include "tools/qvtrace/link.h"

#include "app/blocks.h"

#include <algorithm>
#include <bit>
#include <cinttypes>

namespace qvtrace {

const char kErrorsCsvHeader[] = "file,stream,kind,item,word,expected,got,bits,line,ns\n";

const char* EventName(EventKind k)
{
    static const char* const kNames[kEventKinds] = {"burst", "lost", "slip", "duplicate"};
    return kNames[static_cast<int>(k)];
}

const char* FateName(InjectedFate f)
{
    static const char* const kNames[] = {"not received", "lost", "found", "not found"};
    return kNames[static_cast<int>(f)];
}

void LinkChecker::Setup(bool packets, const char* stream, const std::string* file, FILE* csv)
{
    packets_ = packets;
    stream_ = stream;
    file_ = file;
    csv_ = csv;
}

const LinkChecker::Item* LinkChecker::Find(int64_t seq) const
{
    if (seq < 0 || static_cast<uint64_t>(seq) >= f_.sent)
        return nullptr;
    const Item& it = ring_[static_cast<size_t>(seq) % kSentWindow];
    return it.seq == seq ? &it : nullptr;
}

// Bits that differ between the item as sent and the words read, a missing
// or further word counting 32.
uint64_t LinkChecker::Distance(const Item& it, const uint32_t* w, size_t n) const
{
    const size_t both = std::min(n, it.words.size());
    uint64_t bits = 32 * (std::max(n, it.words.size()) - both);
    for (size_t i = 0; i < both; i++)
        bits += static_cast<uint64_t>(std::popcount(w[i] ^ it.words[i]));
    return bits;
}

void LinkChecker::Event(const LinkEvent& e)
{
    if (++f_.eventCount[static_cast<int>(e.kind)] <= kKeptEvents)
        f_.events.push_back(e);
}

void LinkChecker::Word(const LinkWord& e)
{
    if (f_.words.size() < kKeptWords)
        f_.words.push_back(e);
    if (csv_)
        std::fprintf(csv_, "%s,%s,%s,%" PRIu32 ",%" PRIu32 ",%08X,%08X,%d,%" PRIu64 ",%" PRIu64 "\n",
                     file_ ? file_->c_str() : "", stream_, e.sender ? "sender" : "link", e.item, e.word,
                     e.expected, e.got, std::popcount(e.expected ^ e.got), e.line, e.timeNs);
}

void LinkChecker::Sent(const uint32_t* w, size_t n, uint64_t line, uint64_t timeNs)
{
    const uint32_t seq = static_cast<uint32_t>(f_.sent);
    Item& it = ring_[f_.sent % kSentWindow];
    it.seq = static_cast<int64_t>(f_.sent);
    it.received = false;
    it.injected = -1;
    it.words.assign(w, w + n);
    f_.sent++;

    // The item as the pattern has it: the block, then zero words.
    const int32_t blockWords = packets_ ? kPkgBlockWords : kFifoBlockWords;
    pattern_.assign(std::max<size_t>(n, static_cast<size_t>(blockWords)), 0);
    FillBlock(pattern_.data(), packets_ ? kPkgHeader : kFifoHeader, seq,
              packets_ ? kPkgPatternWords : kFifoPatternWords);
    const uint32_t injectWord = static_cast<uint32_t>(packets_ ? kPkgInjectWord : kFifoInjectWord);
    const uint32_t injectValue = packets_ ? kPkgInjectValue : kFifoInjectValue;
    for (size_t i = 0; i < n; i++) {
        if (w[i] == pattern_[i])
            continue;
        f_.sentWordsInError++;
        f_.sentBitsInError += static_cast<uint64_t>(std::popcount(w[i] ^ pattern_[i]));
        if (i == injectWord && w[i] == injectValue) {
            f_.injected++;
            if (f_.injectedErrors.size() < kKeptEvents) {
                it.injected = static_cast<int32_t>(f_.injectedErrors.size());
                it.injectedWord = injectWord;
                f_.injectedErrors.push_back(InjectedError{seq, injectWord, InjectedFate::NotReceived, line, timeNs});
            }
        }
        Word(LinkWord{true, seq, static_cast<uint32_t>(i), pattern_[i], w[i], line, timeNs});
    }
}

void LinkChecker::Received(const uint32_t* w, size_t n, uint64_t flagged, uint64_t line, uint64_t timeNs)
{
    f_.received++;
    const int64_t carried = n > 1 ? static_cast<int64_t>(w[1]) : -1;
    // The item held is the one after the item by order that it could be
    // when this one carries the number of that one's follower.
    if (held_.held) {
        held_.held = false;
        Match(held_.words.data(), held_.words.size(), held_.flagged, held_.line, held_.timeNs,
              carried == held_.order + 1 ? held_.order : held_.carried);
    }
    const int64_t order = highest_ + 1;
    const Item* byOrder = Find(order);
    const Item* named = carried != order ? Find(carried) : nullptr;
    if (named && named->received)
        named = nullptr; // a number received already: by order
    if (named && byOrder && Distance(*named, w, n) < Distance(*byOrder, w, n)) {
        held_.held = true;
        held_.words.assign(w, w + n);
        held_.flagged = flagged;
        held_.line = line;
        held_.timeNs = timeNs;
        held_.order = order;
        held_.carried = carried;
        return;
    }
    Match(w, n, flagged, line, timeNs, byOrder ? order : named ? carried : -1);
}

void LinkChecker::Match(const uint32_t* w, size_t n, uint64_t flagged, uint64_t line, uint64_t timeNs, int64_t seq)
{
    const Item* pick = Find(seq);
    if (!pick || pick->received) {
        f_.duplicated++;
        Event(LinkEvent{EventKind::Duplicate, static_cast<uint32_t>(n > 1 ? w[1] : 0), 1, 0, 0, 0, line, timeNs});
        return;
    }
    const int64_t order = highest_ + 1;
    Item& it = ring_[static_cast<size_t>(pick->seq) % kSentWindow];
    const uint32_t item = static_cast<uint32_t>(it.seq);
    if (it.seq > order)
        Event(LinkEvent{EventKind::Lost, static_cast<uint32_t>(order), static_cast<uint32_t>(it.seq - order), 0, 0,
                        0, line, timeNs});
    if (it.seq < highest_) {
        f_.outOfOrder++;
        Event(LinkEvent{EventKind::Slip, item, static_cast<uint32_t>(highest_ - it.seq), 0, 0, 0, line, timeNs});
    }
    it.received = true;
    f_.matched++;
    highest_ = std::max(highest_, it.seq);

    const size_t both = std::min(n, it.words.size());
    f_.wordsCompared += both;
    LinkEvent burst{EventKind::Burst, item, 0, 0, 0, 0, line, timeNs};
    for (size_t i = 0; i < both; i++) {
        if (w[i] == it.words[i])
            continue;
        const uint32_t bits = static_cast<uint32_t>(std::popcount(w[i] ^ it.words[i]));
        if (!burst.count)
            burst.firstWord = static_cast<uint32_t>(i);
        burst.lastWord = static_cast<uint32_t>(i);
        burst.count++;
        burst.bits += bits;
        Word(LinkWord{false, item, static_cast<uint32_t>(i), it.words[i], w[i], line, timeNs});
    }
    if (burst.count) {
        f_.itemsInError++;
        f_.wordsInError += burst.count;
        f_.bitsInError += burst.bits;
        Event(burst);
    }
    if (it.injected >= 0) {
        InjectedError& e = f_.injectedErrors[static_cast<size_t>(it.injected)];
        const bool found = it.injectedWord < 64 && (flagged >> it.injectedWord & 1) != 0;
        e.fate = found ? InjectedFate::Found : InjectedFate::NotFound;
        e.line = line;
        e.timeNs = timeNs;
        if (!found)
            f_.injectedNotFound++;
    }
}

void LinkChecker::Finish()
{
    if (held_.held) { // nothing after it to tell: the number it carries
        held_.held = false;
        Match(held_.words.data(), held_.words.size(), held_.flagged, held_.line, held_.timeNs, held_.carried);
    }
    const uint64_t reached = static_cast<uint64_t>(highest_ + 1); // items up to the latest matched
    f_.lost = reached - f_.matched;
    f_.notReceived = f_.sent - reached;
    for (InjectedError& e : f_.injectedErrors)
        if (e.fate == InjectedFate::NotReceived && e.item < reached)
            e.fate = InjectedFate::Lost;
}

} // namespace qvtrace
