// Units of the simulated board and their registers.
//
// Models: MAIN (unit 0) with its identification words, the flags in bit 12
// of indirect 0x10 to 0x17, the registers 13 to 15 and the ready bit that
// stays busy for a few status reads after a write to indirect 14; units 1 to
// 15 as the board layout places them, each with direct registers 0 to 3 and
// indirect registers 0 to 0x3FF. The identification registers (0x100 type,
// 0x101 identification word, 0x102 version, 0x104 FIFO size, 0x105 FIFO
// width, 0x107 instance) are read-only. Stream units have a FIFO of 1024
// 32-bit entries: the input unit's FIFO is filled from the fibre and emptied
// by DMA or through its data register, the output unit's FIFO the other way
// round. The base PIO unit answers its handshake at once. Transceiver
// registers are in link.cpp.
//
// Does not model: clock selection and dividers (registers 3 to 8 just hold
// what is written), interrupts other than the stream block interrupt, the
// PLD programming itself.
//
// Decided where the board's documents leave it open:
//  - A TRD number without a unit reads 0 in every register and ignores
//    writes; this is not a bad access (the drivers scan all fifteen numbers).
//    A TRD above 15, a register outside the ranges above, a write to a
//    read-only register, a read of an empty data port and a block without a
//    buffer are bad accesses: traced, answered with 0, otherwise ignored.
//  - The direct status register answers the unit's live bits ORed with what
//    was stored in it (by a write or sim::PokeDir).
//  - Stream unit status: bit 0 ready (always), bit 1 FIFO not empty, bit 2
//    FIFO full, bit 4 FIFO below half full, bit 5 running (control bit 5).
//  - Writing control bit 1 empties the unit's FIFO at that write.
//  - Every register write of an output unit's data port closes a frame: the
//    words of one call leave over the fibre together.
//  - MAIN status bit 0 (ready) reads busy three times after a write to MAIN
//    indirect 14.
//  - PIO status: bit 0 and bit 12 always set; its data register holds the
//    last word written.
#include "boardsim/model.h"

#include <cstring>

namespace sim::detail {

namespace {

constexpr uint32_t kFifoEntries = 1024;
constexpr uint32_t kFifoWidthBits = 32;
constexpr int kMainBusyReads = 3;

constexpr uint32_t kStatReady = 0x1;
constexpr uint32_t kStatNotEmpty = 0x2;
constexpr uint32_t kStatFull = 0x4;
constexpr uint32_t kStatHalfEmpty = 0x10;
constexpr uint32_t kStatRunning = 0x20;
constexpr uint32_t kPioStatReady = 0x1;
constexpr uint32_t kPioStatData = 0x1000;

// MAIN identification: PLD version 2.3 and the two identification words.
constexpr uint32_t kMainRegPldVersion = 0x10A;
constexpr uint32_t kMainRegPldId = 0x10B;
constexpr uint32_t kMainRegPldId2 = 0x114;
constexpr uint32_t kMainReg14 = 14;
constexpr uint32_t kMainFlagBit = 0x1000;

struct IdentRow {
    uint32_t type;    // indirect 0x100
    uint32_t ident;   // indirect 0x101
    uint32_t version; // indirect 0x102
    Kind kind;
};

// Identification words per unit type; the table ends with its zero row,
// whose words serve every other type.
const IdentRow g_IdentRows[] = {
    {kTypeInStream,  0x5434, 0x0104, Kind::InStream},  /* input stream unit */
    {kTypeOutStream, 0x5435, 0x0104, Kind::OutStream}, /* output stream unit */
    {kTypeXcvr,      0x542E, 0x0201, Kind::Xcvr},      /* optical transceiver */
    {kTypePio,       0x5403, 0x0100, Kind::Pio},       /* base PIO unit */
    {0,              0x5400, 0x0100, Kind::Other},     /* end row: any other type */
};

bool IsReadOnly(int trd, uint32_t reg)
{
    if (reg == kIndType || reg == kIndIdent || reg == kIndVersion || reg == kIndFifoSize ||
        reg == kIndFifoWidth || reg == kIndInstance)
        return true;
    return trd == 0 && (reg == kMainRegPldVersion || reg == kMainRegPldId || reg == kMainRegPldId2);
}

uint32_t StreamStatus(const Unit& u)
{
    uint32_t s = kStatReady;
    if (u.fifo.count)
        s |= kStatNotEmpty;
    if (u.fifo.Room() == 0)
        s |= kStatFull;
    if (u.fifo.count < u.fifo.buf.size() / 2)
        s |= kStatHalfEmpty;
    if (u.ind[kIndCtrl] & kCtrlRun)
        s |= kStatRunning;
    return s;
}

// The output unit's open frame ends here (one register write call).
void CloseFrame(Unit& u)
{
    if (u.openFrame) {
        u.frames.Push(u.openFrame);
        u.openFrame = 0;
    }
}

} // namespace

void WordRing::Init(uint32_t cap)
{
    buf.assign(cap, 0);
    head = 0;
    count = 0;
}

// Builds the units of the board from desc.units; MAIN is always there.
void SetupUnits()
{
    Board& b = g_Board;
    for (Unit& u : b.unit) {
        u.kind = Kind::None;
        u.channel = -1;
        std::memset(u.dir, 0, sizeof u.dir);
        std::memset(u.ind, 0, sizeof u.ind);
        u.fifo.Init(0);
        u.frames.Init(0);
        u.openFrame = 0;
        u.irqEvent = nullptr;
    }
    Unit& m = b.unit[0];
    m.kind = Kind::Main;
    m.ind[kIndType] = 1;
    m.ind[kIndIdent] = 0x5401;
    m.ind[kIndVersion] = 0x0100;
    m.ind[kMainRegPldVersion] = 0x0203;
    m.ind[kMainRegPldId] = 0x1A52;
    m.ind[kMainRegPldId2] = 0x0C17;
    m.ind[0x10] = kMainFlagBit; // the two channels' flags
    m.ind[0x11] = kMainFlagBit;
    for (const UnitDesc& s : b.desc.units) {
        if (s.trd < 1 || s.trd >= kUnits)
            continue;
        Unit& u = b.unit[s.trd];
        const IdentRow* row = g_IdentRows;
        while (row->type && row->type != s.type)
            row++;
        u.kind = row->kind;
        u.ind[kIndType] = s.type;
        u.ind[kIndIdent] = row->ident;
        u.ind[kIndVersion] = row->version;
        u.ind[kIndFifoSize] = kFifoEntries;
        u.ind[kIndFifoWidth] = kFifoWidthBits;
        u.ind[kIndInstance] = s.instance;
        if (s.instance == 1 || s.instance == 2)
            u.channel = static_cast<int>(s.instance) - 1;
        if (u.kind == Kind::InStream || u.kind == Kind::OutStream)
            u.fifo.Init(kFifoEntries);
        if (u.kind == Kind::OutStream)
            u.frames.Init(kFifoEntries);
    }
}

// A write of a control register: bit 1 empties the unit's FIFO.
void CtrlWritten(int trd, uint32_t value)
{
    g_Board.unitsQuiet = false; // the run bit may have changed
    Unit& u = g_Board.unit[trd];
    if (!(value & kCtrlFifoReset))
        return;
    u.fifo.Clear();
    u.frames.Clear();
    u.openFrame = 0;
    if (u.kind == Kind::Xcvr)
        XcvrFifoReset(trd);
}

uint32_t ApplyForce(int trd, bool direct, uint32_t reg, uint32_t value)
{
    for (const ForceRow& f : g_Board.forces)
        if (f.trd == trd && f.direct == direct && f.reg == reg)
            value = (value & f.andMask) | f.orMask;
    return value;
}

uint32_t ReadDir(int trd, uint32_t reg, bool peek, bool* bad)
{
    if (trd < 0 || trd >= kUnits || reg >= kDirRegs) {
        *bad = true;
        return 0;
    }
    Board& b = g_Board;
    Unit& u = b.unit[trd];
    switch (u.kind) {
    case Kind::None:
        return 0;
    case Kind::Main:
        if (reg == kDirStatus) {
            uint32_t s = u.dir[0] | (b.mainBusy > 0 ? 0 : kStatReady);
            if (!peek && b.mainBusy > 0)
                b.mainBusy--;
            return s;
        }
        return u.dir[reg];
    case Kind::InStream:
    case Kind::OutStream:
        if (reg == kDirStatus)
            return u.dir[0] | StreamStatus(u);
        if (reg == kDirData) {
            if (u.kind == Kind::OutStream || !u.fifo.count) {
                *bad = true;
                return 0;
            }
            return peek ? u.fifo.At(0) : u.fifo.Pop();
        }
        return u.dir[reg];
    case Kind::Xcvr:
        if (reg == kDirStatus)
            return u.dir[0] | XcvrStatus(trd);
        if (reg == kDirData)
            return XcvrReadData(trd, peek, bad);
        return u.dir[reg];
    case Kind::Pio:
        if (reg == kDirStatus)
            return u.dir[0] | kPioStatReady | kPioStatData;
        return u.dir[reg];
    case Kind::Other:
        return u.dir[reg];
    }
    return 0;
}

void WriteDir(int trd, uint32_t reg, uint32_t value, bool* bad)
{
    if (trd < 0 || trd >= kUnits || reg >= kDirRegs) {
        *bad = true;
        return;
    }
    Unit& u = g_Board.unit[trd];
    if (u.kind == Kind::None)
        return;
    if (reg == kDirData) {
        if (u.kind == Kind::Xcvr) {
            XcvrWriteData(trd, value, bad);
            return;
        }
        if (u.kind == Kind::InStream) {
            *bad = true;
            return;
        }
        if (u.kind == Kind::OutStream) {
            if (!u.fifo.Push(value)) {
                *bad = true;
                return;
            }
            u.openFrame++;
            CloseFrame(u);
            g_Board.unitsQuiet = false; // a frame to drain
            return;
        }
    }
    u.dir[reg] = value;
}

uint32_t ReadInd(int trd, uint32_t reg, bool peek, bool* bad)
{
    if (trd < 0 || trd >= kUnits || reg >= kIndRegs) {
        *bad = true;
        return 0;
    }
    Unit& u = g_Board.unit[trd];
    if (u.kind == Kind::None)
        return 0;
    if (u.kind == Kind::Xcvr)
        return XcvrReadInd(trd, reg, peek, bad);
    return u.ind[reg];
}

void WriteInd(int trd, uint32_t reg, uint32_t value, bool* bad)
{
    if (trd < 0 || trd >= kUnits || reg >= kIndRegs) {
        *bad = true;
        return;
    }
    Board& b = g_Board;
    Unit& u = b.unit[trd];
    if (u.kind == Kind::None)
        return;
    if (IsReadOnly(trd, reg)) {
        *bad = true;
        return;
    }
    if (u.kind == Kind::Xcvr && XcvrWriteInd(trd, reg, value, bad))
        return;
    u.ind[reg] = value;
    if (reg == kIndCtrl)
        CtrlWritten(trd, value);
    if (trd == 0 && reg == kMainReg14)
        b.mainBusy = kMainBusyReads;
}

void ReadDirBlock(int trd, uint32_t reg, void* buf, uint32_t bytes, bool* bad)
{
    if (!buf) {
        *bad = true;
        return;
    }
    uint8_t* p = static_cast<uint8_t*>(buf);
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
        uint32_t w = ApplyForce(trd, true, reg, ReadDir(trd, reg, false, bad));
        std::memcpy(p + i, &w, 4);
    }
}

void WriteDirBlock(int trd, uint32_t reg, const void* buf, uint32_t bytes, bool* bad)
{
    if (!buf) {
        *bad = true;
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    bool outData = trd >= 0 && trd < kUnits && reg == kDirData &&
                   g_Board.unit[trd].kind == Kind::OutStream;
    if (!outData) {
        for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
            uint32_t w;
            std::memcpy(&w, p + i, 4);
            WriteDir(trd, reg, w, bad);
        }
        return;
    }
    // One frame for the whole block of an output unit.
    Unit& u = g_Board.unit[trd];
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
        uint32_t w;
        std::memcpy(&w, p + i, 4);
        if (!u.fifo.Push(w)) {
            *bad = true;
            break;
        }
        u.openFrame++;
    }
    CloseFrame(u);
    g_Board.unitsQuiet = false; // a frame to drain
}

} // namespace sim::detail
