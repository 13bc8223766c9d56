// The board library's eleven functions, as a recording, the trace and the
// faults name them.
#pragma once

namespace sim {

enum class Fn { DisplayMode, Init, LidList, GetInfo, Open, PuState, ServiceList,
                Capture, Ctrl, Release, Close };
const char* FnName(Fn fn); // "VOK_ctrl" and so on

} // namespace sim
