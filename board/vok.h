// The vendor board library, declared as this program calls it.
//
// The program reaches the board only through these functions. On the
// bench they come from the vendor's VOK.DLL; everywhere else the simulated
// board (boardsim/) implements them behind exactly this interface.
//
// ABI, written once here so that it is easy to match to the vendor's DLL:
//  - C linkage, calling convention VOK_CALL (cdecl), names undecorated;
//  - every argument and result is a 32-bit word, except the addresses,
//    which are pointers (32 bits on the 32-bit target, so the records keep
//    the target's layout there and stay correct on a 64-bit host);
//  - records are packed at the natural alignment of 32-bit words.
#pragma once

#include <cstdint>

#if defined(_WIN32) && defined(VOK_TEST_STDCALL)
#define VOK_CALL __stdcall // test builds of the simulated board only
#elif defined(_WIN32)
#define VOK_CALL __cdecl
#endif
#if defined(_WIN32)
#if defined(VOK_BUILDING_DLL)
#define VOK_API __declspec(dllexport)
#elif defined(VOK_STATIC)
#define VOK_API
#else
#define VOK_API __declspec(dllimport)
#endif
#else
#define VOK_CALL
#define VOK_API
#endif

// Register service codes, used with the captured "REG0" service and n 0.
constexpr uint32_t REG_READ_DIR = 0x900;        // direct register reg into val
constexpr uint32_t REG_READ_DIR_BLOCK = 0x901;  // bytes bytes of direct reg into buf
constexpr uint32_t REG_READ_IND = 0x902;        // indirect register reg into val
constexpr uint32_t REG_WRITE_DIR = 0x906;       // val into direct register reg
constexpr uint32_t REG_WRITE_DIR_BLOCK = 0x907; // bytes bytes of buf into direct reg
constexpr uint32_t REG_WRITE_IND = 0x908;       // val into indirect register reg
constexpr uint32_t REG_IRQ_ENABLE = 0x90A;      // VokIrqRequest; result > 0: attached
constexpr uint32_t REG_IRQ_DISABLE = 0x90B;     // VokIrqRequest (trd only)

// Stream service codes, used with a captured stream service.
constexpr uint32_t STREAM_ALLOC = 0xE00;      // VokStreamAlloc
constexpr uint32_t STREAM_FREE = 0xE02;       // no record
constexpr uint32_t STREAM_START = 0xE03;      // VokStreamStart
constexpr uint32_t STREAM_STOP = 0xE04;       // no record
constexpr uint32_t STREAM_STATE = 0xE05;      // VokStreamState
constexpr uint32_t STREAM_WAIT_END = 0xE09;   // VokStreamWait
constexpr uint32_t STREAM_SET_SOURCE = 0xE0B; // VokStreamSource

// A single transfer treats a result with any of these bits set as failure.
constexpr uint32_t kVokFailMask = 0xFFF8FFFF;

// Stream states reported in word 4 of STREAM_STATE.
constexpr uint32_t kVokStreamRunning = 1;
constexpr uint32_t kVokStreamEnded = 2;

// Stream directions and kinds of STREAM_ALLOC.
constexpr uint32_t kVokDirIn = 1;
constexpr uint32_t kVokDirOut = 2;
constexpr uint32_t kVokKindLibraryBlocks = 0; // the library fills the block array
constexpr uint32_t kVokKindUserBlocks = 2;    // the array holds the caller's buffers

// Service attribute bits of a ServiceEntry.
constexpr uint32_t kVokAttrStream = 0x100;
constexpr uint32_t kVokAttrInput = 0x4;
constexpr uint32_t kVokAttrOutput = 0x8;

// Board information record of VOK_getInfo.
constexpr int kVokInfoBytes = 284;
constexpr int kVokInfoBoardNumberOffset = 140; // 32-bit word: the board number

// VOK_puState: what 256 asks, and the answer "programmable logic loaded".
constexpr int32_t kVokPuLogic = 256;
constexpr int32_t kVokPuLoaded = 1;

// Register access record.
struct RegRequest {
    uint32_t trd;   // unit number, 0 (MAIN) to 15
    uint32_t reg;   // register number
    uint32_t val;   // value in or out
    void* buf;      // block commands: source or destination
    uint32_t bytes; // 4 for one register, the length for a block
};

// One row of VOK_serviceList.
struct ServiceEntry {
    char name[16];      // zero-ended
    uint32_t attributes;
};

// REG_IRQ_ENABLE / REG_IRQ_DISABLE: the unit's interrupt signals event.
struct VokIrqRequest {
    uint32_t trd;
    uint32_t param1; // handed to the library unchanged
    uint32_t param2; // handed to the library unchanged
    void* event;     // an event of platform/event.h (a Win32 event on Windows)
};

struct VokStreamAlloc {
    uint32_t dir;         // kVokDirIn or kVokDirOut
    uint32_t kind;        // kVokKindLibraryBlocks or kVokKindUserBlocks
    uint32_t blocks;      // number of blocks
    uint32_t blockBytes;  // bytes per block
    void** blockArray;    // block addresses (filled by the library for kind 0)
    uint32_t* status;     // out: the stream's four status words
};

struct VokStreamStart {
    uint32_t cycle; // 1: cycle over the blocks until stopped; 0: one pass
};

struct VokStreamState {
    uint32_t word1;      // library's own
    uint32_t blocksDone; // out: blocks completed since the start
    uint32_t word3;      // library's own
    uint32_t state;      // out: kVokStreamRunning or kVokStreamEnded
    uint32_t worker;     // in: 1 when polled by a worker thread, else 0
};

struct VokStreamWait {
    int32_t timeoutMs; // -1: no limit
};

struct VokStreamSource {
    uint32_t trd;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(RegRequest) == 20, "32-bit record layout");
static_assert(sizeof(VokStreamAlloc) == 24, "32-bit record layout");
static_assert(sizeof(VokIrqRequest) == 16, "32-bit record layout");
#endif
static_assert(sizeof(ServiceEntry) == 20, "service row layout");

extern "C" {
VOK_API int32_t VOK_CALL VOK_displayMode(int32_t mode);
VOK_API int32_t VOK_CALL VOK_init(int32_t a, int32_t b);
VOK_API int32_t VOK_CALL VOK_lidList(int32_t* list, int32_t max, int32_t* count);
VOK_API int32_t VOK_CALL VOK_getInfo(int32_t lid, void* info);
VOK_API int32_t VOK_CALL VOK_open(int32_t lid, int32_t a, int32_t b);
VOK_API int32_t VOK_CALL VOK_puState(int32_t board, int32_t what, int32_t* state);
VOK_API int32_t VOK_CALL VOK_serviceList(int32_t board, int32_t n, ServiceEntry* list,
                                         int32_t max, int32_t* count);
VOK_API int32_t VOK_CALL VOK_capture(int32_t board, int32_t n, int32_t* word,
                                     const char* name, int32_t t);
VOK_API int32_t VOK_CALL VOK_ctrl(int32_t service, int32_t n, uint32_t code, void* record);
VOK_API int32_t VOK_CALL VOK_release(int32_t service, int32_t n);
VOK_API int32_t VOK_CALL VOK_close(int32_t board);
}
