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
// Each kind of unit has its table of register operations (UnitOps); the
// fronts ReadDir, WriteDir, ReadInd, WriteInd and the block accesses check
// the numbers and call through the unit's table, the type identifier
// choosing the table when the layout is set up.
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

bool IsReadOnly(uint32_t reg)
{
    return reg == kIndType || reg == kIndIdent || reg == kIndVersion || reg == kIndFifoSize ||
           reg == kIndFifoWidth || reg == kIndInstance;
}

uint32_t StreamStatus(const Unit& u)
{
    uint32_t s = kStatusReady;
    if (u.fifo.count)
        s |= kStatusData;
    if (u.fifo.Room() == 0)
        s |= kStatusFull;
    if (u.fifo.count < u.fifo.buf.size() / 2)
        s |= kStatusHalfEmpty;
    if (u.ind[kIndCtrl] & kCtrlRun)
        s |= kStatusRunning;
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

// A TRD number without a unit: reads 0 everywhere, ignores writes.
uint32_t NoneRead(int, uint32_t, bool, bool*) { return 0; }
void NoneWrite(int, uint32_t, uint32_t, bool*) {}

const UnitOps g_NoneOps = {
    NoneRead,  /* readDir */
    NoneWrite, /* writeDir */
    nullptr,   /* writeDirBlock: word by word, each ignored */
    NoneRead,  /* readInd */
    NoneWrite, /* writeInd */
    nullptr,   /* ctrlWritten */
};

// MAIN: the ready bit of its status reads busy for a few reads after a
// write of indirect 14; the PLD identification words are read-only.
uint32_t MainReadDir(int trd, uint32_t reg, bool peek, bool*)
{
    Board& b = g_Board;
    Unit& u = b.unit[trd];
    if (reg != kDirStatus)
        return u.dir[reg];
    uint32_t s = u.dir[kDirStatus] | (b.mainBusy > 0 ? 0 : kStatusReady);
    if (!peek && b.mainBusy > 0)
        b.mainBusy--;
    return s;
}

void MainWriteInd(int trd, uint32_t reg, uint32_t value, bool* bad)
{
    if (reg == kMainPldVersion || reg == kMainPldWord10B || reg == kMainPldWord114) {
        *bad = true;
        return;
    }
    StoreInd(trd, reg, value, bad);
    if (reg == kMainReg14)
        g_Board.mainBusy = kMainBusyReads;
}

const UnitOps g_MainOps = {
    MainReadDir,  /* readDir */
    nullptr,      /* writeDir */
    nullptr,      /* writeDirBlock */
    nullptr,      /* readInd */
    MainWriteInd, /* writeInd */
    nullptr,      /* ctrlWritten */
};

// Stream units: the live status bits, and the FIFO behind the data port.
uint32_t InReadDir(int trd, uint32_t reg, bool peek, bool* bad)
{
    Unit& u = g_Board.unit[trd];
    if (reg == kDirStatus)
        return u.dir[kDirStatus] | StreamStatus(u);
    if (reg != kDirData)
        return u.dir[reg];
    if (!u.fifo.count) {
        *bad = true;
        return 0;
    }
    return peek ? u.fifo.At(0) : u.fifo.Pop();
}

void InWriteDir(int trd, uint32_t reg, uint32_t value, bool* bad)
{
    if (reg == kDirData) {
        *bad = true;
        return;
    }
    g_Board.unit[trd].dir[reg] = value;
}

uint32_t OutReadDir(int trd, uint32_t reg, bool, bool* bad)
{
    Unit& u = g_Board.unit[trd];
    if (reg == kDirStatus)
        return u.dir[kDirStatus] | StreamStatus(u);
    if (reg == kDirData) {
        *bad = true;
        return 0;
    }
    return u.dir[reg];
}

void OutWriteDir(int trd, uint32_t reg, uint32_t value, bool* bad)
{
    Unit& u = g_Board.unit[trd];
    if (reg != kDirData) {
        u.dir[reg] = value;
        return;
    }
    if (!u.fifo.Push(value)) {
        *bad = true;
        return;
    }
    u.openFrame++;
    CloseFrame(u);
    g_Board.unitsQuiet = false; // a frame to drain
}

// One frame for the whole block written to an output unit's data port.
void OutWriteDirBlock(int trd, uint32_t reg, const uint8_t* p, uint32_t bytes, bool* bad)
{
    Unit& u = g_Board.unit[trd];
    if (reg != kDirData) {
        for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
            uint32_t w;
            std::memcpy(&w, p + i, 4);
            u.dir[reg] = w;
        }
        return;
    }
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

void StreamCtrlWritten(int trd, uint32_t value)
{
    if (value & kCtrlFifoReset)
        ClearFifo(g_Board.unit[trd]);
}

const UnitOps g_InStreamOps = {
    InReadDir,         /* readDir */
    InWriteDir,        /* writeDir */
    nullptr,           /* writeDirBlock */
    nullptr,           /* readInd */
    nullptr,           /* writeInd */
    StreamCtrlWritten, /* ctrlWritten */
};

const UnitOps g_OutStreamOps = {
    OutReadDir,        /* readDir */
    OutWriteDir,       /* writeDir */
    OutWriteDirBlock,  /* writeDirBlock */
    nullptr,           /* readInd */
    nullptr,           /* writeInd */
    StreamCtrlWritten, /* ctrlWritten */
};

// The base PIO unit: its handshake bits are always set.
uint32_t PioReadDir(int trd, uint32_t reg, bool, bool*)
{
    const Unit& u = g_Board.unit[trd];
    if (reg == kDirStatus)
        return u.dir[kDirStatus] | kPioStatusReady | kPioStatusData;
    return u.dir[reg];
}

const UnitOps g_PioOps = {
    PioReadDir, /* readDir */
    nullptr,    /* writeDir */
    nullptr,    /* writeDirBlock */
    nullptr,    /* readInd */
    nullptr,    /* writeInd */
    nullptr,    /* ctrlWritten */
};

// Any other type: plain storage.
const UnitOps g_OtherOps = {
    nullptr, /* readDir */
    nullptr, /* writeDir */
    nullptr, /* writeDirBlock */
    nullptr, /* readInd */
    nullptr, /* writeInd */
    nullptr, /* ctrlWritten */
};

struct IdentRow {
    uint32_t type;    // indirect 0x100
    uint32_t ident;   // indirect 0x101
    uint32_t version; // indirect 0x102
    Kind kind;
    const UnitOps* ops;
};

// Identification words and register operations per unit type; the table
// ends with its zero row, which serves every other type.
const IdentRow g_IdentRows[] = {
    {kTypeInStream,  0x5434, 0x0104, Kind::InStream,  &g_InStreamOps},  /* input stream unit */
    {kTypeOutStream, 0x5435, 0x0104, Kind::OutStream, &g_OutStreamOps}, /* output stream unit */
    {kTypeXcvr,      0x542E, 0x0201, Kind::Xcvr,      &g_XcvrOps},      /* optical transceiver */
    {kTypePio,       0x5403, 0x0100, Kind::Pio,       &g_PioOps},       /* base PIO unit */
    {0,              0x5400, 0x0100, Kind::Other,     &g_OtherOps},     /* end row: any other type */
};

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
        u.ops = &g_NoneOps;
        u.channel = -1;
        std::memset(u.dir, 0, sizeof u.dir);
        std::memset(u.ind, 0, sizeof u.ind);
        u.fifo.Init(0);
        u.frames.Init(0);
        u.openFrame = 0;
        u.irqEvent = nullptr;
    }
    Unit& m = b.unit[kMainUnit];
    m.kind = Kind::Main;
    m.ops = &g_MainOps;
    m.ind[kIndType] = 1;
    m.ind[kIndIdent] = 0x5401;
    m.ind[kIndVersion] = 0x0100;
    m.ind[kMainPldVersion] = 0x0203;
    m.ind[kMainPldWord10B] = 0x1A52;
    m.ind[kMainPldWord114] = 0x0C17;
    m.ind[kMainFlagRegs] = kMainFlagBit; // the two channels' flags
    m.ind[kMainFlagRegs + 1] = kMainFlagBit;
    for (const UnitDesc& s : b.desc.units) {
        if (s.trd < 1 || s.trd >= kUnits)
            continue;
        Unit& u = b.unit[s.trd];
        const IdentRow* row = g_IdentRows;
        while (row->type && row->type != s.type)
            row++;
        u.kind = row->kind;
        u.ops = row->ops;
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

// What a FIFO reset (control bit 1) empties in a unit.
void ClearFifo(Unit& u)
{
    u.fifo.Clear();
    u.frames.Clear();
    u.openFrame = 0;
}

// An indirect write to plain storage: refused for the identification
// registers; a control register written tells the unit (the run bit may
// have changed, so the units are looked at again).
void StoreInd(int trd, uint32_t reg, uint32_t value, bool* bad)
{
    if (IsReadOnly(reg)) {
        *bad = true;
        return;
    }
    Unit& u = g_Board.unit[trd];
    u.ind[reg] = value;
    if (reg != kIndCtrl)
        return;
    g_Board.unitsQuiet = false;
    if (u.ops->ctrlWritten)
        u.ops->ctrlWritten(trd, value);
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
    const Unit& u = g_Board.unit[trd];
    return u.ops->readDir ? u.ops->readDir(trd, reg, peek, bad) : u.dir[reg];
}

void WriteDir(int trd, uint32_t reg, uint32_t value, bool* bad)
{
    if (trd < 0 || trd >= kUnits || reg >= kDirRegs) {
        *bad = true;
        return;
    }
    Unit& u = g_Board.unit[trd];
    if (u.ops->writeDir)
        u.ops->writeDir(trd, reg, value, bad);
    else
        u.dir[reg] = value;
}

uint32_t ReadInd(int trd, uint32_t reg, bool peek, bool* bad)
{
    if (trd < 0 || trd >= kUnits || reg >= kIndRegs) {
        *bad = true;
        return 0;
    }
    const Unit& u = g_Board.unit[trd];
    return u.ops->readInd ? u.ops->readInd(trd, reg, peek, bad) : u.ind[reg];
}

void WriteInd(int trd, uint32_t reg, uint32_t value, bool* bad)
{
    if (trd < 0 || trd >= kUnits || reg >= kIndRegs) {
        *bad = true;
        return;
    }
    const Unit& u = g_Board.unit[trd];
    if (u.ops->writeInd)
        u.ops->writeInd(trd, reg, value, bad);
    else
        StoreInd(trd, reg, value, bad);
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
    if (trd >= 0 && trd < kUnits && reg < kDirRegs && g_Board.unit[trd].ops->writeDirBlock) {
        g_Board.unit[trd].ops->writeDirBlock(trd, reg, p, bytes, bad);
        return;
    }
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
        uint32_t w;
        std::memcpy(&w, p + i, 4);
        WriteDir(trd, reg, w, bad);
    }
}

} // namespace sim::detail
