/*
 * Holds, per driver type, the result and best feature level a test chose, along with a log of the
 * device requests made. Tests write choices through the sim functions, and device creation reads
 * them back through the compat ones. Both sides share one mutex-guarded state that lasts until
 * resetDriverTypes empties it.
 */
#include "DriverTypes.h"

#include <sim/Direct3D.h>

#include <map>
#include <mutex>

namespace compat {
namespace {

// The defaults stand for a driver type nobody chose for: success, at level 11.1.
struct Choice
{
    HRESULT result = S_OK;
    D3D_FEATURE_LEVEL best = D3D_FEATURE_LEVEL_11_1;
};

struct State
{
    std::mutex lock;
    std::map<D3D_DRIVER_TYPE, Choice> choices; // driver types a test chose for
    std::vector<sim::DeviceRequest> requests;
};

State& state()
{
    static State instance;
    return instance;
}

// Returns a copy, so nothing refers into the map once the lock is released. The lookup adds no
// entry.
Choice choiceFor(D3D_DRIVER_TYPE type)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    const auto found = s.choices.find(type);
    return found == s.choices.end() ? Choice{} : found->second;
}

} // namespace

HRESULT driverTypeResult(D3D_DRIVER_TYPE type)
{
    return choiceFor(type).result;
}

D3D_FEATURE_LEVEL driverTypeBestLevel(D3D_DRIVER_TYPE type)
{
    return choiceFor(type).best;
}

void recordDeviceRequest(D3D_DRIVER_TYPE type, std::span<const D3D_FEATURE_LEVEL> levels)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    // The levels are copied because a span does not own them and the log outlives the call.
    s.requests.push_back({type, {levels.begin(), levels.end()}});
}

void resetDriverTypes()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    s.choices.clear();
    s.requests.clear();
}

} // namespace compat

namespace sim {

void setDriverTypeResult(D3D_DRIVER_TYPE type, HRESULT result)
{
    compat::State& s = compat::state();
    std::lock_guard guard(s.lock);
    // The subscript creates a missing entry with its defaults, so setting the result alone leaves
    // the best level at 11.1.
    s.choices[type].result = result;
}

void setDriverTypeLevel(D3D_DRIVER_TYPE type, D3D_FEATURE_LEVEL best)
{
    compat::State& s = compat::state();
    std::lock_guard guard(s.lock);
    // Likewise leaves the result as it was, S_OK for a new entry.
    s.choices[type].best = best;
}

std::vector<DeviceRequest> deviceRequests()
{
    compat::State& s = compat::state();
    std::lock_guard guard(s.lock);
    return s.requests;
}

} // namespace sim
