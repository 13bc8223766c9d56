// The two command tables that every driver shares. A driver searches the
// stream table before the common one; the stream table repeats fourteen rows
// of the common table with the very same handlers, so a code gives the same
// result whichever table finds it.
#include "board/board.h"
#include "trd/trd.h"

// Ended by its zero row.
const TrdCmdRow g_TrdCommonCmds[kTrdCommonRows + 1] = {
    {TRDCMD_GET_INFO, TRD_getInfo},                 /* 0x100 */
    {TRDCMD_CTRL_BIT4, TRD_ctrlBit4},               /* 0x101 */
    {TRDCMD_START, TRD_start},                      /* 0x102 */
    {TRDCMD_STOP, TRD_stop},                        /* 0x103 */
    {TRDCMD_GET_STATUS, TRD_getStatus},             /* 0x104 */
    {TRDCMD_FIFO_RESET, TRD_fifoReset},             /* 0x105 */
    {TRDCMD_SET_CLOCK, TRD_setClock},               /* 0x106 */
    {TRDCMD_CTRL_BIT13, TRD_ctrlBit13},             /* 0x108 */
    {TRDCMD_SET_REG5, TRD_setReg5},                 /* 0x109 */
    {TRDCMD_MAIN_WRITE_REG14, TRD_mainWriteReg14},  /* 0x10A */
    {TRDCMD_GET_RATE, TRD_getRate},                 /* 0x10B */
    {TRDCMD_CLOCK_TABLE, TRD_clockTable},           /* 0x10C */
    {TRDCMD_SWAP_REG9, TRD_swapReg9},               /* 0x10D */
    {TRDCMD_SET_REG200, TRD_setReg200},             /* 0x10F */
    {TRDCMD_READ_DATA, TRD_readData},               /* 0x110 */
    {TRDCMD_SET_REG6_8, TRD_setReg6_8},             /* 0x111 */
    {TRDCMD_GET_REG6_8, TRD_getReg6_8},             /* 0x112 */
    {TRDCMD_WRITE_IND, TRD_writeIndCmd},            /* 0x113 */
    {TRDCMD_READ_IND, TRD_readIndCmd},              /* 0x114 */
    {TRDCMD_MAIN_WRITE_IND, TRD_mainWriteIndCmd},   /* 0x115 */
    {TRDCMD_MAIN_READ_IND, TRD_mainReadIndCmd},     /* 0x116 */
    {TRDCMD_UNIT_WRITE_IND, TRD_unitWriteInd},      /* 0x118 */
    {TRDCMD_CTRL_BIT15, TRD_ctrlBit15},             /* 0x124 */
    {TRDCMD_MAIN_REG13_BIT0, TRD_mainReg13Bit0},    /* 0x140 */
    {TRDCMD_MAIN_REG13_BIT1, TRD_mainReg13Bit1},    /* 0x141 */
    {TRDCMD_MAIN_REG13_BIT4, TRD_mainReg13Bit4},    /* 0x142 */
    {TRDCMD_MAIN_REG13_BIT5, TRD_mainReg13Bit5},    /* 0x143 */
    {TRDCMD_MAIN_REG13_BIT12, TRD_mainReg13Bit12},  /* 0x144 */
    {TRDCMD_MAIN_REG13_BIT13, TRD_mainReg13Bit13},  /* 0x145 */
    {TRDCMD_MAIN_CTRL_BIT4, TRD_mainCtrlBit4},      /* 0x146 */
    {TRDCMD_MAIN_START, TRD_mainStart},             /* 0x147 */
    {TRDCMD_MAIN_STOP, TRD_mainStop},               /* 0x148 */
    {TRDCMD_MAIN_GET_STATUS, TRD_mainGetStatus},    /* 0x149 */
    {TRDCMD_MAIN_FIFO_RESET, TRD_mainFifoReset},    /* 0x14A */
    {TRDCMD_MAIN_SET_CLOCK, TRD_mainSetClock},      /* 0x14B */
    {TRDCMD_MAIN_CTRL_BIT13, TRD_mainCtrlBit13},    /* 0x14C */
    {TRDCMD_MAIN_SET_REG5, TRD_mainSetReg5},        /* 0x14D */
    {TRDCMD_MAIN_GET_RATE, TRD_mainGetRate},        /* 0x14E */
    {0, nullptr},                                   /* end */
};

// Ended by its zero row. The rows after the shared ones belong to the
// board layer's stream, interrupt and worker paths, and to the binding.
const TrdCmdRow g_TrdStreamCmds[kTrdStreamRows + 1] = {
    {TRDCMD_GET_INFO, TRD_getInfo},                 /* 0x100 */
    {TRDCMD_CTRL_BIT4, TRD_ctrlBit4},               /* 0x101 */
    {TRDCMD_START, TRD_start},                      /* 0x102 */
    {TRDCMD_STOP, TRD_stop},                        /* 0x103 */
    {TRDCMD_GET_STATUS, TRD_getStatus},             /* 0x104 */
    {TRDCMD_FIFO_RESET, TRD_fifoReset},             /* 0x105 */
    {TRDCMD_SET_CLOCK, TRD_setClock},               /* 0x106 */
    {TRDCMD_CTRL_BIT13, TRD_ctrlBit13},             /* 0x108 */
    {TRDCMD_SET_REG5, TRD_setReg5},                 /* 0x109 */
    {TRDCMD_MAIN_WRITE_REG14, TRD_mainWriteReg14},  /* 0x10A */
    {TRDCMD_GET_RATE, TRD_getRate},                 /* 0x10B */
    {TRDCMD_CLOCK_TABLE, TRD_clockTable},           /* 0x10C */
    {TRDCMD_SET_REG200, TRD_setReg200},             /* 0x10F */
    {TRDCMD_READ_DATA, TRD_readData},               /* 0x110 */
    {TRDCMD_STREAM_QUERY, BoardStreamQuery},        /* 0x10E */
    {TRDCMD_SET_THREAD_BUFS, BoardSetThreadBufs},   /* 0x120 */
    {TRDCMD_THREAD_START, BoardThreadStart},        /* 0x121 */
    {TRDCMD_THREAD_STOP, BoardThreadStop},          /* 0x122 */
    {TRDCMD_THREAD_COUNTS, BoardThreadCounts},      /* 0x123 */
    {TRDCMD_ATTACH, TRD_attach},                    /* 2 */
    {TRDCMD_STREAM_ALLOC, BoardStreamAlloc},        /* 0x10001 */
    {TRDCMD_STREAM_FREE, BoardStreamFree},          /* 0x10002 */
    {TRDCMD_STREAM_START, BoardStreamStart},        /* 0x10003 */
    {TRDCMD_STREAM_STOP, BoardStreamStop},          /* 0x10004 */
    {TRDCMD_STREAM_STATE, BoardStreamState},        /* 0x10005 */
    {TRDCMD_IRQ_ENABLE, BoardIrqEnable},            /* 0x10006 */
    {TRDCMD_IRQ_DISABLE, BoardIrqDisable},          /* 0x10007 */
    {TRDCMD_IRQ_WAIT, BoardIrqWait},                /* 0x10008 */
    {0, nullptr},                                   /* end */
};

const TrdCmdRow* TRD_findCmd(const TrdCmdRow* table, uint32_t code)
{
    for (const TrdCmdRow* row = table; row->handler != nullptr; ++row) {
        if (row->code == code)
            return row;
    }
    return nullptr;
}
