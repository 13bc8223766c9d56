// What of each library call goes into a recording line, and back.
//
// Decided where the library's documents leave it open:
//  - A record the call did not fill (a failed call) is not written down:
//    the information record, the LID list, the service rows and the words
//    of a block read come only with a result that is not a failure; the
//    single words (counts, state, capture word, values read) always.
//  - Block lengths count whole words, as the board moves them.
//  - The four status words of a stream are written down after every call on
//    its service while it is allocated with a status record.
//  - An input block is written down at the first call after which the
//    caller can know it has ended: a STREAM_STATE or status words showing
//    it done, or a STREAM_WAIT_END that ends one pass. Of a cyclic stream
//    only the last pass's blocks can still be read; earlier ones are gone.
#include "recording/callrec.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace sim::rec {

namespace {

// Turns a library call into the fields of a Line, and a Line back into answers in a caller's
// memory. DescribeIn reads the arguments and needs no result; DescribeOut reads the answers, lets
// KeepBook bring the StreamBook up to date and then copies the input blocks that have newly ended.
// ApplyOut goes the other way, from the Line to the caller's pointers, and keeps its book through
// the same KeepBook. The book carries block and status pointers from one call to later ones, so
// calls have to reach it in order and that memory has to stay valid while the stream is allocated.
bool Failed(int32_t result)
{
    return (static_cast<uint32_t>(result) & kVokFailMask) != 0;
}

// Tests a range, so a register code has to lie between these two ends. Codes that pass are read as
// a RegRequest and skip the stream steps at the end of DescribeOut and ApplyOut.
bool IsRegCode(uint32_t code)
{
    return code >= REG_READ_DIR && code <= REG_WRITE_IND;
}

// p may be null only when words is 0; the callers test their pointer first. The copy goes through
// memcpy, so p needs no alignment.
std::vector<uint32_t> WordsAt(const void* p, uint32_t words)
{
    std::vector<uint32_t> w(words);
    if (words)
        std::memcpy(w.data(), p, words * 4u);
    return w;
}

// Writes the smaller of w and max, and leaves the rest of the target as it was. An empty w, as a
// failed call records for a block, therefore changes nothing.
void PutWordsAt(void* p, const std::vector<uint32_t>& w, size_t max)
{
    size_t n = std::min(w.size(), max);
    if (n)
        std::memcpy(p, w.data(), n * 4);
}

void CtrlIn(const CallArgs& a, const StreamBook& book, Line* l)
{
    if (!a.p)
        return;
    uint32_t code = a.code;
    if (IsRegCode(code)) {
        const RegRequest* r = static_cast<const RegRequest*>(a.p);
        l->trd = static_cast<int32_t>(r->trd);
        l->reg = r->reg;
        // Only a write has its value among the inputs; the value of a read is an answer, which
        // DescribeOut takes.
        if (code == REG_WRITE_DIR || code == REG_WRITE_IND)
            l->wr.push_back(r->val);
        // The length is kept in bytes as the caller gave it, while the data is whole words: bytes
        // = 10 gives in = 10 and two words in wr.
        if (code == REG_READ_DIR_BLOCK || code == REG_WRITE_DIR_BLOCK)
            l->in.push_back(r->bytes);
        if (code == REG_WRITE_DIR_BLOCK && r->buf)
            l->wr = WordsAt(r->buf, r->bytes / 4);
    } else if (code == REG_IRQ_ENABLE || code == REG_IRQ_DISABLE) {
        const VokIrqRequest* q = static_cast<const VokIrqRequest*>(a.p);
        l->trd = static_cast<int32_t>(q->trd);
        // Pointers go in as 1 or 0, since an address would mean nothing when the line is read
        // back; STREAM_ALLOC treats its status pointer the same way.
        l->in = {q->param1, q->param2, q->event ? 1u : 0u};
    } else if (code == STREAM_ALLOC) {
        const VokStreamAlloc* s = static_cast<const VokStreamAlloc*>(a.p);
        l->in = {s->dir, s->kind, s->blocks, s->blockBytes, s->status ? 1u : 0u};
    } else if (code == STREAM_START) {
        l->in.push_back(static_cast<const VokStreamStart*>(a.p)->cycle);
        // The start itself names no blocks, so they come from the entry that the earlier
        // allocation left in the book. A null block is passed over, which is why each Block
        // carries its own index.
        const StreamEntry* e = book.Find(a.h);
        if (e && e->allocated && e->dir == kVokDirOut && e->blockArray)
            for (uint32_t i = 0; i < e->blocks; i++) {
                const uint8_t* src = static_cast<const uint8_t*>(e->blockArray[i]);
                if (src)
                    l->dout.push_back(Block{i, std::vector<uint8_t>(src, src + e->blockBytes)});
            }
    } else if (code == STREAM_STATE) {
        l->in.push_back(static_cast<const VokStreamState*>(a.p)->worker);
    } else if (code == STREAM_WAIT_END) {
        l->in.push_back(static_cast<uint32_t>(static_cast<const VokStreamWait*>(a.p)->timeoutMs));
    } else if (code == STREAM_SET_SOURCE) {
        l->trd = static_cast<int32_t>(static_cast<const VokStreamSource*>(a.p)->trd);
    }
}

// The book follows the captures, the allocations and the starts.
void KeepBook(const CallArgs& a, int32_t result, StreamBook* book)
{
    switch (a.fn) {
    case Fn::Capture:
        if (result > 0)
            book->Captured(a.h, result);
        return;
    case Fn::Release:
        if (result >= 0)
            book->Released(a.h);
        return;
    case Fn::Close:
        if (result >= 0)
            book->Closed(a.h);
        return;
    case Fn::Ctrl:
        break;
    default:
        return;
    }
    // Get rather than Find, so that an allocation is kept even when the book has no capture of its
    // service.
    if (a.code == STREAM_ALLOC && a.p && !Failed(result)) {
        const VokStreamAlloc* s = static_cast<const VokStreamAlloc*>(a.p);
        StreamEntry& e = book->Get(a.h);
        e.allocated = true;
        e.dir = s->dir;
        e.kind = s->kind;
        e.blocks = s->blocks;
        e.blockBytes = s->blockBytes;
        // The book holds these pointers, not copies of what they point to; later calls read the
        // blocks and status words through them.
        e.blockArray = s->blockArray;
        e.status = s->status;
        e.seen = 0;
    } else if (a.code == STREAM_FREE && !Failed(result)) {
        // The entry stays, with its board, until a release or close, because the service is still
        // captured. Clearing own frees the blocks ApplyOut made, but ownStatus lives on, so a
        // status pointer handed to the caller still points to memory.
        if (StreamEntry* e = book->Find(a.h)) {
            e->allocated = false;
            e->own.clear();
        }
    } else if (a.code == STREAM_START && a.p && !Failed(result)) {
        // Counting starts over with each start; with the old seen, the first blocks of the new run
        // would pass as already written down.
        if (StreamEntry* e = book->Find(a.h)) {
            e->seen = 0;
            e->blocksDone = 0;
            e->cycle = static_cast<const VokStreamStart*>(a.p)->cycle != 0;
        }
    }
}

// Input blocks of the stream that the call shows ended, not yet written down.
void InputBlocks(const CallArgs& a, int32_t result, StreamEntry& e, Line* l)
{
    if (e.dir != kVokDirIn || !e.blockArray || e.blocks == 0)
        return;
    // done and seen count blocks since the start, not positions in the array. done begins at seen
    // and is only raised, so a source that lags behind cannot bring a block back a second time.
    uint64_t done = e.seen;
    if (a.code == STREAM_STATE && a.p)
        done = std::max<uint64_t>(done, static_cast<const VokStreamState*>(a.p)->blocksDone);
    if (e.status)
        done = std::max<uint64_t>(done, e.status[0]);
    if (a.code == STREAM_WAIT_END && !Failed(result) && !e.cycle)
        done = std::max<uint64_t>(done, e.blocks);
    // With 4 blocks, seen = 2 and done = 9, from is max(2, 9 - 4) = 5, so counts 5 to 8 are copied
    // from indexes 1, 2, 3 and 0. Counts 2 to 4 have been overwritten by then.
    uint64_t from = std::max<uint64_t>(e.seen, done > e.blocks ? done - e.blocks : 0);
    for (uint64_t i = from; i < done; i++) {
        uint32_t index = static_cast<uint32_t>(i % e.blocks);
        const uint8_t* src = static_cast<const uint8_t*>(e.blockArray[index]);
        if (src)
            l->din.push_back(Block{index, std::vector<uint8_t>(src, src + e.blockBytes)});
    }
    // Set to done even where blocks were overwritten or null, so they are not looked for again.
    e.seen = done;
}

} // namespace

StreamEntry* StreamBook::Find(int32_t service)
{
    for (StreamEntry& e : entries_)
        if (e.service == service)
            return &e;
    return nullptr;
}

const StreamEntry* StreamBook::Find(int32_t service) const
{
    for (const StreamEntry& e : entries_)
        if (e.service == service)
            return &e;
    return nullptr;
}

// Adds an entry for an unknown service, where Find gives null. Released and Closed erase entries,
// so a pointer or reference into the book must not be kept across them.
StreamEntry& StreamBook::Get(int32_t service)
{
    if (StreamEntry* e = Find(service))
        return *e;
    entries_.emplace_back();
    entries_.back().service = service;
    return entries_.back();
}

// Drops an old entry of the same service number first, so that a number given out again does not
// inherit the earlier stream's pointers and counts.
void StreamBook::Captured(int32_t board, int32_t service)
{
    Released(service);
    Get(service).board = board;
}

void StreamBook::Released(int32_t service)
{
    std::erase_if(entries_, [service](const StreamEntry& e) { return e.service == service; });
}

void StreamBook::Closed(int32_t board)
{
    std::erase_if(entries_, [board](const StreamEntry& e) { return e.board == board; });
}

// Expects a fresh Line, since several fields are appended to. The book is only read here, for the
// output blocks of a STREAM_START; functions without a case are fully described by h and n.
void DescribeIn(const CallArgs& a, const StreamBook& book, Line* l)
{
    l->fn = a.fn;
    l->code = a.code;
    l->n = a.n;
    l->h = a.h;
    switch (a.fn) {
    case Fn::DisplayMode:
    case Fn::LidList:
    case Fn::PuState:
    case Fn::ServiceList:
        l->in.push_back(static_cast<uint32_t>(a.a));
        break;
    case Fn::Init:
    case Fn::Open:
        l->in = {static_cast<uint32_t>(a.a), static_cast<uint32_t>(a.b)};
        break;
    case Fn::Capture:
        l->in.push_back(static_cast<uint32_t>(a.a));
        // At most 16 characters are read, so a name without a terminator in that space does not
        // run on.
        if (a.name)
            l->name.assign(a.name, strnlen(a.name, 16));
        break;
    case Fn::Ctrl:
        CtrlIn(a, book, l);
        break;
    default:
        break;
    }
}

// Call it once the library has answered, while the caller's pointers are still valid.
void DescribeOut(const CallArgs& a, int32_t result, StreamBook* book, Line* l)
{
    l->result = result;
    bool ok = !Failed(result);
    switch (a.fn) {
    case Fn::LidList:
        if (a.count) {
            // The count goes first and as the library gave it, the list after it cut to the
            // caller's room: count 3 with max 2 gives three words, the 3 and two LIDs.
            l->out.push_back(static_cast<uint32_t>(*a.count));
            if (ok && a.p && *a.count > 0)
                for (int32_t i = 0; i < std::min(*a.count, a.a); i++)
                    l->out.push_back(static_cast<uint32_t>(static_cast<const int32_t*>(a.p)[i]));
        }
        break;
    case Fn::GetInfo:
        if (ok && a.p)
            l->out = WordsAt(a.p, kInfoWords);
        break;
    case Fn::PuState:
    case Fn::Capture:
        if (a.p)
            l->out.push_back(static_cast<uint32_t>(*static_cast<const int32_t*>(a.p)));
        break;
    case Fn::ServiceList:
        if (a.count) {
            l->out.push_back(static_cast<uint32_t>(*a.count));
            if (ok && a.p && *a.count > 0)
                for (int32_t i = 0; i < std::min(*a.count, a.a); i++) {
                    const ServiceEntry& e = static_cast<const ServiceEntry*>(a.p)[i];
                    l->rows.push_back(Row{std::string(e.name, strnlen(e.name, sizeof e.name)), e.attributes});
                }
        }
        break;
    case Fn::Ctrl:
        if (a.p && (a.code == REG_READ_DIR || a.code == REG_READ_IND))
            l->out.push_back(static_cast<const RegRequest*>(a.p)->val);
        if (a.p && a.code == REG_READ_DIR_BLOCK && ok) {
            const RegRequest* r = static_cast<const RegRequest*>(a.p);
            if (r->buf)
                l->out = WordsAt(r->buf, r->bytes / 4);
        }
        if (a.p && a.code == STREAM_STATE) {
            const VokStreamState* s = static_cast<const VokStreamState*>(a.p);
            l->out = {s->word1, s->blocksDone, s->word3, s->state};
        }
        break;
    default:
        break;
    }
    // Has to come before the lookup below: a new allocation then has its status words written down
    // at once, a start has its counts reset before InputBlocks, and a freed stream is no longer
    // read.
    KeepBook(a, result, book);
    if (a.fn != Fn::Ctrl || IsRegCode(a.code))
        return;
    StreamEntry* e = book->Find(a.h);
    if (!e || !e->allocated)
        return;
    if (e->status)
        l->st = WordsAt(e->status, 4);
    InputBlocks(a, result, *e, l);
}

// Plays a recorded answer into the caller's memory and returns the recorded result. What the line
// lacks is left untouched, and lists are cut to the room the caller gives now, which may differ
// from the recorded one.
int32_t ApplyOut(const CallArgs& a, const Line& l, StreamBook* book)
{
    const std::vector<uint32_t>& out = l.out;
    switch (a.fn) {
    case Fn::LidList:
        if (a.count && !out.empty()) {
            *a.count = static_cast<int32_t>(out[0]);
            // out[0] is the count, so LID i is at out[i] and goes to slot i - 1. The test a.a > 0
            // comes before the cast, which would turn a negative max into a huge one.
            if (a.p && a.a > 0)
                for (size_t i = 1; i < out.size() && i <= static_cast<size_t>(a.a); i++)
                    static_cast<int32_t*>(a.p)[i - 1] = static_cast<int32_t>(out[i]);
        }
        break;
    case Fn::GetInfo:
        if (a.p)
            PutWordsAt(a.p, out, kInfoWords);
        break;
    case Fn::PuState:
    case Fn::Capture:
        if (a.p && !out.empty())
            *static_cast<int32_t*>(a.p) = static_cast<int32_t>(out[0]);
        break;
    case Fn::ServiceList:
        if (a.count && !out.empty())
            *a.count = static_cast<int32_t>(out[0]);
        if (a.p)
            for (size_t i = 0; i < l.rows.size() && i < static_cast<size_t>(std::max(a.a, 0)); i++) {
                ServiceEntry& e = static_cast<ServiceEntry*>(a.p)[i];
                std::memset(e.name, 0, sizeof e.name);
                // One byte less than the field, after the memset, so the name always ends in a
                // zero; a longer one is cut.
                std::memcpy(e.name, l.rows[i].name.data(), std::min(l.rows[i].name.size(), sizeof e.name - 1));
                e.attributes = l.rows[i].attributes;
            }
        break;
    case Fn::Ctrl:
        if (a.p && (a.code == REG_READ_DIR || a.code == REG_READ_IND) && !out.empty())
            static_cast<RegRequest*>(a.p)->val = out[0];
        if (a.p && a.code == REG_READ_DIR_BLOCK) {
            RegRequest* r = static_cast<RegRequest*>(a.p);
            if (r->buf)
                PutWordsAt(r->buf, out, r->bytes / 4);
        }
        if (a.p && a.code == STREAM_STATE && out.size() == 4) {
            if (StreamEntry* e = book->Find(a.h))
                e->blocksDone = out[1];
            VokStreamState* s = static_cast<VokStreamState*>(a.p);
            s->word1 = out[0];
            s->blocksDone = out[1];
            s->word3 = out[2];
            s->state = out[3];
        }
        break;
    default:
        break;
    }
    // Goes by the recorded result, so a call that failed in the recording leaves the book alone
    // here too.
    KeepBook(a, l.result, book);
    if (a.fn != Fn::Ctrl || IsRegCode(a.code))
        return l.result;
    StreamEntry* e = book->Find(a.h);
    if (!e || !e->allocated)
        return l.result;
    // The library's own blocks of a replayed stream are the replay's.
    // As the simulated board, at most 4096 blocks, 16 MiB each, 64 MiB in all.
    if (a.code == STREAM_ALLOC && e->kind == kVokKindLibraryBlocks && e->blockArray && e->own.empty() &&
        e->blocks <= 4096 && e->blockBytes <= (16u << 20) &&
        static_cast<uint64_t>(e->blocks) * e->blockBytes <= (64ull << 20))
        for (uint32_t i = 0; i < e->blocks; i++) {
            // The trailing () zeroes the block, so the caller reads zeros until a line brings
            // data. The entry owns the memory and the caller's array gets only its address.
            e->own.emplace_back(new uint8_t[e->blockBytes]());
            e->blockArray[i] = e->own.back().get();
        }
    if (a.code == STREAM_ALLOC && a.p) {
        // Made once per entry and used again by a later allocation, which is why the words are set
        // to 0 below before the recorded ones are stored.
        if (!e->ownStatus)
            e->ownStatus = std::make_unique<uint32_t[]>(4);
        // Replaces the pointer KeepBook has just taken from the request; the caller and the book
        // then share these four words.
        e->status = e->ownStatus.get();
        static_cast<VokStreamAlloc*>(a.p)->status = e->status;
        for (int i = 0; i < 4; i++)
            std::atomic_ref<uint32_t>(e->status[i]).store(0, std::memory_order_relaxed);
    }
    // The caller reads the status words without a lock, as it reads a DMA
    // engine's status in memory: each word is stored whole.
    if (e->status && l.st.size() == 4)
        for (int i = 0; i < 4; i++)
            std::atomic_ref<uint32_t>(e->status[i]).store(l.st[i], std::memory_order_relaxed);
    // Index and length come from the line, so both are checked against the current allocation: a
    // block beyond it is skipped, a longer one cut to blockBytes.
    for (const Block& b : l.din)
        if (b.index < e->blocks && e->blockArray && e->blockArray[b.index])
            std::memcpy(e->blockArray[b.index], b.bytes.data(), std::min<size_t>(b.bytes.size(), e->blockBytes));
    return l.result;
}

} // namespace sim::rec
