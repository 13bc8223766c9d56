// The link driver's bring-up of a transceiver, written out register by
// register for the tests that drive the board below the driver (the
// simulated board through the library, or the board layer). Regs is any
// register port with Rd(trd, reg), Ri(trd, reg) and Wi(trd, reg, value).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

constexpr int kLinkLockPulses = 102;    // reset pulses before a bring-up gives up
constexpr int kLinkConnectReads = 8194; // reads of 0x210 before it gives up

// The link shut-down: 9, 10, 11 := 0.
template <class Regs>
void LinkDown(const Regs& r, uint32_t x)
{
    r.Wi(x, 9, 0);
    r.Wi(x, 10, 0);
    r.Wi(x, 11, 0);
}

// One bring-up: reset pulses until the receiver locks (status bit 15), the
// final configuration, then reads of 0x210 until bit 0 shows the
// connection. 0 when connected, -1 when it gave up; pulses and reads count
// what it did.
template <class Regs>
int LinkUp(const Regs& r, uint32_t x, int* pulses = nullptr, int* reads = nullptr)
{
    int p = 0, n = 0;
    int res = 0;
    if (!(r.Rd(x, 0) & 0x8000)) {
        r.Wi(x, 9, 0);
        r.Wi(x, 11, 0);
        bool locked = false;
        for (int a = 0; a < kLinkLockPulses && !locked; a++) {
            r.Wi(x, 10, 1);
            r.Wi(x, 10, 0x301);
            p++;
            locked = (r.Rd(x, 0) & 0x8000) != 0;
        }
        if (!locked)
            res = -1;
    }
    if (res == 0) {
        r.Wi(x, 10, 0x3C1);
        r.Wi(x, 9, 3);
        r.Wi(x, 10, 0x3F1);
        r.Wi(x, 11, 1);
        res = -1;
        for (int m = 0; m < kLinkConnectReads; m++) {
            n++;
            if (r.Ri(x, 0x210) & 1) {
                res = 0;
                break;
            }
        }
    }
    if (pulses)
        *pulses = p;
    if (reads)
        *reads = n;
    return res;
}

// Both ends of a fibre up, as the program's link sync leaves them: both
// down, one bring-up each (the first end's gives up, its far end not yet
// enabled), then a second that finds each connected.
template <class Regs>
void BothLinksUp(const Regs& ra, uint32_t a, const Regs& rb, uint32_t b)
{
    LinkDown(ra, a);
    LinkDown(rb, b);
    LinkUp(ra, a);
    LinkUp(rb, b);
    ASSERT_EQ(LinkUp(ra, a), 0) << "TRD " << a << " not connected";
    ASSERT_EQ(LinkUp(rb, b), 0) << "TRD " << b << " not connected";
}
