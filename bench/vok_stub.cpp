// An empty stand-in of the board library, for measuring the stack alone.
//
// Same functions and signatures as board/vok.h. Every call answers at once
// without touching a board: a board handle, "programmable logic loaded",
// a capture of any service, and 0 from every command. So that the six
// devices can open and bind, an indirect read of a unit's type (0x100) or
// instance (0x107) answers from the default board's layout; every other
// read leaves the caller's preset value (0) alone.
#include "board/vok.h"

namespace {

constexpr uint32_t kRegType = 0x100;
constexpr uint32_t kRegInstance = 0x107;
constexpr uint32_t kUnits = 8;
constexpr int32_t kFirstService = 0x1000;

// Type and instance of TRD 0 to 7, as on the default board.
const uint32_t g_StubType[kUnits] = {
    0,    /* MAIN */
    0x34, /* input stream, channel 0 */
    0x35, /* output stream, channel 0 */
    0x2E, /* transceiver, channel 0 */
    0x34, /* input stream, channel 1 */
    0x35, /* output stream, channel 1 */
    0x2E, /* transceiver, channel 1 */
    3,    /* base PIO */
};
const uint32_t g_StubInstance[kUnits] = {0, 1, 1, 1, 2, 2, 2, 1};

int32_t g_NextBoard = 1;
int32_t g_NextService = kFirstService;

} // namespace

extern "C" {

VOK_API int32_t VOK_CALL VOK_displayMode(int32_t) { return 0; }

VOK_API int32_t VOK_CALL VOK_init(int32_t, int32_t) { return 0; }

VOK_API int32_t VOK_CALL VOK_lidList(int32_t* list, int32_t max, int32_t* count)
{
    if (list && max > 0)
        list[0] = 1;
    if (count)
        *count = 1;
    return 0;
}

VOK_API int32_t VOK_CALL VOK_getInfo(int32_t, void*) { return 0; }

VOK_API int32_t VOK_CALL VOK_open(int32_t, int32_t, int32_t) { return g_NextBoard++; }

VOK_API int32_t VOK_CALL VOK_puState(int32_t, int32_t, int32_t* state)
{
    if (state)
        *state = kVokPuLoaded;
    return 0;
}

VOK_API int32_t VOK_CALL VOK_serviceList(int32_t, int32_t, ServiceEntry*, int32_t, int32_t* count)
{
    if (count)
        *count = 0;
    return 0;
}

VOK_API int32_t VOK_CALL VOK_capture(int32_t, int32_t, int32_t* word, const char*, int32_t)
{
    if (word)
        *word = 0;
    return g_NextService++;
}

VOK_API int32_t VOK_CALL VOK_ctrl(int32_t, int32_t, uint32_t code, void* record)
{
    if (code == REG_READ_IND) {
        RegRequest* r = static_cast<RegRequest*>(record);
        if (r->trd < kUnits && r->reg == kRegType)
            r->val = g_StubType[r->trd];
        else if (r->trd < kUnits && r->reg == kRegInstance)
            r->val = g_StubInstance[r->trd];
    }
    return 0;
}

VOK_API int32_t VOK_CALL VOK_release(int32_t, int32_t) { return 0; }

VOK_API int32_t VOK_CALL VOK_close(int32_t) { return 0; }

} // extern "C"
