#pragma once

// Synthetic input into the machine: every record SendInput takes, in order, in the injected-input
// log; the keys and buttons it leaves down, the Caps Lock toggle and the pointer's position;
// keyboard layouts per thread. After resetInput the log is empty, nothing is down, the pointer
// is at (0, 0) and every thread has the US layout.

#include <minwindef.h>
#include <winuser.h>

#include <vector>

namespace sim {

struct InjectedInput
{
    unsigned call; // the SendInput call it came in, counted from 1 since the reset
    INPUT input;
};
std::vector<InjectedInput> injectedInputs();
void clearInjectedInputs();

// The next SendInput call takes only its first `taken` records and sets `error` as the last
// error.
void limitNextSendInput(UINT taken, DWORD error);

// The layouts the machine knows: US English, and German, whose Y and Z and punctuation keys
// lie elsewhere.
HKL usLayout();
HKL germanLayout();
// For the calling thread, as a user's switch of layout in its window would.
void setThreadKeyboardLayout(HKL layout);

// The virtual keys (mouse buttons among them) that injected input left down, in ascending order.
std::vector<BYTE> keysDown();

void resetInput();

} // namespace sim
