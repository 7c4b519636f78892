/*
 * Plays queued turns to a frame callback and keeps a record of the calls made on it. Tests push
 * turns and set answers while a capture thread may be grabbing, so one mutex guards the shared
 * state, and grab lets go of it before running the callback. The source holds its own references
 * to the device, context and textures, and gives them up together in releaseDevice.
 */
#include "support/ScriptedSource.h"

#include "support/TextureDesc.h"

#include <stdexcept>

namespace Vonari {

// Only the vector is filled here; grab sets the frame's pixel pointer once the turn has reached
// its final place. Rows have no padding, so a width of 64 gives a pitch of 256 bytes.
ScriptedSource::Turn ScriptedSource::cpuFrame(int32_t width, int32_t height, uint8_t value)
{
    Turn turn;
    turn.pixels.assign(std::size_t(width) * height * 4, value);
    turn.frame.pitch = int64_t(width) * 4;
    turn.frame.width = width;
    turn.frame.height = height;
    turn.frame.format = DXGI_FORMAT_B8G8R8A8_UNORM;
    turn.frame.rotation = 1;
    turn.frame.newImage = true;
    return turn;
}

// The source drops its own reference to a makeTexture texture in renewDevice and on destruction,
// so play a turn that uses one before then.
ScriptedSource::Turn ScriptedSource::textureFrame(ID3D11Texture2D* texture)
{
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    Turn turn;
    turn.frame.texture = texture;
    turn.frame.width = int32_t(desc.Width);
    turn.frame.height = int32_t(desc.Height);
    turn.frame.format = desc.Format;
    turn.frame.rotation = 1;
    turn.frame.newImage = true;
    return turn;
}

ScriptedSource::Turn ScriptedSource::timeOut()
{
    Turn turn;
    turn.timesOut = true;
    return turn;
}

// No lock is held around releaseDevice, so other threads must have finished with the source by
// now.
ScriptedSource::~ScriptedSource()
{
    stop();
    releaseDevice();
}

void ScriptedSource::push(Turn turn)
{
    std::lock_guard lock(mutex);
    script.push_back(std::move(turn));
}

void ScriptedSource::refuseStart(bool refuse)
{
    std::lock_guard lock(mutex);
    startRefused = refuse;
}

void ScriptedSource::setRect(RECT rect)
{
    std::lock_guard lock(mutex);
    area = rect;
}

void ScriptedSource::setSize(int32_t width, int32_t height)
{
    std::lock_guard lock(mutex);
    frameWidth = width;
    frameHeight = height;
}

void ScriptedSource::raiseDisplayChange()
{
    std::lock_guard lock(mutex);
    displayChangeRaised = true;
}

void ScriptedSource::useDevice()
{
    std::lock_guard lock(mutex);
    // A repeated call keeps the present device, and with it the textures already made.
    if (ownDevice != nullptr)
        return;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                 D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                                 &ownDevice, nullptr, &ownContext)))
        throw std::runtime_error("the simulated machine made no device");
}

void ScriptedSource::renewDevice()
{
    {
        // The lock ends with this block because useDevice takes the same non-recursive mutex;
        // holding it across the call would deadlock. In between, device and context answer null.
        std::lock_guard lock(mutex);
        releaseDevice();
    }
    useDevice();
}

ID3D11Texture2D* ScriptedSource::makeTexture(int32_t width, int32_t height, DXGI_FORMAT format)
{
    std::lock_guard lock(mutex);
    if (ownDevice == nullptr)
        throw std::logic_error("textures live on the device useDevice makes");
    const D3D11_TEXTURE2D_DESC desc = textureDesc(UINT(width), UINT(height), format,
                                                  D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
    ID3D11Texture2D* texture = nullptr;
    if (FAILED(ownDevice->CreateTexture2D(&desc, nullptr, &texture)))
        throw std::invalid_argument("the simulated device refused the texture");
    // The list holds the creation reference, so the caller borrows the pointer and must not
    // release it.
    ownTextures.push_back(texture);
    return texture;
}

int ScriptedSource::starts() const
{
    std::lock_guard lock(mutex);
    return startCount;
}

int ScriptedSource::stops() const
{
    std::lock_guard lock(mutex);
    return stopCount;
}

int ScriptedSource::grabs() const
{
    std::lock_guard lock(mutex);
    return grabCount;
}

std::vector<std::pair<int32_t, int32_t>> ScriptedSource::targetSizes() const
{
    std::lock_guard lock(mutex);
    return targets;
}

std::vector<bool> ScriptedSource::damageNotes() const
{
    std::lock_guard lock(mutex);
    return damage;
}

bool ScriptedSource::start()
{
    std::lock_guard lock(mutex);
    // Refused starts are counted too.
    ++startCount;
    return !startRefused;
}

void ScriptedSource::stop()
{
    std::lock_guard lock(mutex);
    ++stopCount;
}

// No reference is added: the pointer is borrowed and good only until renewDevice or destruction.
ID3D11Device* ScriptedSource::device() const
{
    std::lock_guard lock(mutex);
    return ownDevice;
}

ID3D11DeviceContext* ScriptedSource::context() const
{
    std::lock_guard lock(mutex);
    return ownContext;
}

RECT ScriptedSource::rect() const
{
    std::lock_guard lock(mutex);
    return area;
}

void ScriptedSource::size(int32_t& width, int32_t& height) const
{
    std::lock_guard lock(mutex);
    width = frameWidth;
    height = frameHeight;
}

bool ScriptedSource::displayChanged()
{
    std::lock_guard lock(mutex);
    // Reading clears the flag, so two raises before one query yield a single true.
    return std::exchange(displayChangeRaised, false);
}

int32_t ScriptedSource::grab(const FrameCallback& callback)
{
    Grab frame;
    {
        std::lock_guard lock(mutex);
        // Counted before the script is looked at, so time-outs and grabs on an empty script are
        // included.
        ++grabCount;
        if (script.empty())
            return kNoFrame;
        // The turn is kept in a member because the frame points into its vectors while the
        // callback runs unlocked. The next grab overwrites it, so grabs must not overlap, and the
        // callback must not keep those pointers.
        playing = std::move(script.front());
        script.pop_front();
        if (playing.timesOut)
            return kNoFrame;
        frame = playing.frame;
        if (!playing.pixels.empty())
            frame.pixels = playing.pixels.data();
        if (!playing.dirty.empty()) {
            frame.dirty = playing.dirty.data();
            frame.dirtyCount = playing.dirty.size();
        }
    }
    // Unlocked: the callback may ask the source for its device or size.
    const bool took = callback(frame);
    // An unchanged image is reported as such whatever the callback answered; its answer counts
    // only for a new image, where false gives kNoFrame.
    if (!frame.newImage)
        return kImageUnchanged;
    return took ? kFrameTaken : kNoFrame;
}

void ScriptedSource::setTargetSize(int32_t width, int32_t height)
{
    // Recorded only: the size answered stays what setSize gave.
    std::lock_guard lock(mutex);
    targets.emplace_back(width, height);
}

void ScriptedSource::noteDamage(bool changed)
{
    std::lock_guard lock(mutex);
    damage.push_back(changed);
}

// Callers hold the mutex, except the destructor. Clearing the list and the pointers lets useDevice
// build afresh and keeps a second call from releasing anything twice.
void ScriptedSource::releaseDevice()
{
    for (ID3D11Texture2D* texture : ownTextures)
        texture->Release();
    ownTextures.clear();
    if (ownContext != nullptr)
        ownContext->Release();
    if (ownDevice != nullptr)
        ownDevice->Release();
    ownContext = nullptr;
    ownDevice = nullptr;
}

} // namespace Vonari
