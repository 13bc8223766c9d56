// The thread-buffered mode driven for the golden recordings
// (tests/e2e/golden.py): an output unit's ring of library blocks, the two
// user buffers, a post, the worker's blocks and the take, then the stop.
// The worker's routine runs on this thread, so that its polls come in one
// order and number (the last one is answered "ended" by the board's fault
// countdown) and the recording is the same in every run; the post and the
// take are the caller's, as with a worker thread. Run in a folder whose
// boardsim.ini records the calls (trace=). Prints what it saw; exit status
// 0, or 1 when the hand-off went otherwise than the mode says.
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "board/vok.h"
#include "boardsim/sim.h"
#include "trd/trd.h"

namespace {

constexpr int kTrdOut0 = 2; // channel 0's output stream unit
constexpr int32_t kBuf = 64;
constexpr int kPolls = 20;  // worker polls answered by the board

uint8_t g_Buf[3][kBuf];

} // namespace

int main()
{
    int32_t out = BoardOpen(nullptr, XFER_THREAD);
    if (out < 0) {
        std::printf("golden_thread: BoardOpen answered %d\n", out);
        return 1;
    }
    int32_t bind[2] = {kTrdOut0, kDirOut};
    TRD_attach(out, bind);
    for (int k = 0; k < 3; k++)
        std::memset(g_Buf[k], 0x11 * (k + 1), kBuf);
    ThreadBufsArgs bufs = {g_Buf[0], g_Buf[1], kBuf};
    BoardSetThreadBufs(out, &bufs);
    StreamAllocArgs ring = {nullptr, kWorkerRing, kBuf};
    int32_t alloc = BoardStreamAlloc(out, &ring);
    uint32_t cycle = 1;
    int32_t start = BoardStreamStart(out, &cycle);

    void* word = g_Buf[2];
    int32_t post = BoardWrite(out, &word, kBuf, 0);
    sim::Fault ended;
    ended.fn = sim::Fn::Ctrl;
    ended.code = STREAM_STATE;
    ended.skip = kPolls;
    ended.times = 1;
    ended.setState = true;
    ended.state = kVokStreamEnded;
    sim::InjectFault(ended);
    StreamWorker(&g_BoardSlots[out]);
    int32_t take = BoardWrite(out, &word, kBuf, 1);
    uint32_t counts[4] = {};
    BoardThreadCounts(out, counts);
    int32_t stop = BoardThreadStop(out, nullptr);
    BoardClose(out);

    std::printf("alloc %d start %d post %d take %d (buffer %d) blocks %u misses %u stop %d\n", alloc, start,
                post, take, word == g_Buf[0] ? 0 : word == g_Buf[1] ? 1 : word == g_Buf[2] ? 2 : -1,
                counts[0], counts[1], stop);
    bool ok = alloc == 0 && start == 0 && post == 0 && take == kBuf && word == g_Buf[0] &&
              counts[0] == kPolls && counts[1] == kPolls - 1 && stop == 0;
    return ok ? 0 : 1;
}
