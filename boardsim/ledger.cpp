// The board's ledger of what crossed the fibre, and its file.
//
// Models: the count of every packet and FIFO block that a channel sent,
// that arrived, that was lost and that arrived with flipped words, each
// flipped word, and when the fibre first went dark, as the fibre's model
// reports them; the ledger file that the test tools read, written when the
// process ends (and by sim::WriteLedger).
//
// Does not model: anything of the board; it only counts.
//
// Decided: the corrupted words are written in the order they crossed, over
// both channels, while each stream row keeps its own in sim::Ledger.
#include "boardsim/ledger.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <vector>

namespace sim::detail {

namespace {

// One corrupted word as it crossed, for the ledger file's order.
struct CorruptLine {
    int channel;
    bool packet;
    CorruptWord word;
};

struct LedgerBook {
    Ledger counts;
    std::vector<CorruptLine> crossings; // every corrupted word, in crossing order
};

LedgerBook g_Ledger;

} // namespace

LedgerStream& LedgerOf(bool packet, int c)
{
    return packet ? g_Ledger.counts.pkg[c] : g_Ledger.counts.block[c];
}

void LedgerCorrupt(int from, bool packet, const CorruptWord& word)
{
    g_Ledger.crossings.push_back(CorruptLine{from, packet, word});
}

void LedgerDark(uint64_t t)
{
    Ledger& l = g_Ledger.counts;
    if (!l.dark) {
        l.dark = true;
        l.darkAtNs = t;
    }
}

void LedgerClear()
{
    g_Ledger.counts = Ledger{};
    g_Ledger.crossings.clear();
}

const Ledger& LedgerNow() { return g_Ledger.counts; }

void WriteLedgerLocked(const char* path)
{
    if (!path)
        return;
    FILE* f = std::fopen(path, "w");
    if (!f)
        return;
    const Ledger& l = g_Ledger.counts;
    for (int c = 0; c < static_cast<int>(std::size(l.pkg)); c++) {
        const LedgerStream* rows[2] = {&l.pkg[c], &l.block[c]};
        const char* kinds[2] = {"packet", "block"};
        for (int k = 0; k < 2; k++)
            std::fprintf(f,
                         "stream channel=%d kind=%s sent=%" PRIu64 " delivered=%" PRIu64
                         " lost=%" PRIu64 " corrupted=%" PRIu64 "\n",
                         c, kinds[k], rows[k]->sent, rows[k]->delivered, rows[k]->lost,
                         rows[k]->corrupted);
    }
    for (const CorruptLine& cl : g_Ledger.crossings)
        std::fprintf(f, "corrupt channel=%d kind=%s seq=%u word=%u sent=0x%08x received=0x%08x\n",
                     cl.channel, cl.packet ? "packet" : "block", cl.word.seq, cl.word.index,
                     cl.word.sent, cl.word.received);
    if (l.dark)
        std::fprintf(f, "dark at_ns=%" PRIu64 "\n", l.darkAtNs);
    else
        std::fprintf(f, "dark never\n");
    std::fclose(f);
}

} // namespace sim::detail
