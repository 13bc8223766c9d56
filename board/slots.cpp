// The board slot table: one record per opened board and the unit a device
// is bound to. Each device opens the board for itself, with its own board
// handle and its own capture of "REG0".
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "board/vok.h"
#if defined(_WIN32) && defined(__i386__)
#include "platform/callwords.h"
#endif

BoardSlot g_BoardSlots[kBoardSlots];
int32_t g_BoardFirstUse = 1;

namespace {

constexpr int32_t kDefaultLid = 1;
constexpr int32_t kMaxLids = 32;
constexpr int32_t kModeThreadAlias = 4; // an older name of XFER_THREAD
constexpr const char* kRegService = "REG0";
constexpr int32_t kRegCaptureWord = 1;
constexpr int32_t kRegCaptureWait = 10;

// The mode as the record stores it, or -1 when BoardOpen refuses it.
int32_t StoredMode(int32_t mode)
{
    switch (static_cast<uint32_t>(mode)) {
    case XFER_DMA:
    case XFER_REGFIFO:
    case XFER_THREAD:
    case XFER_NONE:
        return mode;
    case kModeThreadAlias:
        return XFER_THREAD;
    default:
        return -1;
    }
}

// VOK_displayMode(0), the program's first library call, made so that it
// shows the library's calling convention: false when the library removed
// its argument from the stack itself (__stdcall), where the program calls
// __cdecl and would crash at a later call. Only the 32-bit Windows target
// has the two conventions; elsewhere the call is a plain one.
bool DisplayModeFits()
{
#if defined(_WIN32) && defined(__i386__)
    const uint32_t mode = 0;
    int32_t removed = 0;
    PlatCallWords(reinterpret_cast<PlatAnyFn>(&VOK_displayMode), &mode, 1, &removed);
    return removed == 0;
#else
    VOK_displayMode(0);
    return true;
#endif
}

// The board number of a board's information record.
uint32_t InfoBoardNumber(int32_t lid)
{
    alignas(4) unsigned char info[kVokInfoBytes] = {};
    VOK_getInfo(lid, info);
    uint32_t number = 0;
    std::memcpy(&number, info + kVokInfoBoardNumberOffset, sizeof number);
    return number;
}

// Chooses the LID to open for this selector; false when the boards had to
// be listed and none is.
bool ChooseLid(const BoardSelector* sel, int32_t* lid)
{
    *lid = kDefaultLid;
    if (sel == nullptr)
        return true;
    if (sel->lid != 0 && sel->boardNumber == 0) {
        *lid = sel->lid;
        return true;
    }

    int32_t list[kMaxLids] = {};
    int32_t count = 0;
    VOK_lidList(list, kMaxLids, &count);
    if (count <= 0)
        return false;
    if (count > kMaxLids)
        count = kMaxLids;
    if (sel->boardNumber == 0) {
        *lid = list[0];
        return true;
    }

    for (int32_t i = 0; i < count; ++i) {
        if (InfoBoardNumber(list[i]) == sel->boardNumber) {
            *lid = list[i];
            break;
        }
    }
    if (sel->lid != 0)
        *lid = sel->lid;
    return true;
}

} // namespace

// Opens the board for one device and takes the lowest free record for it.
// Returns the record's index or DEVERR_PARAM, DEVERR_FAIL, DEVERR_NOSLOT.
// DEVERR_CONVENTION when the first library call shows that the library
// removes its own arguments (it is built __stdcall).
int32_t BoardOpen(const BoardSelector* selector, int32_t mode)
{
    int32_t stored = StoredMode(mode);
    if (stored < 0)
        return DEVERR_PARAM;

    if (g_BoardFirstUse) {
        if (!DisplayModeFits())
            return DEVERR_CONVENTION;
        VOK_init(0, 0);
        std::memset(static_cast<void*>(g_BoardSlots), 0, sizeof g_BoardSlots);
        g_BoardFirstUse = 0;
    }

    int32_t lid = kDefaultLid;
    if (!ChooseLid(selector, &lid))
        return DEVERR_FAIL;

    int32_t board = VOK_open(lid, 1, 0);
    if (board < 0)
        return DEVERR_FAIL;

    // From here a failure closes the board again, at close_board.
    int32_t status = DEVERR_FAIL;
    int32_t state = 0;
    int32_t word = kRegCaptureWord;
    int32_t reg = 0;
    int32_t index = 0;
    BoardSlot* s = nullptr;

    VOK_puState(board, kVokPuLogic, &state);
    if (state != kVokPuLoaded)
        goto close_board;

    reg = VOK_capture(board, 0, &word, kRegService, kRegCaptureWait);
    if (reg < 0)
        goto close_board;

    while (index < kBoardSlots && g_BoardSlots[index].inUse)
        ++index;
    if (index == kBoardSlots) {
        status = DEVERR_NOSLOT;
        goto close_board;
    }

    s = &g_BoardSlots[index];
    s->inUse = 1;
    s->xferMode = stored;
    s->hBoard = board;
    s->hReg = reg;
    PlatLockInit(&s->lock);
    return index;

close_board:
    VOK_close(board);
    return status;
}

// Releases the record's stream service, closes its board and frees it. A
// worker still running on the record is stopped first, so that it never
// polls a released stream.
int32_t BoardClose(int32_t index)
{
    BoardSlot* s = &g_BoardSlots[index];
    if (s->hThread != nullptr)
        BoardThreadStop(index, nullptr);

    int32_t h = BoardStreamHandle(*s);
    if (h > 0) {
        VOK_ctrl(h, 0, STREAM_FREE, nullptr);
        VOK_release(h, 0);
        std::atomic_ref<int32_t>(s->hStream).exchange(0);
    }
    // The block address array of a stream left allocated goes with the
    // record; nothing else owns it once the record is free.
    PlatLockEnter(&s->lock);
    void** blocks = s->blockArray;
    s->blockArray = nullptr;
    s->streamInfo = nullptr;
    s->ringBlocks = 0;
    PlatLockLeave(&s->lock);
    std::free(blocks);
    VOK_close(s->hBoard);
    s->inUse = 0;
    PlatLockDelete(&s->lock);
    return 0;
}
