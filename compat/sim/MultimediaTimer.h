#pragma once

// winmm's timer resolution: timeBeginPeriod and timeEndPeriod, reached the way programs reach
// them, through GetProcAddress on winmm.dll, which lies in the system folder until a program
// loads it. After resetMultimediaTimer no call has been made and no period is held.

#include <minwindef.h>

#include <vector>

namespace sim {

struct MultimediaTimer
{
    unsigned beginCalls; // every call, also a refused one
    unsigned endCalls;
    std::vector<UINT> periodsHeld; // begun and not yet ended, in the order begun
};
MultimediaTimer multimediaTimer();

void resetMultimediaTimer();

} // namespace sim
