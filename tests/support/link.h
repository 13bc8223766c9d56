// The link driver's bring-up of a transceiver, written out register by
// register for the tests that drive the board below the driver (the
// simulated board through the library, or the board layer). Regs is any
// register port with Rd(trd, reg), Ri(trd, reg) and Wi(trd, reg, value).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "board/unitregs.h"
#include "board/xcvrregs.h"

// The link shut-down: the three configuration words := 0.
template <class Regs>
void LinkDown(const Regs& r, uint32_t x)
{
    r.Wi(x, kIndLinkCfg9, 0);
    r.Wi(x, kIndLinkCfg10, 0);
    r.Wi(x, kIndLinkCfg11, 0);
}

// One bring-up, as ZARV_linkUp makes it: reset pulses until the receiver
// locks, the final configuration, then reads of the link state until it
// shows the connection, each within the bounds of board/xcvrregs.h. 0 when
// connected, -1 when it gave up; pulses and reads count what it did.
template <class Regs>
int LinkUp(const Regs& r, uint32_t x, int* pulses = nullptr, int* reads = nullptr)
{
    int p = 0, n = 0;
    int res = 0;
    if (!(r.Rd(x, kDirStatus) & kStatusLocked)) {
        r.Wi(x, kIndLinkCfg9, 0);
        r.Wi(x, kIndLinkCfg11, 0);
        bool locked = false;
        for (int a = 0; a < kLinkLockPulses && !locked; a++) {
            r.Wi(x, kIndLinkCfg10, kCfg10ResetOn);
            r.Wi(x, kIndLinkCfg10, kCfg10ResetOff);
            p++;
            locked = (r.Rd(x, kDirStatus) & kStatusLocked) != 0;
        }
        if (!locked)
            res = -1;
    }
    if (res == 0) {
        r.Wi(x, kIndLinkCfg10, kCfg10FinalFirst);
        r.Wi(x, kIndLinkCfg9, kCfg9Final);
        r.Wi(x, kIndLinkCfg10, kCfg10Final);
        r.Wi(x, kIndLinkCfg11, kCfg11Final);
        res = -1;
        for (uint32_t m = 0; m < kLinkConnectReads; m++) {
            n++;
            if (r.Ri(x, kIndLinkState) & kLinkStateConnected) {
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
