// Shared TRD command codes and records: part of the device interface, so the
// test application may use them without reaching below the device manager.
#pragma once

#include <cstdint>

constexpr uint32_t TRDCMD_ATTACH = 2;
constexpr uint32_t TRDCMD_GET_INFO = 0x100;
constexpr uint32_t TRDCMD_CTRL_BIT4 = 0x101;
constexpr uint32_t TRDCMD_START = 0x102;
constexpr uint32_t TRDCMD_STOP = 0x103;
constexpr uint32_t TRDCMD_GET_STATUS = 0x104;
constexpr uint32_t TRDCMD_FIFO_RESET = 0x105;
constexpr uint32_t TRDCMD_SET_CLOCK = 0x106;
constexpr uint32_t TRDCMD_CTRL_BIT13 = 0x108;
constexpr uint32_t TRDCMD_SET_REG5 = 0x109;
constexpr uint32_t TRDCMD_MAIN_WRITE_REG14 = 0x10A;
constexpr uint32_t TRDCMD_GET_RATE = 0x10B;
constexpr uint32_t TRDCMD_CLOCK_TABLE = 0x10C;
constexpr uint32_t TRDCMD_SWAP_REG9 = 0x10D;
constexpr uint32_t TRDCMD_STREAM_QUERY = 0x10E;
constexpr uint32_t TRDCMD_SET_REG200 = 0x10F;
constexpr uint32_t TRDCMD_READ_DATA = 0x110;
constexpr uint32_t TRDCMD_SET_REG6_8 = 0x111;
constexpr uint32_t TRDCMD_GET_REG6_8 = 0x112;
constexpr uint32_t TRDCMD_WRITE_IND = 0x113;
constexpr uint32_t TRDCMD_READ_IND = 0x114;
constexpr uint32_t TRDCMD_MAIN_WRITE_IND = 0x115;
constexpr uint32_t TRDCMD_MAIN_READ_IND = 0x116;
constexpr uint32_t TRDCMD_UNIT_WRITE_IND = 0x118;
constexpr uint32_t TRDCMD_SET_THREAD_BUFS = 0x120;
constexpr uint32_t TRDCMD_THREAD_START = 0x121;
constexpr uint32_t TRDCMD_THREAD_STOP = 0x122;
constexpr uint32_t TRDCMD_THREAD_COUNTS = 0x123;
constexpr uint32_t TRDCMD_CTRL_BIT15 = 0x124;
constexpr uint32_t TRDCMD_MAIN_REG13_BIT0 = 0x140;
constexpr uint32_t TRDCMD_MAIN_REG13_BIT1 = 0x141;
constexpr uint32_t TRDCMD_MAIN_REG13_BIT4 = 0x142;
constexpr uint32_t TRDCMD_MAIN_REG13_BIT5 = 0x143;
constexpr uint32_t TRDCMD_MAIN_REG13_BIT12 = 0x144;
constexpr uint32_t TRDCMD_MAIN_REG13_BIT13 = 0x145;
constexpr uint32_t TRDCMD_MAIN_CTRL_BIT4 = 0x146;
constexpr uint32_t TRDCMD_MAIN_START = 0x147;
constexpr uint32_t TRDCMD_MAIN_STOP = 0x148;
constexpr uint32_t TRDCMD_MAIN_GET_STATUS = 0x149;
constexpr uint32_t TRDCMD_MAIN_FIFO_RESET = 0x14A;
constexpr uint32_t TRDCMD_MAIN_SET_CLOCK = 0x14B;
constexpr uint32_t TRDCMD_MAIN_CTRL_BIT13 = 0x14C;
constexpr uint32_t TRDCMD_MAIN_SET_REG5 = 0x14D;
constexpr uint32_t TRDCMD_MAIN_GET_RATE = 0x14E;
constexpr uint32_t TRDCMD_STREAM_ALLOC = 0x10001;
constexpr uint32_t TRDCMD_STREAM_FREE = 0x10002;
constexpr uint32_t TRDCMD_STREAM_START = 0x10003;
constexpr uint32_t TRDCMD_STREAM_STOP = 0x10004;
constexpr uint32_t TRDCMD_STREAM_STATE = 0x10005;
constexpr uint32_t TRDCMD_IRQ_ENABLE = 0x10006;
constexpr uint32_t TRDCMD_IRQ_DISABLE = 0x10007;
constexpr uint32_t TRDCMD_IRQ_WAIT = 0x10008;

// Identification record of TRDCMD_GET_INFO.
struct TrdInfo {
    int32_t trd;          // BoardSlot trd
    int32_t dir;          // BoardSlot dir
    int32_t reserved1;    // always -1
    int32_t reserved2;    // BoardSlot reserved
    int32_t fifoSize;     // BoardSlot fifoSize
    uint32_t fifoWidthReg;// unit's indirect 0x105, whole word
    int32_t reserved3;    // always 0
    uint32_t mainFlags;   // bit i: bit 12 of MAIN indirect 0x10 + i
    uint32_t pldVersion;  // MAIN indirect 0x10A
    uint32_t pldReg10B;   // MAIN indirect 0x10B
    uint32_t pldReg114;   // MAIN indirect 0x114
    uint32_t trdId;       // unit's indirect 0x100
    uint32_t trdReg101;   // unit's indirect 0x101
    uint32_t trdVersion;  // unit's indirect 0x102
};

// Record of TRDCMD_READ_DATA.
struct TrdReadData {
    void* buffer;   // destination, filled in 8-byte pieces
    uint32_t bytes; // in: bytes wanted; out: less 4 for every word not read
};
