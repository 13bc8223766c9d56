// Optical transceivers and the fibre between them.
//
// Models: the two transceiver ends (the transceiver unit of instance 1 is
// channel 0's end, that of instance 2 channel 1's), the fibre of the
// topology (cross: one fibre joins end 0 and end 1; self: each end is looped
// back to itself; open: no fibre), light, receiver lock, the enabled
// transmitter, the connection of a fibre, packets sent and received through
// the data register, the FIFO blocks of the output stream units, the
// receive queue, the error counter, and the faults of the board file
// (link_drop_after, corrupt_every, lose_every, corrupt_rate, lose_rate). A
// word takes 16 ns on the fibre (2.5 Gb/s line rate, 8b/10b coded), a packet
// or block two framing words more, and every frame 50 ns of propagation.
//
// Does not model: optical power, the transceiver's own clocking, errors of
// the framing words, retransmission, flow control between the two ends.
//
// State machine of one end:
//   Down      (9, 10 and 11 all hold 0): not locked, not enabled.
//             10 := 1 -> Reset.
//   Reset     (10 := 1 written): receiver held in reset.
//             10 := 0x301 -> Unlocked, counting one pulse if light arrives
//             (no light clears the count); Locked once the count reaches
//             lock_attempts.
//   Unlocked  waiting for pulses; 10 := 1 -> Reset.
//   Locked    status bit 15. 11 := 1 with 9 = 3 and 10 = 0x3F1 -> Enabled.
//             Losing the light (dark fibre), 10 := 1 or Down -> not locked.
//   Enabled   the transmitter takes packets (status bit 1 while its one-packet
//             buffer is free: once the last packet has begun to leave)
//             and the output unit's blocks. 9 := 0 or 11 := 0 -> Locked;
//             losing the lock -> Down or Reset.
// State of a fibre: Apart -> (both ends Enabled) Counting: every read of
// indirect 0x210 on either end counts -> after connect_reads reads
// Connected (0x210 bit 0 and status bit 10 on both ends). Either end
// leaving Enabled, or the fibre going dark, -> Apart, with the count at 0.
// Dark is final until the board is reset.
//
// Decided where the board's documents leave it open:
//  - Light reaches an end when its fibre joins it to a transceiver unit that
//    exists and the fibre is not dark; the far transmitter need not be
//    enabled.
//  - With lock_attempts 0 a receiver with light locks without any pulse.
//  - The read of 0x210 that brings the count to connect_reads already shows
//    the connection.
//  - Rewriting 10 := 0x3C1, 9 := 3, 10 := 0x3F1, 11 := 1 on an enabled end
//    keeps it enabled and keeps the connection.
//  - Indirect 0x12 takes the packet length in bits 0 to 7 (a longer value is
//    a bad access and is cut); a length of 0 sends an empty packet at once.
//    A packet completed while the end is not enabled is counted sent and
//    lost.
//  - Reading 0x214 while an empty packet is presented takes that packet
//    away, since no data read ever will.
//  - A frame kept by nobody (no far end, dark fibre, address that differs,
//    full receive queue or FIFO, lose_every) is counted lost. Corrupted words
//    are counted (0x216 and the ledger) when the frame reaches the far
//    transceiver, whether or not it is then kept.
//  - link_drop_after N: the Nth frame that crosses still arrives; the fibre
//    goes dark when it has arrived, and frames offered after it are lost.
//  - corrupt_every and lose_every count per fibre, over both directions;
//    the flipped bit comes from the seeded random sequence.
//  - corrupt_rate and lose_rate draw from the same sequence: one draw per
//    word that crosses and per packet or block offered to a fibre that
//    carries it, whenever the rate is above 0 (even when the periodic key
//    has already struck), so a run is the same for one seed. A word that
//    both keys strike has one bit flipped.
#include "boardsim/ledger.h"
#include "boardsim/model.h"

#include <algorithm>
#include <cstdint>

namespace sim::detail {

namespace {

constexpr uint64_t kNsPerWord = 16;
constexpr uint64_t kFramingWords = 2;
constexpr uint64_t kPropagationNs = 50;

// The channel whose end is the transceiver unit trd, or -1.
int EndOf(int trd)
{
    int c = g_Board.unit[trd].channel;
    return c >= 0 && g_Board.end[c].xcvr == trd ? c : -1;
}

Fibre* FibreOf(int c)
{
    Board& b = g_Board;
    switch (b.desc.topology) {
    case Topology::Cross:
        return &b.fibre[0];
    case Topology::Self:
        return &b.fibre[c];
    case Topology::Open:
        break;
    }
    return nullptr;
}

// The end that receives what end c transmits, or -1.
int FarEnd(int c)
{
    Board& b = g_Board;
    int far = -1;
    if (b.desc.topology == Topology::Cross)
        far = 1 - c;
    else if (b.desc.topology == Topology::Self)
        far = c;
    return far >= 0 && b.end[far].xcvr >= 0 ? far : -1;
}

bool HasLight(int c)
{
    Fibre* f = FibreOf(c);
    return f && f->exists && !f->dark && FarEnd(c) >= 0;
}

bool BothEnabled(int c)
{
    Board& b = g_Board;
    if (b.desc.topology == Topology::Cross)
        return b.end[0].enabled && b.end[1].enabled;
    return b.end[c].enabled;
}

void DropConnection(int c)
{
    Fibre* f = FibreOf(c);
    if (f) {
        f->connected = false;
        f->reads = 0;
    }
}

void Disable(int c)
{
    End& e = g_Board.end[c];
    if (e.enabled) {
        e.enabled = false;
        DropConnection(c);
    }
}

void Unlock(int c)
{
    Disable(c);
    g_Board.end[c].locked = false;
}

void TryLock(int c)
{
    End& e = g_Board.end[c];
    if (!e.locked && !e.inReset && HasLight(c) && e.pulses >= g_Board.desc.lockAttempts)
        e.locked = true;
}

uint32_t AddrOf(const Unit& u, uint32_t lo, uint32_t hi)
{
    return FieldPrep(kAddrLowHalf, u.ind[lo]) | FieldPrep(kAddrHighHalf, u.ind[hi]);
}

// True with probability p, drawn from the board's seeded sequence: 53 bits
// of one draw against p scaled to them, so that p = 1 always holds.
bool Chance(double p)
{
    return (NextRandom() >> 11) < static_cast<uint64_t>(p * 9007199254740992.0);
}

// Puts a packet or block of end c onto the fibre at time t.
void Depart(int c, bool packet, const uint32_t* w, uint32_t n, uint32_t addr, uint64_t t)
{
    Board& b = g_Board;
    LedgerStream& ls = LedgerOf(packet, c);
    ls.sent++;
    int far = FarEnd(c);
    Fibre* f = FibreOf(c);
    if (far < 0 || !f || !f->exists || f->dark || f->darkPending) {
        ls.lost++;
        return;
    }
    f->units++;
    bool lose = b.desc.loseEvery && f->units % b.desc.loseEvery == 0;
    if (b.desc.loseRate > 0 && Chance(b.desc.loseRate))
        lose = true;
    if (lose) {
        ls.lost++;
        return;
    }
    End& to = b.end[far];
    if (to.flCount >= kInFlight) {
        ls.lost++;
        return;
    }
    End& from = b.end[c];
    uint64_t dep = std::max(t, from.txFreeAt);
    from.txLastDep = dep;
    from.txFreeAt = dep + (n + kFramingWords) * kNsPerWord;
    Frame& fr = to.fl[(to.flHead + to.flCount) % kInFlight];
    to.flCount++;
    fr.packet = packet;
    fr.from = c;
    fr.at = from.txFreeAt + kPropagationNs;
    g_Board.linkDue = std::min(g_Board.linkDue, fr.at);
    fr.addr = addr;
    fr.seq = n > 1 ? w[1] : 0;
    fr.w.assign(w, w + n);
    fr.bad.clear();
    for (uint32_t i = 0; i < n; i++) {
        f->words++;
        bool flip = b.desc.corruptEvery && f->words % b.desc.corruptEvery == 0;
        if (b.desc.corruptRate > 0 && Chance(b.desc.corruptRate))
            flip = true;
        if (flip) {
            uint32_t bit = static_cast<uint32_t>(NextRandom() % 32);
            uint32_t got = fr.w[i] ^ (1u << bit);
            fr.bad.push_back(CorruptWord{fr.seq, i, fr.w[i], got});
            fr.w[i] = got;
        }
    }
    f->crossed++;
    if (b.desc.linkDropAfter && f->crossed == b.desc.linkDropAfter) {
        f->darkPending = true;
        f->darkAt = fr.at;
        g_Board.linkDue = std::min(g_Board.linkDue, f->darkAt);
    }
}

// A frame has reached end c's transceiver.
void Arrive(int c, Frame& fr)
{
    Board& b = g_Board;
    End& e = b.end[c];
    Unit& x = b.unit[e.xcvr];
    LedgerStream& ls = LedgerOf(fr.packet, fr.from);
    if (!fr.bad.empty()) {
        x.ind[kIndLinkErrors] += static_cast<uint32_t>(fr.bad.size());
        ls.corrupted++;
        ls.words.insert(ls.words.end(), fr.bad.begin(), fr.bad.end());
        for (const CorruptWord& cw : fr.bad)
            LedgerCorrupt(fr.from, fr.packet, cw);
    }
    if (fr.packet) {
        if (fr.addr != AddrOf(x, kIndPkgAddrLow, kIndPkgAddrHigh) || e.rxCount >= kRxQueue) {
            ls.lost++;
            return;
        }
        RxPacket& p = e.rx[(e.rxHead + e.rxCount) % kRxQueue];
        p.w.assign(fr.w.begin(), fr.w.end());
        e.rxCount++;
        ls.delivered++;
        return;
    }
    if (e.in < 0 || fr.addr != AddrOf(x, kIndFifoAddrLow, kIndFifoAddrHigh)) {
        ls.lost++;
        return;
    }
    Unit& in = b.unit[e.in];
    if (in.fifo.Room() < fr.w.size()) {
        ls.lost++;
        return;
    }
    for (uint32_t w : fr.w)
        in.fifo.Push(w);
    ls.delivered++;
}

void GoDark(Fibre& f)
{
    Board& b = g_Board;
    f.dark = true;
    f.darkPending = false;
    LedgerDark(f.darkAt);
    for (int c = 0; c < kChannels; c++) {
        if (FibreOf(c) != &f || b.end[c].xcvr < 0)
            continue;
        End& e = b.end[c];
        Unlock(c);
        e.pulses = 0;
        while (e.flCount) {
            Frame& fr = e.fl[e.flHead];
            LedgerOf(fr.packet, fr.from).lost++;
            e.flHead = (e.flHead + 1) % kInFlight;
            e.flCount--;
        }
    }
    f.connected = false;
    f.reads = 0;
}

// The closed frames of channel c's output unit onto the fibre, while the
// unit runs and the end is enabled. Kept out of line: DrainOutputs runs at
// every library call and mostly finds nothing to drain.
[[gnu::noinline]] void DrainChannel(int c, uint64_t t)
{
    Board& b = g_Board;
    End& e = b.end[c];
    Unit& u = b.unit[e.out];
    while (u.frames.count && (u.ind[kIndCtrl] & kCtrlRun) && e.enabled) {
        uint32_t n = u.frames.Pop();
        b.scratch.clear();
        for (uint32_t i = 0; i < n; i++)
            b.scratch.push_back(u.fifo.Pop());
        Depart(c, false, b.scratch.data(), n, AddrOf(b.unit[e.xcvr], kIndFifoAddrLow, kIndFifoAddrHigh), t);
    }
}

void PopRx(End& e)
{
    e.rxHead = (e.rxHead + 1) % kRxQueue;
    e.rxCount--;
    e.rxPos = 0;
}

} // namespace

void SetupLink()
{
    Board& b = g_Board;
    for (End& e : b.end) {
        e.xcvr = e.in = e.out = -1;
        e.locked = e.enabled = e.inReset = false;
        e.pulses = 0;
        e.assembling = false;
        e.txLen = 0;
        e.tx.clear();
        e.tx.reserve(256);
        e.txFreeAt = 0;
        e.txLastDep = 0;
        e.rxHead = e.rxCount = 0;
        e.rxPos = 0;
        e.flHead = e.flCount = 0;
    }
    for (int trd = 1; trd < kUnits; trd++) {
        const Unit& u = b.unit[trd];
        if (u.channel < 0)
            continue;
        End& e = b.end[u.channel];
        if (u.kind == Kind::Xcvr && e.xcvr < 0)
            e.xcvr = trd;
        if (u.kind == Kind::InStream && e.in < 0)
            e.in = trd;
        if (u.kind == Kind::OutStream && e.out < 0)
            e.out = trd;
    }
    for (int c = 0; c < kChannels; c++) {
        b.fibre[c] = Fibre{};
        b.fibre[c].exists = b.desc.topology == Topology::Cross ? c == 0
                                                               : b.desc.topology == Topology::Self;
    }
    b.scratch.reserve(kIndRegs);
    g_Board.linkDue = UINT64_MAX;
}

namespace {

uint32_t XcvrStatus(int trd)
{
    int c = EndOf(trd);
    if (c < 0)
        return 0;
    TryLock(c);
    Board& b = g_Board;
    End& e = b.end[c];
    Fibre* f = FibreOf(c);
    uint32_t s = 0;
    if (e.enabled && !e.assembling && b.now >= e.txLastDep)
        s |= kStatusTxReady;
    if (e.rxCount)
        s |= kStatusRxReady;
    if (e.enabled && f && f->connected)
        s |= kStatusConnected;
    if (e.locked)
        s |= kStatusLocked;
    return s;
}

uint32_t XcvrReadInd(int trd, uint32_t reg, bool peek, bool* /*bad*/)
{
    Board& b = g_Board;
    Unit& u = b.unit[trd];
    int c = EndOf(trd);
    if (reg == kIndLinkState) {
        if (c < 0)
            return 0;
        End& e = b.end[c];
        Fibre* f = FibreOf(c);
        if (!f)
            return 0;
        if (!peek && !f->connected && BothEnabled(c)) {
            f->reads++;
            if (f->reads >= static_cast<uint64_t>(b.desc.connectReads))
                f->connected = true;
        }
        return e.enabled && f->connected ? kLinkStateConnected : 0;
    }
    if (reg == kIndRxLength) {
        if (c < 0)
            return 0;
        End& e = b.end[c];
        if (!e.rxCount)
            return 0;
        uint32_t len = static_cast<uint32_t>(e.rx[e.rxHead].w.size());
        if (len == 0 && !peek)
            PopRx(e);
        return len;
    }
    return u.ind[reg];
}

// A write of the transceiver's packet length or link configuration: true
// when reg is one of them.
bool XcvrLinkWrite(int trd, uint32_t reg, uint32_t value, bool* bad)
{
    Board& b = g_Board;
    Unit& u = b.unit[trd];
    int c = EndOf(trd);
    if (reg == kIndPkgLength) {
        u.ind[reg] = value;
        if (c < 0)
            return true;
        End& e = b.end[c];
        e.txLen = value & kPkgLengthMask;
        e.tx.clear();
        e.assembling = true;
        if (e.txLen == 0) {
            e.assembling = false;
            if (!e.enabled) {
                LedgerOf(true, c).sent++;
                LedgerOf(true, c).lost++;
            } else {
                Depart(c, true, nullptr, 0, AddrOf(u, kIndPkgAddrLow, kIndPkgAddrHigh), b.now);
            }
        }
        if (value > kPkgLengthMask)
            *bad = true;
        return true;
    }
    if (reg != kIndLinkCfg9 && reg != kIndLinkCfg10 && reg != kIndLinkCfg11)
        return false;
    u.ind[reg] = value;
    b.unitsQuiet = false; // the end may be enabled or disabled
    if (c < 0)
        return true;
    End& e = b.end[c];
    if (reg == kIndLinkCfg10 && value == kCfg10ResetOn) {
        Unlock(c);
        e.inReset = true;
    } else if (reg == kIndLinkCfg10 && value == kCfg10ResetOff && e.inReset) {
        e.inReset = false;
        e.pulses = HasLight(c) ? e.pulses + 1 : 0;
        TryLock(c);
    } else if ((reg == kIndLinkCfg9 || reg == kIndLinkCfg11) && value == 0) {
        Disable(c);
    } else if (reg == kIndLinkCfg11 && value == kCfg11Final) {
        TryLock(c);
        if (e.locked && u.ind[kIndLinkCfg9] == kCfg9Final && u.ind[kIndLinkCfg10] == kCfg10Final)
            e.enabled = true;
    }
    if (u.ind[kIndLinkCfg9] == 0 && u.ind[kIndLinkCfg10] == 0 && u.ind[kIndLinkCfg11] == 0) {
        Unlock(c);
        e.inReset = false;
        e.pulses = 0;
    }
    return true;
}

uint32_t XcvrReadData(int trd, bool peek, bool* bad)
{
    int c = EndOf(trd);
    if (c < 0) {
        *bad = true;
        return 0;
    }
    End& e = g_Board.end[c];
    if (!e.rxCount) {
        *bad = true;
        return 0;
    }
    RxPacket& p = e.rx[e.rxHead];
    if (e.rxPos >= p.w.size()) { // an empty packet: nothing to read
        *bad = true;
        return 0;
    }
    uint32_t w = p.w[e.rxPos];
    if (!peek && ++e.rxPos >= p.w.size())
        PopRx(e);
    return w;
}

void XcvrWriteData(int trd, uint32_t value, bool* bad)
{
    Board& b = g_Board;
    int c = EndOf(trd);
    if (c < 0 || !b.end[c].assembling) {
        *bad = true;
        return;
    }
    End& e = b.end[c];
    e.tx.push_back(value);
    if (e.tx.size() < e.txLen)
        return;
    e.assembling = false;
    if (!e.enabled) {
        LedgerOf(true, c).sent++;
        LedgerOf(true, c).lost++;
        return;
    }
    const Unit& u = b.unit[trd];
    Depart(c, true, e.tx.data(), static_cast<uint32_t>(e.tx.size()),
           AddrOf(u, kIndPkgAddrLow, kIndPkgAddrHigh), b.now);
}

void XcvrFifoReset(int trd)
{
    int c = EndOf(trd);
    if (c < 0)
        return;
    End& e = g_Board.end[c];
    e.rxHead = e.rxCount = 0;
    e.rxPos = 0;
    e.assembling = false;
    e.tx.clear();
}

uint32_t XcvrReadDir(int trd, uint32_t reg, bool peek, bool* bad)
{
    const Unit& u = g_Board.unit[trd];
    if (reg == kDirStatus)
        return u.dir[kDirStatus] | XcvrStatus(trd);
    if (reg == kDirData)
        return XcvrReadData(trd, peek, bad);
    return u.dir[reg];
}

void XcvrWriteDir(int trd, uint32_t reg, uint32_t value, bool* bad)
{
    if (reg == kDirData)
        XcvrWriteData(trd, value, bad);
    else
        g_Board.unit[trd].dir[reg] = value;
}

void XcvrWriteInd(int trd, uint32_t reg, uint32_t value, bool* bad)
{
    if (!XcvrLinkWrite(trd, reg, value, bad))
        StoreInd(trd, reg, value, bad);
}

void XcvrCtrlWritten(int trd, uint32_t value)
{
    if (!(value & kCtrlFifoReset))
        return;
    ClearFifo(g_Board.unit[trd]);
    XcvrFifoReset(trd);
}

} // namespace

const UnitOps g_XcvrOps = {
    XcvrReadDir,     /* readDir */
    XcvrWriteDir,    /* writeDir */
    nullptr,         /* writeDirBlock: word by word */
    XcvrReadInd,     /* readInd */
    XcvrWriteInd,    /* writeInd */
    XcvrCtrlWritten, /* ctrlWritten */
};

// LinkAdvance's work, once something is due: kept out of line, since most
// library calls find nothing due.
[[gnu::noinline]] static bool LinkArrivals(uint64_t t);

bool LinkAdvance(uint64_t t)
{
    return t >= g_Board.linkDue && LinkArrivals(t);
}

static bool LinkArrivals(uint64_t t)
{
    Board& b = g_Board;
    bool came = false;
    for (int c = 0; c < kChannels; c++) {
        End& e = b.end[c];
        while (e.flCount && e.fl[e.flHead].at <= t) {
            Arrive(c, e.fl[e.flHead]);
            e.flHead = (e.flHead + 1) % kInFlight;
            e.flCount--;
            came = true;
        }
    }
    for (Fibre& f : b.fibre)
        if (f.darkPending && t >= f.darkAt) {
            GoDark(f);
            came = true;
        }
    g_Board.linkDue = LinkNextEvent();
    return came;
}

// Only a channel whose output unit holds a closed frame has work; the test
// of that comes first, since it is made at every library call.
void DrainOutputs(uint64_t t)
{
    Board& b = g_Board;
    for (int c = 0; c < kChannels; c++) {
        const End& e = b.end[c];
        if (e.out >= 0 && e.xcvr >= 0 && b.unit[e.out].frames.count)
            DrainChannel(c, t);
    }
}

uint64_t LinkNextEvent()
{
    Board& b = g_Board;
    uint64_t next = UINT64_MAX;
    for (const End& e : b.end)
        if (e.flCount)
            next = std::min(next, e.fl[e.flHead].at);
    for (const Fibre& f : b.fibre)
        if (f.darkPending)
            next = std::min(next, f.darkAt);
    return next;
}

} // namespace sim::detail
