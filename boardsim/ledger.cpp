// The board's ledger of what crossed the fibre, and its file.
//
// Models: the count of every packet and FIFO block that a channel sent,
// that arrived, that was lost and that arrived with flipped words, each
// flipped word, and when the fibre first went dark, as the fibre's model
// reports them; the ledger file that the test tools read, written when the
// process ends (and by sim::WriteLedger), whole or not at all.
//
// Does not model: anything of the board; it only counts.
//
// Decided: the corrupted words are written in the order they crossed, over
// both channels, while each stream row keeps its own in sim::Ledger.
#include "boardsim/ledger.h"

#include "platform/files.h"
#include "platform/outfile.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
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

namespace {

std::string g_Path; // LedgerStart's
std::string g_Part; // and the name it is written under first

// The ledger's text into path, or beside it into part and renamed into
// its place: one line at a time from a buffer on the stack, so that the
// end alone writes it without the heap; each line ends as the system's
// text files end theirs.
bool WriteLedgerFile(const char* path, const char* part)
{
    const bool beside = PlatReplaceable(path);
    PlatOutFile f = nullptr;
    if (PlatOutFileReplace(beside ? part : path, &f) != kPlatOutCreated)
        return false;
    uint64_t at = 0;
    bool ok = true;
    char buf[192];
    const size_t end = std::strlen(kPlatLineEnd);
    const auto put = [&](int n) {
        const size_t len = n > 0 ? static_cast<size_t>(n) : sizeof buf;
        ok = ok && len + end < sizeof buf;
        if (!ok)
            return;
        std::copy_n(kPlatLineEnd, end, buf + len); // the line end, no NUL: the length is given
        ok = PlatOutFileWriteAt(f, at, buf, len + end);
        at += len + end;
    };
    const Ledger& l = g_Ledger.counts;
    for (int c = 0; c < static_cast<int>(std::size(l.pkg)); c++) {
        const LedgerStream* rows[2] = {&l.pkg[c], &l.block[c]};
        const char* kinds[2] = {"packet", "block"};
        for (int k = 0; k < 2; k++)
            put(std::snprintf(buf, sizeof buf,
                              "stream channel=%d kind=%s sent=%" PRIu64 " delivered=%" PRIu64 " lost=%" PRIu64
                              " corrupted=%" PRIu64,
                              c, kinds[k], rows[k]->sent, rows[k]->delivered, rows[k]->lost, rows[k]->corrupted));
    }
    for (const CorruptLine& cl : g_Ledger.crossings)
        put(std::snprintf(buf, sizeof buf, "corrupt channel=%d kind=%s seq=%u word=%u sent=0x%08x received=0x%08x",
                          cl.channel, cl.packet ? "packet" : "block", cl.word.seq, cl.word.index, cl.word.sent,
                          cl.word.received));
    if (l.dark)
        put(std::snprintf(buf, sizeof buf, "dark at_ns=%" PRIu64, l.darkAtNs));
    else
        put(std::snprintf(buf, sizeof buf, "dark never"));
    PlatOutFileClose(f);
    if (!beside)
        return ok;
    if (ok && PlatOutFileRename(part, path))
        return true;
    std::remove(part);
    return false;
}

} // namespace

bool WriteLedgerLocked(const char* path)
{
    return path && WriteLedgerFile(path, (std::string(path) + ".part").c_str());
}

void LedgerStart(const std::string& path)
{
    g_Path = path;
    g_Part = path + ".part";
    if (!path.empty() && PlatReplaceable(path.c_str()))
        std::remove(path.c_str());
}

void WriteLedgerAtEnd()
{
    if (!g_Path.empty())
        WriteLedgerFile(g_Path.c_str(), g_Part.c_str());
}

} // namespace sim::detail
