// Register map of the optical transceiver unit (type kTypeXcvr), beside the
// registers that every unit has (board/unitregs.h): its status bits, its
// indirect registers and the configuration words of the link sequences.
//
// Only constants: the simulated board may include this header.
#pragma once

#include <cstdint>

#include "board/regfield.h"

// Bits of the transceiver's status word (direct kDirStatus).
constexpr uint32_t kStatusTxReady = 0x2;     // the transmitter takes a packet
constexpr uint32_t kStatusRxReady = 0x10;    // a received packet waits
constexpr RegField kStatusConnectedField = Field(10, 1);
constexpr uint32_t kStatusConnected = FieldMask(kStatusConnectedField); // the link is connected
constexpr uint32_t kStatusLocked = 0x8000;   // the receiver is locked

// Indirect registers of the transceiver.
constexpr uint32_t kIndLinkCfg9 = 9;        // link configuration words
constexpr uint32_t kIndLinkCfg10 = 10;
constexpr uint32_t kIndLinkCfg11 = 11;
constexpr uint32_t kIndPkgAddrLow = 0x10;   // packet address, bits 0-15
constexpr uint32_t kIndPkgAddrHigh = 0x11;  // packet address, bits 16-31
constexpr uint32_t kIndPkgLength = 0x12;    // words of the packet that follows
constexpr uint32_t kIndFifoAddrLow = 0x15;  // FIFO address, bits 0-15
constexpr uint32_t kIndFifoAddrHigh = 0x16; // FIFO address, bits 16-31
constexpr uint32_t kIndLinkState = 0x210;   // bit 0: connected
constexpr uint32_t kIndRxLength = 0x214;    // bits 0-7: words of the waiting packet
constexpr uint32_t kIndLinkErrors = 0x216;  // bits 0-15: link error counter

constexpr uint32_t kLinkStateConnected = 0x1;
constexpr RegField kPkgLengthField = Field(0, 8);   // of kIndPkgLength: the word count
constexpr RegField kRxLengthField = Field(0, 8);    // of kIndRxLength
constexpr RegField kLinkErrorsField = Field(0, 16); // of kIndLinkErrors
constexpr uint32_t kPkgLengthMask = FieldLow(kPkgLengthField);
constexpr uint32_t kRxLengthMask = FieldLow(kRxLengthField);
constexpr uint32_t kLinkErrorsMask = FieldLow(kLinkErrorsField);
// A 32-bit address in two registers (packet and FIFO address): the low half
// in the first, the high half in the second.
constexpr RegField kAddrLowHalf = Field(0, 16);
constexpr RegField kAddrHighHalf = Field(16, 16);

// Bounds of a bring-up: reset pulses before it gives up on the lock, and
// reads of kIndLinkState before it gives up on the connection.
constexpr int32_t kLinkLockPulses = 102;
constexpr uint32_t kLinkConnectReads = 8194;

// Words of the link sequences.
constexpr uint32_t kCfg10ResetOn = 0x1;     // indirect 10 during a lock attempt
constexpr uint32_t kCfg10ResetOff = 0x301;  // indirect 10 at the end of the attempt
constexpr uint32_t kCfg10FinalFirst = 0x3C1; // the final configuration, in order:
constexpr uint32_t kCfg9Final = 3;          //   10, 9, 10, 11
constexpr uint32_t kCfg10Final = 0x3F1;
constexpr uint32_t kCfg11Final = 1;
