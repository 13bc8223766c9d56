// Many exchanges with a running worker: every buffer handed out is one the
// worker has just taken out of rotation, never the one just posted, never
// one the caller already holds, and every post is taken exactly once.
// The tsan build runs this under ThreadSanitizer, which also sees the
// caller's reads of each received buffer against the worker's writes.
#include <algorithm>
#include <cstring>
#include <thread>

#include "board/vok.h"
#include "boardsim/sim.h"
#include "fixture.h"
#include "platform/clock.h"
#include "trd/trd.h"

namespace {

class XferStress : public XferTest {};

constexpr int32_t kBuf = 64;
constexpr int kExchanges = 100000;

// One post-and-take. The board layer gives a post up after a second of the
// host's time, and a busy machine can keep the worker off the processor
// that long: a post given up while the worker processed no block past it
// is late, not lost, and is made again (counted in *late), up to the hang
// detector kHostHangNs. A post given up while the worker went on past it
// (two blocks or more that counted a miss: one may be under way as it is
// posted) was lost, and is a failure. The counts are read under the slot's
// lock, as TRDCMD_THREAD_COUNTS reads them.
int32_t PostAndTake(int32_t in, void** word, int* late)
{
    const uint64_t since = PlatClockNs();
    for (;;) {
        uint32_t before[4];
        uint32_t after[4];
        BoardThreadCounts(in, before);
        const int32_t r = BoardRead(in, word, kBuf, -1);
        if (r != DEVERR_TIMEOUT || PlatClockNs() - since >= kHostHangNs)
            return r;
        BoardThreadCounts(in, after);
        if (after[1] - before[1] > 1) {
            ADD_FAILURE() << "a post waited while " << after[1] - before[1] << " blocks counted a miss";
            return r;
        }
        ++*late;
    }
}

TEST_F(XferStress, HundredThousandExchangesLoseNoBufferAndHandNoneOutTwice)
{
    int32_t far = FarEndSends(kBuf);

    static uint8_t pool[3][kBuf];
    std::memset(pool, 0, sizeof pool);
    int32_t in = Open(kTrdIn0, kDirIn, XFER_THREAD);
    ThreadBufsArgs b = {pool[0], pool[1], kBuf};
    ASSERT_EQ(BoardSetThreadBufs(in, &b), 0);
    ASSERT_EQ(BoardThreadStart(in, nullptr), 0);

    void* rotation[2] = {pool[0], pool[1]};
    void* held = pool[2];
    uint64_t sum = 0;
    int failures = 0;
    int late = 0;
    for (int n = 0; n < kExchanges && failures < 10; n++) {
        void* word = held;
        int32_t r = PostAndTake(in, &word, &late);
        if (r != kBuf) {
            ADD_FAILURE() << "exchange " << n << " returned " << r;
            failures++;
            break;
        }
        void** slot = std::find(rotation, rotation + 2, word);
        if (slot == rotation + 2) {
            ADD_FAILURE() << "exchange " << n << " handed out a buffer not in rotation";
            failures++;
            continue;
        }
        *slot = held; // the posted buffer took the received one's place
        held = word;
        for (int i = 0; i < kBuf; i++)
            sum += static_cast<uint8_t*>(held)[i];
    }
    // The far end never stops, so the DMA keeps writing the ring.
    EXPECT_TRUE(EndWorker());
    ASSERT_EQ(BoardThreadStop(in, nullptr), 0);
    EXPECT_EQ(failures, 0);
    EXPECT_GT(sum, 0u); // the buffers carried the far end's words
    RecordProperty("late_posts", late);

    BoardSlot& s = g_BoardSlots[in];
    EXPECT_TRUE((s.userBuf[0] == rotation[0] && s.userBuf[1] == rotation[1]) ||
                (s.userBuf[0] == rotation[1] && s.userBuf[1] == rotation[0]));
    EXPECT_NE(s.userBuf[0], s.userBuf[1]);
    EXPECT_EQ(s.pendingBuf, nullptr);
    // Every block either took a post or counted a miss.
    EXPECT_EQ(s.blockCount - static_cast<uint32_t>(s.missCount), static_cast<uint32_t>(kExchanges));
    BoardStreamStop(far, nullptr);
}

} // namespace
