// The machine's Direct3D as tests see it.

#include "ComLife.h"
#include "Direct3DRecord.h"
#include "DriverTypes.h"
#include "Texture2D.h"

#include <sim/Direct3D.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace compat {
namespace {

// Process-wide tallies for tests. The mutex guards the refusal list only; the device count is
// atomic and is read and raised without it.
struct Record
{
    std::mutex lock;
    std::vector<sim::Direct3DRefusal> refusals;
    std::atomic<unsigned> devices{0};
};

Record& record()
{
    // Built on the first call, so whichever caller comes first finds it ready; C++ makes that
    // first construction thread-safe.
    static Record instance;
    return instance;
}

Texture2D& usableTexture(ID3D11Texture2D* texture)
{
    // The cast yields null both for a null pointer and for a texture of another implementation, so
    // both throw just as a released texture does.
    auto* own = dynamic_cast<Texture2D*>(texture);
    if (own == nullptr || !own->usable())
        throw std::invalid_argument("not a live texture of the machine");
    return *own;
}

} // namespace

void recordDirect3DRefusal(const char* call, const char* reason)
{
    Record& r = record();
    std::lock_guard guard(r.lock);
    r.refusals.push_back({call, reason});
}

void countDeviceCreated()
{
    record().devices.fetch_add(1);
}

} // namespace compat

namespace sim {

std::vector<Direct3DRefusal> direct3DRefusals()
{
    compat::Record& r = compat::record();
    std::lock_guard guard(r.lock);
    // The copy is made while the guard is still held, so the caller's list is unaffected by later
    // refusals or a reset.
    return r.refusals;
}

unsigned devicesCreated()
{
    return compat::record().devices.load();
}

std::size_t liveComObjects()
{
    return compat::liveComObjects();
}

std::size_t callsOnReleasedObjects()
{
    return compat::callsOnReleasedObjects();
}

std::vector<uint8_t> texturePixels(ID3D11Texture2D* texture)
{
    return compat::usableTexture(texture).packedPixels();
}

void setTexturePixels(ID3D11Texture2D* texture, std::span<const uint8_t> pixels)
{
    compat::usableTexture(texture).setPackedPixels(pixels);
}

void abandonKeyedMutex(ID3D11Texture2D* texture)
{
    compat::KeyedMutex* mutex = compat::usableTexture(texture).keyedMutex();
    if (mutex == nullptr)
        throw std::invalid_argument("a texture made without a keyed mutex");
    mutex->abandon();
}

void resetDirect3D()
{
    compat::Record& r = compat::record();
    {
        // The inner scope drops the lock before the driver types and COM objects are reset.
        std::lock_guard guard(r.lock);
        r.refusals.clear();
    }
    r.devices.store(0);
    compat::resetDriverTypes();
    compat::resetComObjects();
}

} // namespace sim
