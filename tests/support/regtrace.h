// Expected register accesses, compared with the board's register trace as
// one line per access, so that a failure shows the whole sequence of both.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board/vok.h"
#include "boardsim/sim.h"

// One register access as a test expects it.
struct RegAcc {
    uint32_t code;        // REG_READ_DIR ... REG_WRITE_IND
    int32_t trd;
    uint32_t reg;
    uint32_t val;         // value read or written; bytes of a block
    bool anyVal = false;  // a read whose value the case does not fix
    bool faulted = false; // answered by an injected fault, not by the board
};

inline RegAcc RD(int32_t t, uint32_t r, uint32_t v) { return {REG_READ_DIR, t, r, v}; }
inline RegAcc RD(int32_t t, uint32_t r) { return {REG_READ_DIR, t, r, 0, true}; }
inline RegAcc RI(int32_t t, uint32_t r, uint32_t v) { return {REG_READ_IND, t, r, v}; }
inline RegAcc RI(int32_t t, uint32_t r) { return {REG_READ_IND, t, r, 0, true}; }
inline RegAcc WD(int32_t t, uint32_t r, uint32_t v) { return {REG_WRITE_DIR, t, r, v}; }
inline RegAcc WI(int32_t t, uint32_t r, uint32_t v) { return {REG_WRITE_IND, t, r, v}; }
inline RegAcc RB(int32_t t, uint32_t r, uint32_t bytes) { return {REG_READ_DIR_BLOCK, t, r, bytes}; }
inline RegAcc WB(int32_t t, uint32_t r, uint32_t bytes) { return {REG_WRITE_DIR_BLOCK, t, r, bytes}; }
// A status read that an injected fault answered in place of the board; the
// trace then knows only its code.
inline RegAcc RDfault() { return {REG_READ_DIR, 0, 0, 0, true, true}; }

inline std::string ShowRegAcc(uint32_t code, int32_t trd, uint32_t reg, uint32_t val, bool withVal,
                              bool codeOnly = false)
{
    const char* op = "??";
    switch (code) {
    case REG_READ_DIR: op = "RD"; break;
    case REG_READ_DIR_BLOCK: op = "RB"; break;
    case REG_READ_IND: op = "RI"; break;
    case REG_WRITE_DIR: op = "WD"; break;
    case REG_WRITE_DIR_BLOCK: op = "WB"; break;
    case REG_WRITE_IND: op = "WI"; break;
    default: break;
    }
    char line[80];
    if (codeOnly)
        std::snprintf(line, sizeof line, "%s (fault)", op);
    else if (withVal)
        std::snprintf(line, sizeof line, "%s %d.0x%x 0x%x", op, trd, reg, val);
    else
        std::snprintf(line, sizeof line, "%s %d.0x%x", op, trd, reg);
    return line;
}

// The accesses got must be exactly want, in order.
inline void ExpectRegs(const std::vector<sim::Access>& got, const std::vector<RegAcc>& want)
{
    std::vector<std::string> g, w;
    for (size_t i = 0; i < got.size(); ++i) {
        const bool withVal = i >= want.size() || !want[i].anyVal;
        const bool codeOnly = i < want.size() && want[i].faulted;
        g.push_back(ShowRegAcc(got[i].code, got[i].trd, got[i].reg, got[i].val, withVal, codeOnly));
    }
    for (const RegAcc& a : want)
        w.push_back(ShowRegAcc(a.code, a.trd, a.reg, a.val, !a.anyVal, a.faulted));
    EXPECT_EQ(g, w);
}

// The board's register trace since the last ClearTrace must be exactly want.
inline void ExpectRegTrace(const std::vector<RegAcc>& want) { ExpectRegs(sim::RegTrace(), want); }
