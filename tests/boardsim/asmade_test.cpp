// The board refuses a call whose fixed argument is not what the program
// passes: -1, one line on stderr naming the call, the argument and what it
// should be, nothing done. The right call just before or after each wrong
// one is answered as always.
#include "simtest.h"

#include <functional>

namespace {

using namespace simtest;

// What each case gets: a board handle with "REG0", and a stream service of
// the input unit, captured and (for the n cases of its commands) allocated
// with library blocks.
struct Bench {
    // Open() has to run before a case uses d.board or d.reg; the test body does that, not the
    // constructor.
    Dev d;
    // Stays -1 until the test body captures "STREAM2".
    int32_t stream = -1;
    void* blocks[2] = {nullptr, nullptr};
    // Holds the address of blocks in this same Bench, so a copied Bench would still point into the
    // original. That is why cases take it by reference. The two user-block cases change kind, and
    // one of them the block count, before their call.
    VokStreamAlloc alloc{kVokDirIn, kVokKindLibraryBlocks, 2, 128, blocks, nullptr};
};

struct AsMadeCase {
    const char* name;
    // True only for cases that act on an allocated stream. The STREAM_ALLOC cases leave it false,
    // so that their wrong call is the first allocation the stream sees.
    bool libraryStream;                   // allocate the stream with library blocks first
    // Must make exactly one library call: the test expects the trace to grow by one entry. It may
    // change the Bench first, and returns what the call returned.
    std::function<int32_t(Bench&)> wrong; // the call with one argument changed
    // Compared with the whole of stderr, so the newline belongs to it and a second line would fail
    // the case.
    const char* line;                     // what stderr then says
};

std::vector<AsMadeCase> Cases()
{
    return {
        {"display_mode", false, [](Bench&) { return VOK_displayMode(1); },
         "boardsim: VOK_displayMode: mode is 1, should be 0\n"},
        {"init_first", false, [](Bench&) { return VOK_init(1, 0); },
         "boardsim: VOK_init: argument 1 is 1, should be 0\n"},
        {"init_second", false, [](Bench&) { return VOK_init(0, 1); },
         "boardsim: VOK_init: argument 2 is 1, should be 0\n"},
        {"lid_list_max", false,
         [](Bench&) {
             // The array has room for all 32 entries although 31 is passed, so max is the only
             // thing wrong with the call.
             int32_t list[32], count = 0;
             return VOK_lidList(list, 31, &count);
         },
         "boardsim: VOK_lidList: max is 31, should be 32\n"},
        {"open_second", false, [](Bench&) { return VOK_open(1, 0, 0); },
         "boardsim: VOK_open: argument 2 is 0, should be 1\n"},
        {"open_third", false, [](Bench&) { return VOK_open(1, 1, 1); },
         "boardsim: VOK_open: argument 3 is 1, should be 0\n"},
        {"pu_state_what", false,
         [](Bench& b) {
             int32_t state = 0;
             return VOK_puState(b.d.board, 255, &state);
         },
         "boardsim: VOK_puState: what is 255, should be 256\n"},
        {"service_list_n", false,
         [](Bench& b) {
             ServiceEntry list[32];
             int32_t count = 0;
             return VOK_serviceList(b.d.board, 0, list, 32, &count);
         },
         "boardsim: VOK_serviceList: n is 0, should be 1\n"},
        {"service_list_max", false,
         [](Bench& b) {
             ServiceEntry list[32];
             int32_t count = 0;
             // Here n is the right 1, so the message has to name max; the case above has it the
             // other way round.
             return VOK_serviceList(b.d.board, 1, list, 16, &count);
         },
         "boardsim: VOK_serviceList: max is 16, should be 32\n"},
        {"capture_reg_n", false,
         [](Bench& b) {
             // For "REG0" the right triple is n 0, word 1, t 10. This case and the next two each
             // change one of the three and keep the other two right.
             int32_t word = 1;
             return VOK_capture(b.d.board, 1, &word, "REG0", 10);
         },
         "boardsim: VOK_capture: n is 1, should be 0\n"},
        {"capture_reg_word", false,
         [](Bench& b) {
             int32_t word = 0;
             return VOK_capture(b.d.board, 0, &word, "REG0", 10);
         },
         "boardsim: VOK_capture: word is 0, should be 1\n"},
        {"capture_reg_t", false,
         [](Bench& b) {
             int32_t word = 1;
             return VOK_capture(b.d.board, 0, &word, "REG0", 0);
         },
         "boardsim: VOK_capture: t is 0, should be 10\n"},
        {"capture_stream_n", false,
         [](Bench& b) {
             // For "STREAM2" the right triple is n 1, word 0, t 0, the reverse of the "REG0" one
             // in n and word. What counts as wrong therefore depends on the name passed.
             int32_t word = 0;
             return VOK_capture(b.d.board, 0, &word, "STREAM2", 0);
         },
         "boardsim: VOK_capture: n is 0, should be 1\n"},
        {"capture_stream_word", false,
         [](Bench& b) {
             int32_t word = 1;
             return VOK_capture(b.d.board, 1, &word, "STREAM2", 0);
         },
         "boardsim: VOK_capture: word is 1, should be 0\n"},
        {"capture_stream_t", false,
         [](Bench& b) {
             int32_t word = 0;
             return VOK_capture(b.d.board, 1, &word, "STREAM2", 10);
         },
         "boardsim: VOK_capture: t is 10, should be 0\n"},
        {"register_n", false,
         [](Bench& b) {
             // The last member is the byte count, and 4 is right for a single register. The next
             // two cases get it wrong in both directions, 8 on a read and 0 on a write, with n
             // right.
             RegRequest q{kIn0, 0x100, 0, nullptr, 4};
             return VOK_ctrl(b.d.reg, 1, REG_READ_IND, &q);
         },
         "boardsim: VOK_ctrl REG_READ_IND: n is 1, should be 0\n"},
        {"register_bytes", false,
         [](Bench& b) {
             RegRequest q{kIn0, 0, 0, nullptr, 8};
             return VOK_ctrl(b.d.reg, 0, REG_READ_DIR, &q);
         },
         "boardsim: VOK_ctrl REG_READ_DIR: bytes is 8, should be 4\n"},
        {"register_write_bytes", false,
         [](Bench& b) {
             RegRequest q{kIn0, 0, 0x20, nullptr, 0};
             return VOK_ctrl(b.d.reg, 0, REG_WRITE_IND, &q);
         },
         "boardsim: VOK_ctrl REG_WRITE_IND: bytes is 0, should be 4\n"},
        {"irq_n", false,
         [](Bench& b) {
             VokIrqRequest q{kIn0, 0, 0, nullptr};
             return VOK_ctrl(b.d.reg, 1, REG_IRQ_DISABLE, &q);
         },
         "boardsim: VOK_ctrl REG_IRQ_DISABLE: n is 1, should be 0\n"},
        {"alloc_library_n", false,
         [](Bench& b) { return VOK_ctrl(b.stream, 0, STREAM_ALLOC, &b.alloc); },
         "boardsim: VOK_ctrl STREAM_ALLOC: n is 0, should be 1\n"},
        {"alloc_user_n", false,
         [](Bench& b) {
             // User blocks go with n 0 and a count of 1. The count is brought down from 2 here, so
             // that n is the only wrong argument left.
             b.alloc.kind = kVokKindUserBlocks;
             b.alloc.blocks = 1;
             return VOK_ctrl(b.stream, 1, STREAM_ALLOC, &b.alloc);
         },
         "boardsim: VOK_ctrl STREAM_ALLOC: n is 1, should be 0\n"},
        {"alloc_user_blocks", false,
         [](Bench& b) {
             // The count stays at the 2 set in Bench while n is the right 0, so the refusal has to
             // come from the count.
             b.alloc.kind = kVokKindUserBlocks;
             return VOK_ctrl(b.stream, 0, STREAM_ALLOC, &b.alloc);
         },
         "boardsim: VOK_ctrl STREAM_ALLOC: blocks is 2, should be 1\n"},
        {"start_n", true,
         [](Bench& b) {
             // A cyclic start goes with n 1; n 0 belongs to a start with 0 in this member, as the
             // last test of the file runs it.
             VokStreamStart cycle{1};
             return VOK_ctrl(b.stream, 0, STREAM_START, &cycle);
         },
         "boardsim: VOK_ctrl STREAM_START: n is 0, should be 1\n"},
        {"stop_n", true, [](Bench& b) { return VOK_ctrl(b.stream, 0, STREAM_STOP, nullptr); },
         "boardsim: VOK_ctrl STREAM_STOP: n is 0, should be 1\n"},
        {"state_worker_n", true,
         [](Bench& b) {
             // The last member is read on the way in and decides which n is right: 1 asks for n 1,
             // and 0, in the next case, asks for n 0.
             VokStreamState st{0, 0, 0, 0, 1};
             return VOK_ctrl(b.stream, 0, STREAM_STATE, &st);
         },
         "boardsim: VOK_ctrl STREAM_STATE: n is 0, should be 1\n"},
        {"state_n", true,
         [](Bench& b) {
             VokStreamState st{0, 0, 0, 0, 0};
             return VOK_ctrl(b.stream, 1, STREAM_STATE, &st);
         },
         "boardsim: VOK_ctrl STREAM_STATE: n is 1, should be 0\n"},
        {"state_in_word", true,
         [](Bench& b) {
             // 2 is neither of the two values in use. The message names the in-word and not n,
             // although n is 1 here and the value it asks for is 0.
             VokStreamState st{0, 0, 0, 0, 2};
             return VOK_ctrl(b.stream, 1, STREAM_STATE, &st);
         },
         "boardsim: VOK_ctrl STREAM_STATE: in-word is 2, should be 0\n"},
        {"free_n", true, [](Bench& b) { return VOK_ctrl(b.stream, 1, STREAM_FREE, nullptr); },
         "boardsim: VOK_ctrl STREAM_FREE: n is 1, should be 0\n"},
        {"wait_end_n", true,
         [](Bench& b) {
             VokStreamWait w{0};
             return VOK_ctrl(b.stream, 1, STREAM_WAIT_END, &w);
         },
         "boardsim: VOK_ctrl STREAM_WAIT_END: n is 1, should be 0\n"},
        {"set_source_n", true,
         [](Bench& b) {
             VokStreamSource src{kIn0};
             return VOK_ctrl(b.stream, 1, STREAM_SET_SOURCE, &src);
         },
         "boardsim: VOK_ctrl STREAM_SET_SOURCE: n is 1, should be 0\n"},
        {"release_n", false, [](Bench& b) { return VOK_release(b.stream, 1); },
         "boardsim: VOK_release: n is 1, should be 0\n"},
    };
}

class AsMade : public ::testing::TestWithParam<AsMadeCase> {};

// Brings up a board and a captured stream, notes the stream's state and the trace length, makes
// the one wrong call, then checks the result, the text on stderr, the trace entry and that right
// calls still work.
TEST_P(AsMade, WrongArgumentIsRefusedWithOneLine)
{
    const AsMadeCase& c = GetParam();
    // The simulator's state is global, so each case starts from a fresh board, and tracing is
    // turned on before the first call that is to be counted.
    sim::Reset();
    sim::TraceOn(true);
    Bench b;
    b.d.Open();
    int32_t word = 0;
    b.stream = VOK_capture(b.d.board, 1, &word, "STREAM2", 0);
    ASSERT_GT(b.stream, 0);
    if (c.libraryStream) {
        // Library blocks take n 1. This is the right form of the call that alloc_library_n makes
        // with n 0.
        ASSERT_EQ(VOK_ctrl(b.stream, 1, STREAM_ALLOC, &b.alloc), 0);
    }
    // A zeroed request has in-word 0, so n 0 is right here even for a stream of library blocks.
    VokStreamState before{};
    ASSERT_EQ(VOK_ctrl(b.stream, 0, STREAM_STATE, &before), 0);
    // Taken after all the set-up calls, so that the wrong call alone accounts for the one further
    // entry.
    const size_t calls = sim::Trace().size();

    ::testing::internal::CaptureStderr();
    // Only this call runs while stderr is captured, so whatever is captured comes from it.
    const int32_t result = c.wrong(b);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err, c.line);
    // The call is traced, as refused, and nothing changed on the board:
    // the stream is where it was and still answers the right calls.
    ASSERT_EQ(sim::Trace().size(), calls + 1);
    EXPECT_EQ(sim::Trace().back().result, -1);
    EXPECT_TRUE(sim::Trace().back().bad);
    VokStreamState after{};
    // Also shows that a refused STREAM_FREE or VOK_release left the stream in place: the handle
    // still answers.
    EXPECT_EQ(VOK_ctrl(b.stream, 0, STREAM_STATE, &after), 0);
    EXPECT_EQ(after.state, before.state);
    EXPECT_EQ(after.blocksDone, before.blocksDone);
    // The same request as in register_n, this time with n 0: refused there, answered here.
    RegRequest q{kIn0, 0x100, 0, nullptr, 4};
    EXPECT_EQ(VOK_ctrl(b.d.reg, 0, REG_READ_IND, &q), 0);
    EXPECT_EQ(q.val, 0x34u);
}

// CaseName turns each entry into a test name, so a new entry in Cases() needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Calls, AsMade, ::testing::ValuesIn(Cases()), CaseName<AsMadeCase>);

// The calls of the one-pass DMA path (n 0 throughout) and those of a
// stream of library blocks (n 1) are all answered, and stderr stays empty.
TEST(AsMadeCalls, BothStreamKindsAsTheProgramRunsThem)
{
    sim::Reset();
    Dev d;
    d.Open();
    int32_t word = 0;
    int32_t s = VOK_capture(d.board, 1, &word, "STREAM2", 0);
    ASSERT_GT(s, 0);
    ::testing::internal::CaptureStderr();
    // 32 words of 4 bytes are the 128 bytes the allocation below states; the two have to change
    // together.
    std::vector<uint32_t> buf(32);
    void* one[1] = {buf.data()};
    VokStreamAlloc user{kVokDirIn, kVokKindUserBlocks, 1, 128, one, nullptr};
    VokStreamSource src{kIn0};
    VokStreamStart once{0}, cycle{1};
    VokStreamState st{};
    VokStreamWait w{0};
    // The state may be asked for before anything is allocated.
    EXPECT_EQ(VOK_ctrl(s, 0, STREAM_STATE, &st), 0);
    EXPECT_EQ(VOK_ctrl(s, 0, STREAM_ALLOC, &user), 0);
    EXPECT_EQ(VOK_ctrl(s, 0, STREAM_SET_SOURCE, &src), 0);
    EXPECT_EQ(VOK_ctrl(s, 0, STREAM_START, &once), 0);
    // Only a refusal is ruled out. The input unit is never started and the timeout is 0, so the
    // wait need not end with a finished block.
    EXPECT_NE(VOK_ctrl(s, 0, STREAM_WAIT_END, &w), -1);
    EXPECT_EQ(VOK_ctrl(s, 0, STREAM_STOP, nullptr), 0);
    // The stream table may stop and start with n 1 whatever the stream.
    EXPECT_EQ(VOK_ctrl(s, 1, STREAM_STOP, nullptr), 0);
    // Frees the user block before the same handle is allocated again with library blocks.
    // STREAM_FREE takes n 0 for both kinds.
    EXPECT_EQ(VOK_ctrl(s, 0, STREAM_FREE, nullptr), 0);
    void* ring[16] = {};
    VokStreamAlloc lib{kVokDirIn, kVokKindLibraryBlocks, 16, 128, ring, nullptr};
    EXPECT_EQ(VOK_ctrl(s, 1, STREAM_ALLOC, &lib), 0);
    // The source is set with n 0 for library blocks too; allocating, starting and stopping are
    // what change to n 1.
    EXPECT_EQ(VOK_ctrl(s, 0, STREAM_SET_SOURCE, &src), 0);
    EXPECT_EQ(VOK_ctrl(s, 1, STREAM_START, &cycle), 0);
    VokStreamState polled{0, 0, 0, 0, 1};
    EXPECT_EQ(VOK_ctrl(s, 1, STREAM_STATE, &polled), 0);
    EXPECT_EQ(polled.state, kVokStreamRunning);
    EXPECT_EQ(VOK_ctrl(s, 1, STREAM_STOP, nullptr), 0);
    EXPECT_EQ(VOK_ctrl(s, 0, STREAM_FREE, nullptr), 0);
    EXPECT_EQ(VOK_release(s, 0), 0);
    // Read last, so the capture covers every stream call from the first state query to the
    // release.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
