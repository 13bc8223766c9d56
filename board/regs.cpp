// Register access on a board slot's "REG0" service.
//
// Every access is one VOK_ctrl with a RegRequest on the slot's hReg. The
// library's status is handed back to the caller, who does not examine it.
// A read presets the request's value with 0, so a read the library refused
// answers 0.

#include "board/board.h"
#include "board/unitregs.h"
#include "board/vok.h"

namespace {

constexpr uint32_t kRegBytes = 4; // one 32-bit register

// One access of one register; val in for writes, out for reads.
int32_t RegAccess(int32_t index, uint32_t code, uint32_t trd, uint32_t reg, uint32_t* val)
{
    RegRequest rq = {trd, reg, *val, nullptr, kRegBytes};
    int32_t st = VOK_ctrl(g_BoardSlots[index].hReg, 0, code, &rq);
    *val = rq.val;
    return st;
}

int32_t BlockAccess(int32_t index, uint32_t code, uint32_t trd, uint32_t reg, void* buf,
                    uint32_t bytes)
{
    RegRequest rq = {trd, reg, 0, buf, bytes};
    return VOK_ctrl(g_BoardSlots[index].hReg, 0, code, &rq);
}

// Reads one register with code until mask shows as wanted, at most limit
// times.
int32_t Poll(int32_t index, uint32_t code, uint32_t trd, uint32_t reg, uint32_t mask, bool set,
             uint32_t limit)
{
    for (uint32_t n = 0; n < limit; ++n) {
        uint32_t v = 0;
        RegAccess(index, code, trd, reg, &v);
        if (((v & mask) != 0) == set)
            return 0;
    }
    return DEVERR_TIMEOUT;
}

} // namespace

uint32_t BoardReadDir(int32_t index, uint32_t trd, uint32_t reg)
{
    uint32_t v = 0;
    RegAccess(index, REG_READ_DIR, trd, reg, &v);
    return v;
}

uint32_t BoardReadInd(int32_t index, uint32_t trd, uint32_t reg)
{
    uint32_t v = 0;
    RegAccess(index, REG_READ_IND, trd, reg, &v);
    return v;
}

int32_t BoardWriteDir(int32_t index, uint32_t trd, uint32_t reg, uint32_t val)
{
    return RegAccess(index, REG_WRITE_DIR, trd, reg, &val);
}

int32_t BoardWriteInd(int32_t index, uint32_t trd, uint32_t reg, uint32_t val)
{
    return RegAccess(index, REG_WRITE_IND, trd, reg, &val);
}

int32_t BoardReadDirBlock(int32_t index, uint32_t trd, uint32_t reg, void* buf, uint32_t bytes)
{
    return BlockAccess(index, REG_READ_DIR_BLOCK, trd, reg, buf, bytes);
}

int32_t BoardWriteDirBlock(int32_t index, uint32_t trd, uint32_t reg, const void* buf,
                           uint32_t bytes)
{
    // The library only reads the source of a block write.
    return BlockAccess(index, REG_WRITE_DIR_BLOCK, trd, reg, const_cast<void*>(buf), bytes);
}

void BoardWriteDirWords(int32_t index, uint32_t trd, uint32_t reg, const uint32_t* words,
                        uint32_t count)
{
    const int32_t h = g_BoardSlots[index].hReg;
    for (uint32_t j = 0; j < count; ++j) {
        RegRequest rq = {trd, reg, words[j], nullptr, kRegBytes};
        VOK_ctrl(h, 0, REG_WRITE_DIR, &rq);
    }
}

int32_t BoardPollDir(int32_t index, uint32_t trd, uint32_t reg, uint32_t mask, bool set,
                     uint32_t limit)
{
    return Poll(index, REG_READ_DIR, trd, reg, mask, set, limit);
}

int32_t BoardPollInd(int32_t index, uint32_t trd, uint32_t reg, uint32_t mask, bool set,
                     uint32_t limit)
{
    return Poll(index, REG_READ_IND, trd, reg, mask, set, limit);
}

// Control register changes: one read of the unit's control register, then
// the word written back with only the named bits changed.
void BoardCtrlChange(int32_t index, uint32_t trd, uint32_t clear, uint32_t set)
{
    uint32_t c = BoardReadInd(index, trd, kIndCtrl);
    BoardWriteInd(index, trd, kIndCtrl, (c & ~clear) | set);
}

// One read, then the bits written as 1 and as 0, both from that read.
void BoardCtrlPulse(int32_t index, uint32_t trd, uint32_t bits)
{
    uint32_t c = BoardReadInd(index, trd, kIndCtrl);
    BoardWriteInd(index, trd, kIndCtrl, c | bits);
    BoardWriteInd(index, trd, kIndCtrl, c & ~bits);
}

void BoardUnitStart(int32_t index) { BoardCtrlChange(index, BoardUnit(index), 0, kCtrlRun); }
void BoardUnitStop(int32_t index) { BoardCtrlChange(index, BoardUnit(index), kCtrlRun, 0); }
void BoardUnitFifoReset(int32_t index) { BoardCtrlPulse(index, BoardUnit(index), kCtrlFifoReset); }
