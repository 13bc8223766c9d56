// The board's transactions in a recording: what the library calls of a run
// did on the board, in the words of the board's own register maps (link
// commands and link state, packets sent and received with their words, FIFO
// blocks out and in with their words, stream starts and ends).
//
// The decoder is fed the recording's lines in order and hands back the
// transactions each line completes. It knows the units from the calls that
// read their type and instance, so a transaction names its channel: the
// unit of instance 1 of its type is channel 0's, that of instance 2 channel
// 1's. It keeps no line: an hour's recording is decoded in constant memory.
//
// It is qvtrace's, the one reader of the units' register maps beside the
// layers that drive the board and the simulated board: the recording
// library below it hands out calls and knows no register. Its names stay
// beside those of the calls it reads (sim::rec).
#pragma once

#include "board/unitregs.h"
#include "board/vok.h"
#include "recording/recline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sim::rec {

enum class TxnKind {
    BoardOpen,      // VOK_open: value the LID, board the handle returned
    BoardNumber,    // VOK_getInfo: value the board number of the information record
    Unit,           // a unit's type and instance became known: value type, instance
    LinkDown,       // the link configuration words 9, 10 and 11 written 0, in that order
    LinkReset,      // a lock attempt: indirect 10 written with the reset word
    LinkConfig,     // the final configuration written: the transmitter is enabled
    LinkRead,       // the link state read: up; reg kIndLinkState or kDirStatus; value the word read
    LinkErrors,     // the link error counter read: value
    PacketSent,     // a packet written whole: words
    PacketReceived, // a packet read whole: words (value its length)
    PacketRefused,  // a waiting packet's length read, and no word of it (value the length)
    StreamStart,    // a stream started: dir (kVokDirIn, kVokDirOut), value its blocks
    BlockOut,       // an output block as the library is about to send it: words
    BlockIn,        // an input block the call shows ended: words
    StreamEnd,      // a stream freed: ended (its transfer had ended: collected), dir
};

struct Txn {
    TxnKind kind = TxnKind::LinkRead;
    uint64_t line = 0;    // line number of the call that completed it, from 1
    uint64_t timeNs = 0;  // its time
    int channel = -1;     // 0 or 1; -1 when the unit is not a known channel's
    int trd = -1;         // the unit; -1 none
    uint32_t reg = 0;     // LinkRead: the register read
    uint32_t dir = 0;     // StreamStart, StreamEnd: the stream's direction
    bool up = false;      // LinkRead: the link is connected
    bool ended = false;   // StreamEnd: the transfer had ended before the stream was freed
    uint32_t value = 0;   // see the kinds
    uint32_t instance = 0; // Unit
    int32_t board = 0;    // BoardOpen
    std::vector<uint32_t> words;
};

// Takes the transactions as the decoder completes them: the transaction
// and its words are the decoder's, good only until Take returns.
class TxnSink {
public:
    virtual void Take(const Txn& t) = 0;

protected:
    ~TxnSink() = default;
};

// A unit as the calls showed it.
struct UnitInfo {
    bool typeKnown = false;
    bool instanceKnown = false;
    uint32_t type = 0;
    uint32_t instance = 0;
};

class Decoder {
public:
    Decoder();
    // Decodes one line (lineNo counts from 1); the transactions it completes
    // go to sink, in order. A word of a packet under way on the data port
    // (most calls of a run) costs a few nanoseconds, no allocation.
    void Feed(const Line& line, uint64_t lineNo, TxnSink* sink);
    // The end of the recording: what is left half done is dropped (a packet
    // of which not every word was written is not sent).
    void Finish(TxnSink* sink);
    // The calls most of a run is made of, a word of a packet under way on
    // the data port and not its last: takes it as Feed would (it completes
    // nothing) and answers true, in a few instructions; false for any other
    // call, which goes to Feed. What Finish hands out carries the line and
    // time of the last call fed by Feed.
    bool Word(const Line& line);
    // n further calls like line (which Word took), each writing or reading
    // the next of words where line writes or reads one word: takes as many
    // of them as are further words of the packet and not its last, all at
    // once, and answers how many (0: none; the rest go to Word or Feed).
    size_t Words(const Line& line, const uint32_t* words, size_t n);
    // After Word took line: how many further calls like it Words takes at
    // once (the packet's words still to come but its last).
    size_t Room(const Line& line) const
    {
        const Xcvr& x = xcvr_[line.trd];
        return x.have + 1 < x.size ? x.size - 1 - x.have : 0;
    }
    // The same, the transactions appended to out.
    void Feed(const Line& line, uint64_t lineNo, std::vector<Txn>* out);
    void Finish(std::vector<Txn>* out);

    const UnitInfo& Unit(int trd) const;
    // The channel of unit trd: 0 or 1, -1 when not known.
    int ChannelOf(int trd) const;
    // A name for the unit: "zarv", "diovin1" and so on, or "unit <trd>".
    std::string UnitName(int trd) const;
    // Where the line, about to be fed, falls among the transactions: "packet
    // 12 sent on zarv (channel 0), word 4", "FIFO block 3 out on diovout1
    // (channel 1)", "link state of zarv (channel 0)" and the like.
    std::string Where(const Line& line) const;

private:
    static constexpr int kUnits = 16;
    // A transceiver's packet under way on its data port is sent (its words
    // written) or received (its words read); the access that brings one of
    // its words, a call each, says which (0: none under way).
    struct Xcvr {
        uint32_t wordCode = 0;          // REG_WRITE_DIR: sending; REG_READ_DIR: receiving; 0 neither
        uint32_t have = 0;              // words of the packet under way so far (in packet_)
        uint32_t size = 0;              // the words it has in all
        uint32_t recvLength = 0;        // the length read of the packet being received
        uint32_t cfg[3] = {0, 0, 0};    // indirect 9, 10, 11 as last written
        int downStep = 0;               // 9 := 0, 10 := 0, 11 := 0 written in a row so far
        uint64_t sent = 0;              // packets sent whole so far
        uint64_t received = 0;          // packets read whole so far
        bool Sending() const { return wordCode == REG_WRITE_DIR; }
        bool Receiving() const { return wordCode == REG_READ_DIR; }
    };
    struct Stream {
        int32_t service = 0;
        bool allocated = false;
        uint32_t dir = 0;
        uint32_t blocks = 0;
        int trd = -1;
        bool started = false;
        bool ended = false;
    };
    Txn Make(TxnKind kind, int trd) const;
    void Say(TxnKind kind, int trd, TxnSink* sink) const;
    void Emit(Txn* t, std::vector<uint32_t>* words, TxnSink* sink);
    void Words(int trd, const std::vector<uint32_t>& data, TxnSink* sink);
    void FeedCall(const Line& l, TxnSink* sink);
    void Register(const Line& l, TxnSink* sink);
    void StreamCall(const Line& l, TxnSink* sink);
    void EndPacket(int trd, TxnSink* sink);
    void Blocks(const Stream& s, const std::vector<Block>& blocks, TxnKind kind, uint64_t* count,
                TxnSink* sink);
    Stream& StreamOf(int32_t service);
    const Stream* FindStream(int32_t service) const;

    UnitInfo units_[kUnits];
    Xcvr xcvr_[kUnits];
    uint32_t packet_[kUnits][256] = {}; // the words of each unit's packet under way (a length has 8 bits)
    std::vector<Stream> streams_;
    uint64_t blocksOut_[kUnits] = {}; // FIFO blocks started out on each unit
    uint64_t blocksIn_[kUnits] = {};  // FIFO blocks shown in on each unit
    std::vector<uint32_t> words_;     // of the packet or FIFO block being handed out
    uint64_t line_ = 0;
    uint64_t time_ = 0;
};

inline bool Decoder::Word(const Line& l)
{
    if (static_cast<uint32_t>(l.trd) >= kUnits || l.reg != kDirData || l.fn != Fn::Ctrl)
        return false;
    Xcvr& x = xcvr_[l.trd];
    const std::vector<uint32_t>& data = l.code == REG_WRITE_DIR ? l.wr : l.out;
    if (l.code != x.wordCode || data.size() != 1 || x.have + 1 >= x.size)
        return false;
    packet_[l.trd][x.have++] = data[0];
    return true;
}

// A unit's name from its type and instance, as the program's devices are
// named ("zarv", "diovin1"), or "unit <trd>" for any other.
std::string UnitName(uint32_t type, uint32_t instance, int trd);

// The blocks of a dout= or din= list as 32-bit words (little-endian, as the
// board moves them); a last partial word is dropped.
std::vector<uint32_t> BlockWords(const Block& b);
// The same into *words (no allocation once it holds enough room).
void BlockWords(const Block& b, std::vector<uint32_t>* words);

inline size_t Decoder::Words(const Line& l, const uint32_t* words, size_t n)
{
    Xcvr& x = xcvr_[l.trd]; // Word took the call: the unit is one of kUnits
    if (x.have + 1 >= x.size)
        return 0;
    const size_t k = std::min<size_t>(n, x.size - 1 - x.have);
    std::memcpy(packet_[l.trd] + x.have, words, k * sizeof(uint32_t));
    x.have += static_cast<uint32_t>(k);
    return k;
}

} // namespace sim::rec
