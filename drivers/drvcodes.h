// Driver-private command codes and records: part of the device interface.
#pragma once

#include <cstdint>

constexpr uint32_t DRVCMD_GET_TRD = 1;
constexpr uint32_t ZARV_LINK = 0x8002;
constexpr uint32_t ZARV_SET_PKG_ADDR = 0x8003;
constexpr uint32_t ZARV_SET_FIFO_ADDR = 0x8004;
constexpr uint32_t ZARV_SEND_PKG = 0x8005;
constexpr uint32_t ZARV_RECV_PKG = 0x8006;
constexpr uint32_t ZARV_LINK_STATE = 0x8007;
constexpr uint32_t ZARV_LINK_ERRORS = 0x8008;
constexpr uint32_t PIOCMD_CONFIG = 0x210;
constexpr uint32_t PIOCMD_WRITE_WORD = 0x211;
constexpr uint32_t PIOCMD_READ_WORD = 0x212;
constexpr uint32_t PIOCMD_SET_REG9_LOW = 0x213;
constexpr uint32_t PIOCMD_GET_STATUS = 0x214;
constexpr uint32_t PIOCMD_SET_REG200 = 0x215;

// Argument of ZARV_LINK: the link down or up.
constexpr int32_t kLinkDown = 0;
constexpr int32_t kLinkUp = 1;

// Argument record of ZARV_SEND_PKG and ZARV_RECV_PKG.
struct PkgRequest {
    uint32_t* buffer;  // the packet's words
    uint32_t words;    // words to send, or the receive buffer's capacity
    uint32_t received; // set by the receive to the packet's length
    uint32_t tries;    // status reads before giving up
};

// Argument record of PIOCMD_CONFIG; -1 in a field reports the current value.
struct PioConfig {
    int32_t mode;      // indirect 9 bits 2-5
    int32_t bits6to9;  // indirect 9 bits 6-9
    int32_t bit10;     // indirect 9 bit 10
    int32_t bit11;     // indirect 9 bit 11
    int32_t bit12;     // indirect 9 bit 12
    int32_t bit13;     // indirect 9 bit 13
    int32_t reg10Low;  // indirect 10 bits 0-7
    int32_t reg10High; // indirect 10 bits 8-15
};
