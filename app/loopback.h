// The loopback test: the six devices, the start-up, the link
// synchronisation, the traffic loop and its report.
#pragma once

#include <cstdint>

// Device handles, written once by OpenDevices. Channel 0 is zarv with
// diovout and diovin, channel 1 is zarv1 with diovout1 and diovin1.
extern int32_t g_hDiovout;
extern int32_t g_hDiovin;
extern int32_t g_hDiovout1;
extern int32_t g_hDiovin1;
extern int32_t g_hZarv0;
extern int32_t g_hZarv1;

// Error injection flags, one per output stream, set by the keys P, F, K, I.
extern int32_t PKG_OUT0;  // packets sent on zarv
extern int32_t FIFO_OUT0; // FIFO blocks sent on diovout
extern int32_t PKG_OUT1;  // packets sent on zarv1
extern int32_t FIFO_OUT1; // FIFO blocks sent on diovout1

constexpr int kEsc = 27;
constexpr int kCyclesPerPass = 21;

// Opens the six devices in their order. Returns 0, or the failing open's
// result after that device's error line; devices opened before stay open.
int32_t OpenDevices();
// Prints "g_hZarv0= .. g_hZarv1= ..".
void PrintHandles();
// Asks diovout's unit for its identification and prints the PLD and TRD line.
void PrintIdentification();

// The words that hold the FIFO buffers' addresses, as transfers take them
// (the address of a word holding the buffer's address).
void** FifoTxWord(int channel);
void** FifoRxWord(int channel);

// The channels whose FIFO units a CHN puts to work: send is the channel
// whose output unit sends the blocks, recv the one whose input unit
// receives them. CHN 1 sends on channel 0 (diovout) and receives on
// channel 1 (diovin1); CHN 0 sends on channel 1 (diovout1) and receives on
// channel 0 (diovin). Any other CHN starts channel 1's units at the start
// (atStart) and moves no block in the loop (-1: none).
struct FifoPlan {
    int send;
    int recv;
};
FifoPlan FifoPlanFor(int32_t chn, bool atStart);
// The handles of a channel's output and input units.
int32_t FifoOutHandle(int channel);
int32_t FifoInHandle(int channel);

// Takes both links down and resets the four stream units' FIFOs.
void LinksDown();
// Takes the links down and up and waits until both are connected. Returns
// 0, or DEVERR_FAIL after "\nbreak\n" when the operator pressed ESC.
int32_t LinkConnect();
// Sets the link addresses, clears the logs, builds the first blocks and
// starts the first FIFO transfers.
void TrafficStart();
// LinkConnect and TrafficStart; ESC in the wait ends the process.
void LinkSync();

// One cycle of the traffic loop.
void SendPkg();
void RecvPkg();
void SendFifo();
void RecvFifo();
// Sets the injection flag of a key of the traffic loop (P, F, K, I in
// either case); other keys do nothing.
void ApplyTrafficKey(int key);
// How a pass of the traffic loop ended.
constexpr int32_t kPassGoOn = 0;     // traffic goes on
constexpr int32_t kPassEsc = 1;      // the operator pressed ESC
constexpr int32_t kPassLinkLost = 2; // a link reported down
// One pass: 21 cycles, the statistics lines, one key and the link check.
int32_t TrafficPass();
// The traffic until ESC or a lost link, the shut-down and the report.
void MainLoop();
// The report of the channel-0 streams.
void PrintReport();
