// The board's transactions in a recording (decode.h).
//
// Decided where the calls alone leave it open:
//  - A packet is sent when its length (indirect kIndPkgLength) and then as
//    many data words as it names have been written to the transceiver; a
//    packet whose words stop coming (another access to the unit between
//    them, or the end of the recording) was not sent.
//  - A packet is received when its length (indirect kIndRxLength) has been
//    read and then that many data words; a length that no data read
//    follows is a packet refused (too long for the caller's buffer).
//  - The link's state is what the reads show: bit 0 of kIndLinkState and
//    kStatusConnected of the status word, whichever was read.
//  - A stream is the stream service it was allocated on; its unit is the
//    one STREAM_SET_SOURCE named. Its transfer has ended when a
//    STREAM_STATE shows it ended or a STREAM_WAIT_END succeeds.
#include "tools/qvtrace/decode.h"

#include "board/unitregs.h"
#include "board/vok.h"
#include "board/xcvrregs.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

namespace sim::rec {

namespace {

// Any bit of kVokFailMask marks a failure, so the result is tested as a bit pattern and not by its
// sign.
bool Failed(int32_t result) { return (static_cast<uint32_t>(result) & kVokFailMask) != 0; }

// A line recorded without data counts as the value 0. A length read with no output is therefore
// taken as an empty packet, not skipped.
uint32_t First(const std::vector<uint32_t>& v) { return v.empty() ? 0 : v[0]; }

} // namespace

// Bytes are joined lowest first whatever the host's byte order: 41 42 43 44 (hex) gives
// 0x44434241. Bytes past the last full word are dropped, so 10 bytes give 2 words. The old content
// of *words is replaced while its storage can be reused.
void BlockWords(const Block& b, std::vector<uint32_t>* words)
{
    std::vector<uint32_t>& w = *words;
    w.resize(b.bytes.size() / 4);
    for (size_t i = 0; i < w.size(); i++) {
        const uint8_t* p = &b.bytes[i * 4];
        w[i] = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
}

std::vector<uint32_t> BlockWords(const Block& b)
{
    std::vector<uint32_t> w;
    BlockWords(b, &w);
    return w;
}

namespace {

// Appends every transaction to a list.
class Collect final : public TxnSink {
public:
    // The list stays the caller's and must outlive this object; Feed and Finish build one on the
    // stack for a single call.
    explicit Collect(std::vector<Txn>* out) : out_(out) {}
    void Take(const Txn& t) override { out_->push_back(t); }

private:
    std::vector<Txn>* out_;
};

} // namespace

Decoder::Decoder() = default;

// A number out of range, such as the -1 of a line that names no unit, gets a shared default entry,
// so callers need no range check of their own.
const UnitInfo& Decoder::Unit(int trd) const
{
    static const UnitInfo none;
    return trd >= 0 && trd < kUnits ? units_[trd] : none;
}

// Instances 1 and 2 are channels 0 and 1. Any other instance, or one not read yet, gives -1.
int Decoder::ChannelOf(int trd) const
{
    const UnitInfo& u = Unit(trd);
    if (!u.instanceKnown || u.instance < 1 || u.instance > 2)
        return -1;
    return static_cast<int>(u.instance) - 1;
}

// The first instance has the bare name and the second a "1" after it: instances 1 and 2 of the
// transceiver are "zarv" and "zarv1". Any other type or instance falls back to the unit number.
std::string UnitName(uint32_t type, uint32_t instance, int trd)
{
    const char* base = nullptr;
    if (instance == 1 || instance == 2) {
        if (type == kTypeXcvr)
            base = "zarv";
        else if (type == kTypeInStream)
            base = "diovin";
        else if (type == kTypeOutStream)
            base = "diovout";
    }
    if (!base)
        return "unit " + std::to_string(trd);
    return std::string(base) + (instance == 2 ? "1" : "");
}

std::string Decoder::UnitName(int trd) const
{
    const UnitInfo& u = Unit(trd);
    if (!u.typeKnown || !u.instanceKnown)
        return "unit " + std::to_string(trd);
    return sim::rec::UnitName(u.type, u.instance, trd);
}

// The line number and time are those of the line fed last, so what Finish reports bears the place
// of the recording's last line.
Txn Decoder::Make(TxnKind kind, int trd) const
{
    Txn t;
    t.kind = kind;
    t.line = line_;
    t.timeNs = time_;
    t.trd = trd;
    t.channel = trd >= 0 ? ChannelOf(trd) : -1;
    return t;
}

// Unlike StreamOf this adds no entry, which lets the const Where ask about a service that has not
// been seen; the answer is then null.
const Decoder::Stream* Decoder::FindStream(int32_t service) const
{
    for (const Stream& s : streams_)
        if (s.service == service)
            return &s;
    return nullptr;
}

Decoder::Stream& Decoder::StreamOf(int32_t service)
{
    for (Stream& s : streams_)
        if (s.service == service)
            return s;
    streams_.push_back(Stream{});
    streams_.back().service = service;
    return streams_.back();
}

// A packet under way on unit trd is ended by something else than its
// words: a receive whose length no word followed was refused, anything
// else half done was not a packet.
void Decoder::EndPacket(int trd, TxnSink* sink)
{
    // Only a receive with no word read yet is reported. With a length of 5 read and 2 words after
    // it, the packet is dropped without a transaction, and neither counter moves, so the next
    // packet takes its number.
    Xcvr& x = xcvr_[trd];
    if (x.Receiving() && x.have == 0) {
        Txn t = Make(TxnKind::PacketRefused, trd);
        t.value = x.recvLength;
        sink->Take(t);
    }
    // Clearing wordCode is what marks the unit as having no packet under way; Register and Finish
    // test it before they call here.
    x.wordCode = 0;
    x.have = 0;
}

// A transaction of the kind alone.
void Decoder::Say(TxnKind kind, int trd, TxnSink* sink) const
{
    const Txn t = Make(kind, trd);
    sink->Take(t);
}

// Hands t to the sink with the words of *words, which keeps its storage.
void Decoder::Emit(Txn* t, std::vector<uint32_t>* words, TxnSink* sink)
{
    // The swap avoids copying the words, but they are in *t only while Take runs. A sink that
    // keeps a transaction must copy it, as Collect does.
    t->words.swap(*words);
    sink->Take(*t);
    words->swap(t->words);
    words->clear();
}

// The words of a packet under way: written while it is sent, read while it
// is received.
void Decoder::Words(int trd, const std::vector<uint32_t>& data, TxnSink* sink)
{
    // Needs a packet under way, which FeedCall checks. A call may bring one word or many, and the
    // packet completes only when have reaches size.
    Xcvr& x = xcvr_[trd];
    // Words beyond the named length are left out: with size 5 and have 3, a block of 4 words adds
    // 2. The cap also keeps the copy within the length that was masked when the packet began.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(x.size - x.have, data.size()));
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n), packet_[trd] + x.have);
    x.have += n;
    if (x.have < x.size)
        return;
    // The direction has to be taken before wordCode is cleared below, since the state of the
    // packet under way is gone after that.
    const bool sent = x.Sending();
    Txn t = Make(sent ? TxnKind::PacketSent : TxnKind::PacketReceived, trd);
    (sent ? x.sent : x.received)++;
    t.value = sent ? x.have : x.recvLength;
    x.wordCode = 0;
    words_.assign(packet_[trd], packet_[trd] + x.have);
    x.have = 0;
    Emit(&t, &words_, sink);
}

// Handles register accesses other than the data words of a packet under way, which FeedCall takes
// out first. Reaching this point with wordCode set therefore means that something interrupted the
// packet.
void Decoder::Register(const Line& l, TxnSink* sink)
{
    if (l.trd < 0 || l.trd >= kUnits)
        return;
    const int trd = l.trd;
    Xcvr& x = xcvr_[trd];
    if (x.wordCode)
        EndPacket(trd, sink);

    UnitInfo& u = units_[trd];
    if (l.code == REG_READ_IND && (l.reg == kIndType || l.reg == kIndInstance)) {
        // Type and instance may be read in either order. The Unit transaction comes once, at the
        // read that completes the pair; later reads update the entry without a new transaction.
        const bool before = u.typeKnown && u.instanceKnown;
        if (l.reg == kIndType) {
            u.typeKnown = true;
            u.type = First(l.out);
        } else {
            u.instanceKnown = true;
            u.instance = First(l.out);
        }
        if (!before && u.typeKnown && u.instanceKnown) {
            Txn t = Make(TxnKind::Unit, trd);
            t.value = u.type;
            t.instance = u.instance;
            sink->Take(t);
        }
        return;
    }
    // The registers below have their meaning on a transceiver only. Until the type of a unit has
    // been read, its accesses give no packets or link transactions.
    if (!u.typeKnown || u.type != kTypeXcvr)
        return;

    if (l.code == REG_WRITE_IND) {
        const uint32_t v = First(l.wr);
        int k = -1;
        if (l.reg == kIndLinkCfg9)
            k = 0;
        else if (l.reg == kIndLinkCfg10)
            k = 1;
        else if (l.reg == kIndLinkCfg11)
            k = 2;
        if (k >= 0) {
            x.cfg[k] = v;
            // downStep counts zeros written to the three registers in the order 9, 10, 11: it goes
            // 0, 1, 2, 3, and 3 is a link down. A zero to register 9 out of turn restarts at 1,
            // and any other write out of turn returns it to 0.
            x.downStep = (v == 0 && k == x.downStep) ? x.downStep + 1 : (v == 0 && k == 0 ? 1 : 0);
            if (x.downStep == 3) {
                x.downStep = 0;
                Say(TxnKind::LinkDown, trd, sink);
            } else if (k == 1 && v == kCfg10ResetOn) {
                // A configuration counts as complete at the write of register 11, judged by the
                // last values written to 9 and 10. Those are kept in cfg, so other accesses
                // between the writes do not matter here, though they do break a link-down
                // sequence.
                Say(TxnKind::LinkReset, trd, sink);
            } else if (k == 2 && v == kCfg11Final && x.cfg[0] == kCfg9Final && x.cfg[1] == kCfg10Final) {
                Say(TxnKind::LinkConfig, trd, sink);
            }
            return;
        }
        // A write to another register breaks the run of zeros, so that three unrelated zero writes
        // are not taken for a link down.
        x.downStep = 0;
        if (l.reg == kIndPkgLength) {
            x.size = v & kPkgLengthMask;
            x.have = 0;
            // A length of 0 has no words to wait for, so the packet is complete at once. Otherwise
            // wordCode makes the unit wait for data writes.
            if (x.size) {
                x.wordCode = REG_WRITE_DIR;
            } else {
                Txn t = Make(TxnKind::PacketSent, trd);
                x.sent++;
                sink->Take(t);
            }
        }
        return;
    }
    x.downStep = 0;
    if (l.code == REG_READ_IND && l.reg == kIndRxLength) {
        // The length waits for its words in the same way as a sent one, but for data reads; if
        // none follows, EndPacket reports the refusal with this recvLength.
        x.recvLength = First(l.out) & kRxLengthMask;
        x.size = x.recvLength;
        x.have = 0;
        if (x.recvLength) {
            x.wordCode = REG_READ_DIR;
        } else {
            Txn t = Make(TxnKind::PacketReceived, trd);
            x.received++;
            sink->Take(t);
        }
        return;
    }
    // The link's state, from whichever register shows it.
    const bool stateReg = l.code == REG_READ_IND && l.reg == kIndLinkState;
    // Both registers give the same kind of transaction, but the connected bit sits under a
    // different mask in each; t.reg tells which was read.
    if (stateReg || (l.code == REG_READ_DIR && l.reg == kDirStatus)) {
        Txn t = Make(TxnKind::LinkRead, trd);
        t.reg = l.reg;
        t.value = First(l.out);
        t.up = (t.value & (stateReg ? kLinkStateConnected : kStatusConnected)) != 0;
        sink->Take(t);
        return;
    }
    if (l.code == REG_READ_IND && l.reg == kIndLinkErrors) {
        Txn t = Make(TxnKind::LinkErrors, trd);
        t.value = First(l.out) & kLinkErrorsMask;
        sink->Take(t);
    }
}

void Decoder::StreamCall(const Line& l, TxnSink* sink)
{
    // The entry is made at the first call on a service, whatever that call is. The allocated and
    // started flags then keep calls out of order from producing a start or an end.
    Stream& s = StreamOf(l.h);
    switch (l.code) {
    case STREAM_ALLOC:
        // A failed allocation leaves the state of the earlier stream as it was.
        if (Failed(l.result))
            return;
        // Everything of the earlier stream goes, its unit included, so the source has to be set
        // after the allocation for the blocks to be assigned to a unit.
        s = Stream{};
        s.service = l.h;
        s.allocated = true;
        s.dir = l.in.size() > 0 ? l.in[0] : 0;
        s.blocks = l.in.size() > 2 ? l.in[2] : 0;
        return;
    case STREAM_SET_SOURCE:
        if (!Failed(l.result))
            s.trd = l.trd;
        return;
    case STREAM_START: {
        if (Failed(l.result) || !s.allocated)
            return;
        s.started = true;
        // A stream may be started again without a new allocation, and the end seen for the earlier
        // run must not count for this one.
        s.ended = false;
        Txn t = Make(TxnKind::StreamStart, s.trd);
        t.dir = s.dir;
        t.value = s.blocks;
        sink->Take(t);
        // The output blocks follow the StreamStart transaction, so a sink sees the start before
        // any block recorded with it.
        Blocks(s, l.dout, TxnKind::BlockOut, blocksOut_, sink);
        break; // an input block may already have come: din
    }
    case STREAM_STATE:
        if (s.started && l.out.size() >= 4 && l.out[3] == kVokStreamEnded)
            s.ended = true;
        break;
    case STREAM_WAIT_END:
        if (s.started && !Failed(l.result))
            s.ended = true;
        break;
    case STREAM_FREE:
        if (s.allocated) {
            Txn t = Make(TxnKind::StreamEnd, s.trd);
            t.dir = s.dir;
            // True only if the end was seen before the free; a stream freed while it was still
            // running, or never started, gives false.
            t.ended = s.started && s.ended;
            sink->Take(t);
        }
        // The entry stays under its service number, so the next allocation on that service reuses
        // it.
        s = Stream{};
        s.service = l.h;
        return;
    default:
        break;
    }
    Blocks(s, l.din, TxnKind::BlockIn, blocksIn_, sink);
}

// The blocks of a dout= or din= list, each a transaction of the stream's
// unit, counted per unit.
void Decoder::Blocks(const Stream& s, const std::vector<Block>& blocks, TxnKind kind, uint64_t* count,
                     TxnSink* sink)
{
    // A block whose stream has no known unit still gives a transaction but is not counted. The
    // counts are the numbers that Where gives to the next block.
    for (const Block& b : blocks) {
        if (s.trd >= 0 && s.trd < kUnits)
            count[s.trd]++;
        Txn t = Make(kind, s.trd);
        t.dir = s.dir;
        t.value = b.index;
        BlockWords(b, &words_);
        Emit(&t, &words_, sink);
    }
}

void Decoder::Feed(const Line& l, uint64_t lineNo, TxnSink* sink)
{
    // Set before anything is decoded, since Make stamps each transaction from these two. A line
    // that Word accepts goes no further.
    line_ = lineNo;
    time_ = l.timeNs;
    if (!Word(l))
        FeedCall(l, sink);
}

void Decoder::FeedCall(const Line& l, TxnSink* sink)
{
    // The cast turns a negative unit into a large number, so one comparison covers both ends of
    // the range. An access in the wrong direction, such as a data read while a packet is being
    // sent, is not taken as a word of the packet.
    if (l.reg == kDirData && static_cast<uint32_t>(l.trd) < kUnits && l.fn == Fn::Ctrl) {
        const Xcvr& x = xcvr_[l.trd];
        if (x.Sending() && (l.code == REG_WRITE_DIR || l.code == REG_WRITE_DIR_BLOCK)) {
            Words(l.trd, l.wr, sink);
            return;
        }
        if (x.Receiving() && (l.code == REG_READ_DIR || l.code == REG_READ_DIR_BLOCK)) {
            Words(l.trd, l.out, sink);
            return;
        }
    }
    switch (l.fn) {
    case Fn::Open:
        // A failed open leaves no transaction, as there is no board number to report.
        if (l.result > 0) {
            Txn t = Make(TxnKind::BoardOpen, -1);
            t.value = static_cast<uint32_t>(l.h);
            t.board = l.result;
            sink->Take(t);
        }
        return;
    case Fn::GetInfo: {
        // The offset is in bytes while the output is kept in words of 4 bytes, hence the division.
        // Shorter output is passed over.
        constexpr size_t kWord = kVokInfoBoardNumberOffset / 4;
        if (!Failed(l.result) && l.out.size() > kWord) {
            Txn t = Make(TxnKind::BoardNumber, -1);
            t.value = l.out[kWord];
            sink->Take(t);
        }
        return;
    }
    case Fn::Ctrl:
        break;
    default:
        return;
    }
    // The two tests rely on the register codes and the stream codes each forming an unbroken range
    // between the named ends.
    if (l.code >= REG_READ_DIR && l.code <= REG_WRITE_IND)
        Register(l, sink);
    else if (l.code >= STREAM_ALLOC && l.code <= STREAM_SET_SOURCE)
        StreamCall(l, sink);
}

void Decoder::Feed(const Line& l, uint64_t lineNo, std::vector<Txn>* out)
{
    Collect c(out);
    Feed(l, lineNo, &c);
}

void Decoder::Finish(std::vector<Txn>* out)
{
    Collect c(out);
    Finish(&c);
}

// Describes l by the state as it stands, so it is to be asked before l is fed: feeding the last
// word of a packet would already have closed the packet and raised its count. Numbers start at 0,
// so after 3 packets sent the next is "packet 3".
std::string Decoder::Where(const Line& l) const
{
    if (l.fn != Fn::Ctrl)
        return FnName(l.fn);
    char b[160];
    if (l.code >= STREAM_ALLOC && l.code <= STREAM_SET_SOURCE) {
        const Stream* s = FindStream(l.h);
        // The call that names the source carries the unit itself; the stream does not know it
        // until the line has been fed.
        const int trd = l.code == STREAM_SET_SOURCE ? l.trd : (s ? s->trd : -1);
        const bool in = s && s->dir == kVokDirIn;
        const bool known = trd >= 0 && trd < kUnits;
        // Counts run per unit and not per stream, so numbering goes on across a new allocation on
        // the same unit.
        const uint64_t n = known ? (in ? blocksIn_[trd] : blocksOut_[trd]) : 0;
        const int c = ChannelOf(trd);
        if (!known) {
            std::snprintf(b, sizeof b, "a stream call on service %d", l.h);
            return b;
        }
        std::snprintf(b, sizeof b, "FIFO block %llu %s on %s (channel %d)", static_cast<unsigned long long>(n),
                      in ? "in" : "out", UnitName(trd).c_str(), c);
        return b;
    }
    // Besides sorting out other codes, this keeps the index into xcvr_ below within range.
    if (l.trd < 0 || l.trd >= kUnits || l.code < REG_READ_DIR || l.code > REG_WRITE_IND) {
        std::snprintf(b, sizeof b, "VOK_ctrl code 0x%x", static_cast<unsigned>(l.code));
        return b;
    }
    const int trd = l.trd;
    const Xcvr& x = xcvr_[trd];
    const std::string unit = UnitName(trd);
    const int c = ChannelOf(trd);
    const bool direct = l.code == REG_READ_DIR || l.code == REG_READ_DIR_BLOCK ||
                        l.code == REG_WRITE_DIR || l.code == REG_WRITE_DIR_BLOCK;
    const bool isXcvr = Unit(trd).typeKnown && Unit(trd).type == kTypeXcvr;
    // With 3 words of the packet already seen, have is 3 and the text says "word 3", the fourth
    // word.
    if (isXcvr && direct && l.reg == kDirData && x.wordCode) {
        std::snprintf(b, sizeof b, "packet %llu %s on %s (channel %d), word %llu",
                      static_cast<unsigned long long>(x.Sending() ? x.sent : x.received),
                      x.Sending() ? "sent" : "received", unit.c_str(), c,
                      static_cast<unsigned long long>(x.have));
        return b;
    }
    // The count rises only when a packet is complete, so the length and the words after it are
    // given the same packet number.
    if (isXcvr && l.code == REG_WRITE_IND && l.reg == kIndPkgLength) {
        std::snprintf(b, sizeof b, "the length of packet %llu sent on %s (channel %d)",
                      static_cast<unsigned long long>(x.sent), unit.c_str(), c);
        return b;
    }
    if (isXcvr && l.code == REG_READ_IND && l.reg == kIndRxLength) {
        std::snprintf(b, sizeof b, "the length of packet %llu received on %s (channel %d)",
                      static_cast<unsigned long long>(x.received), unit.c_str(), c);
        return b;
    }
    if (isXcvr && ((l.code == REG_READ_IND && l.reg == kIndLinkState) ||
                   (l.code == REG_READ_DIR && l.reg == kDirStatus))) {
        std::snprintf(b, sizeof b, "the link state of %s (channel %d)", unit.c_str(), c);
        return b;
    }
    if (isXcvr && l.code == REG_WRITE_IND &&
        (l.reg == kIndLinkCfg9 || l.reg == kIndLinkCfg10 || l.reg == kIndLinkCfg11)) {
        std::snprintf(b, sizeof b, "a link command on %s (channel %d)", unit.c_str(), c);
        return b;
    }
    if (isXcvr && l.code == REG_READ_IND && l.reg == kIndLinkErrors) {
        std::snprintf(b, sizeof b, "the link error counter of %s (channel %d)", unit.c_str(), c);
        return b;
    }
    // Units whose type is not known yet end here too, as the names above are given to transceivers
    // only.
    std::snprintf(b, sizeof b, "register 0x%x of %s", static_cast<unsigned>(l.reg), unit.c_str());
    return b;
}

// To be called after the last line. The only transaction it can add is a refusal, for a length
// that no word followed; a packet cut off halfway gives none, and a stream not freed gets no
// StreamEnd. A second call adds nothing, since EndPacket clears wordCode.
void Decoder::Finish(TxnSink* sink)
{
    for (int trd = 0; trd < kUnits; trd++)
        if (xcvr_[trd].wordCode)
            EndPacket(trd, sink);
}

} // namespace sim::rec
