// Fuzz target of the recording reader and the replay board: every input is
// a recording, replayed by a scripted caller that makes the calls the
// recording holds (with its own records, of bounded sizes), then a few
// calls past its end. The answers the recording gives (counts, rows,
// values read, status words, input blocks of any index and length) go
// into the caller's records: the sanitizers see every write the replay
// makes there.
#include "board/vok.h"
#include "boardsim/sim.h"
#include "recording/recfile.h"
#include "scratch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the caller keeps for a stream while the library may use it.
struct Stream {
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<void*> array;
};

uint32_t At(const std::vector<uint32_t>& w, size_t i, uint32_t dflt = 0)
{
    return i < w.size() ? w[i] : dflt;
}

void Call(const sim::rec::Line& l, std::map<int32_t, Stream>* streams)
{
    switch (l.fn) {
    case sim::Fn::DisplayMode:
        VOK_displayMode(static_cast<int32_t>(At(l.in, 0)));
        return;
    case sim::Fn::Init:
        VOK_init(static_cast<int32_t>(At(l.in, 0)), static_cast<int32_t>(At(l.in, 1)));
        return;
    case sim::Fn::LidList: {
        const int32_t max = static_cast<int32_t>(std::min<uint32_t>(At(l.in, 0), 64));
        std::vector<int32_t> list(static_cast<size_t>(max) + 1);
        int32_t count = 0;
        VOK_lidList(list.data(), max, &count);
        return;
    }
    case sim::Fn::GetInfo: {
        std::vector<uint32_t> info(kVokInfoBytes / 4);
        VOK_getInfo(l.h, info.data());
        return;
    }
    case sim::Fn::Open:
        VOK_open(l.h, static_cast<int32_t>(At(l.in, 0)), static_cast<int32_t>(At(l.in, 1)));
        return;
    case sim::Fn::PuState: {
        int32_t state = 0;
        VOK_puState(l.h, static_cast<int32_t>(At(l.in, 0)), &state);
        return;
    }
    case sim::Fn::ServiceList: {
        const int32_t max = static_cast<int32_t>(std::min<uint32_t>(At(l.in, 0), 64));
        std::vector<ServiceEntry> rows(static_cast<size_t>(max) + 1);
        int32_t count = 0;
        VOK_serviceList(l.h, l.n, rows.data(), max, &count);
        return;
    }
    case sim::Fn::Capture: {
        int32_t word = 0;
        VOK_capture(l.h, l.n, &word, l.name.c_str(), static_cast<int32_t>(At(l.in, 0)));
        return;
    }
    case sim::Fn::Release:
        VOK_release(l.h, l.n);
        return;
    case sim::Fn::Close:
        VOK_close(l.h);
        return;
    case sim::Fn::Ctrl:
        break;
    }
    const uint32_t code = l.code;
    if (code >= REG_READ_DIR && code <= REG_WRITE_IND) {
        const uint32_t bytes = std::min<uint32_t>(At(l.in, 0, 4), 1u << 16) & ~3u;
        std::vector<uint32_t> buf(bytes / 4 + 1);
        for (size_t i = 0; i < l.wr.size() && i < buf.size(); i++)
            buf[i] = l.wr[i];
        RegRequest r{static_cast<uint32_t>(l.trd), l.reg, At(l.wr, 0), buf.data(), bytes};
        VOK_ctrl(l.h, l.n, code, &r);
    } else if (code == REG_IRQ_ENABLE || code == REG_IRQ_DISABLE) {
        VokIrqRequest q{static_cast<uint32_t>(l.trd), At(l.in, 0), At(l.in, 1), nullptr};
        VOK_ctrl(l.h, l.n, code, &q);
    } else if (code == STREAM_ALLOC) {
        Stream& s = (*streams)[l.h];
        const uint32_t blocks = std::min<uint32_t>(At(l.in, 2, 1), 16);
        const uint32_t bytes = std::min<uint32_t>(At(l.in, 3, 128), 4096);
        const uint32_t kind = At(l.in, 1);
        s.blocks.assign(blocks, std::vector<uint8_t>(bytes));
        s.array.assign(blocks, nullptr);
        if (kind == kVokKindUserBlocks)
            for (uint32_t i = 0; i < blocks; i++)
                s.array[i] = s.blocks[i].data();
        VokStreamAlloc a{At(l.in, 0), kind, blocks, bytes, s.array.data(), nullptr};
        VOK_ctrl(l.h, l.n, code, &a);
        if (a.status) { // the four status words handed back can be read
            volatile uint32_t last = a.status[3];
            (void)last;
        }
    } else if (code == STREAM_START) {
        VokStreamStart st{At(l.in, 0)};
        VOK_ctrl(l.h, l.n, code, &st);
    } else if (code == STREAM_STATE) {
        VokStreamState st{0, 0, 0, 0, At(l.in, 0)};
        VOK_ctrl(l.h, l.n, code, &st);
    } else if (code == STREAM_WAIT_END) {
        VokStreamWait w{static_cast<int32_t>(At(l.in, 0))};
        VOK_ctrl(l.h, l.n, code, &w);
    } else if (code == STREAM_SET_SOURCE) {
        VokStreamSource src{static_cast<uint32_t>(l.trd)};
        VOK_ctrl(l.h, l.n, code, &src);
    } else {
        VOK_ctrl(l.h, l.n, code, nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = FuzzScratchFile("qv-fuzz-replay");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    // The calls to make: the recording's own, as far as it reads.
    std::vector<sim::rec::Line> calls;
    {
        sim::rec::FileReader r;
        std::string why;
        if (!r.Open(path.c_str(), &why))
            return 0;
        while (calls.size() < 20000 && r.Next() == 1)
            calls.push_back(r.Current());
    }
    if (calls.empty())
        return 0;
    std::map<int32_t, Stream> streams;
    sim::BoardDesc desc;
    desc.replay = path;
    sim::Reset(desc);
    for (const sim::rec::Line& l : calls)
        Call(l, &streams);
    // Past the end: nothing arrives.
    for (const sim::rec::Line& l : calls) {
        Call(l, &streams);
        if (&l - calls.data() > 64)
            break;
    }
    sim::Reset(); // forgets the streams before their blocks go
    return 0;
}
