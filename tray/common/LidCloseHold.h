#pragma once

// Holds the active power plan's lid-close action at "nothing" while a client is connected, so
// that closing the lid does not suspend the PC mid-session, and puts the user's own actions
// back afterwards. The user's actions go to the journal (app/LidJournal.h) before the plan is
// changed, for the next start to repair after a crash. While held, a timer checks every
// interval that neither the action nor the active plan changed behind the hold's back.
// GUI thread only; the timer fires there.

#include "common/LidCloseAction.h"

#include <QTimer>

#include <windows.h>
#include <guiddef.h>

#include <chrono>
#include <memory>

namespace Vonari {

class LidCloseHold
{
public:
    static constexpr std::chrono::milliseconds kRecheckInterval{30'000};

    explicit LidCloseHold(std::chrono::milliseconds recheckInterval = kRecheckInterval);
    ~LidCloseHold();
    LidCloseHold(const LidCloseHold&) = delete;
    LidCloseHold& operator=(const LidCloseHold&) = delete;

    // The program's hold, kept for the life of the process.
    static LidCloseHold& process();

    // Does nothing when already held, or when the active plan or its action cannot be read.
    void holdLidClose();
    // Puts the held plan's actions back; does nothing when not held.
    void releaseLidClose();
    // The timer's work: follows a change of the active plan, and holds the action at "nothing"
    // again when something set it back.
    void recheckLidClose();

    bool isHeld() const { return m_held; }
    bool isRechecking() const { return m_recheckTimer && m_recheckTimer->isActive(); }

private:
    void restoreLidClose();

    std::chrono::milliseconds m_recheckInterval;
    bool m_held = false;
    GUID m_heldScheme{};
    LidActions m_heldActions{};
    int m_warnCount = 0; // warnings since the hold began
    std::unique_ptr<QTimer> m_recheckTimer; // made at the first hold
};

// Puts back what an earlier run left held, from the journal; once, at start-up.
void recoverLidClose();

} // namespace Vonari
