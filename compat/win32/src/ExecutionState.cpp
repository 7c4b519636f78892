// SetThreadExecutionState, recorded: the machine neither sleeps nor dims its display, so the
// requests are only kept for tests to read.

#include "Failures.h"

#include <sim/ExecutionState.h>
#include <winbase.h>
#include <winexecutionstate.h>

#include <mutex>

namespace {

struct ExecutionState
{
    std::mutex lock;
    // A thread that asked for nothing lasting is in the continuous state without requirements.
    EXECUTION_STATE inForce = ES_CONTINUOUS;
    std::vector<EXECUTION_STATE> requests;
};

ExecutionState& executionState()
{
    static ExecutionState state;
    return state;
}

} // namespace

EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE flags)
{
    ExecutionState& state = executionState();
    std::lock_guard guard(state.lock);
    state.requests.push_back(flags);
    if (compat::failsByInjection("SetThreadExecutionState"))
        return 0;
    const EXECUTION_STATE before = state.inForce;
    if ((flags & ES_CONTINUOUS) != 0)
        state.inForce = flags;
    return before;
}

namespace sim {

std::vector<EXECUTION_STATE> executionStateRequests()
{
    ExecutionState& state = executionState();
    std::lock_guard guard(state.lock);
    return state.requests;
}

void resetExecutionState()
{
    ExecutionState& state = executionState();
    std::lock_guard guard(state.lock);
    state.inForce = ES_CONTINUOUS;
    state.requests.clear();
}

} // namespace sim
