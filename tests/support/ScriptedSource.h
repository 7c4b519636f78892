#pragma once

#include "windows/ICaptureSource.h"

#include <d3d11.h>

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace Vonari {

// A capture source that plays a script: each grab takes the next turn, a frame for the callback
// or a time-out; once the script is used up every grab times out. It answers device, context,
// rect, size and displayChanged as told, records what it is asked to do, and can refuse to
// start. Its device, when asked for, is a device of the simulated machine, and the textures
// it makes live there until the source is destroyed.
class ScriptedSource final : public ICaptureSource
{
public:
    struct Turn
    {
        bool timesOut = false;
        // The frame as handed over; its pixels and dirty pointers are set from the vectors
        // below as the turn is played.
        Grab frame;
        std::vector<uint8_t> pixels;
        std::vector<Rect> dirty;
    };

    // A frame of CPU pixels of one value, packed rows.
    static Turn cpuFrame(int32_t width, int32_t height, uint8_t value = 0x80);
    // A frame on the given texture, of its size and format.
    static Turn textureFrame(ID3D11Texture2D* texture);
    static Turn timeOut();

    ScriptedSource() = default;
    ScriptedSource(const ScriptedSource&) = delete;
    ScriptedSource& operator=(const ScriptedSource&) = delete;
    ~ScriptedSource() override;

    void push(Turn turn);
    void refuseStart(bool refuse);
    void setRect(RECT rect);
    void setSize(int32_t width, int32_t height);
    // displayChanged answers true once.
    void raiseDisplayChange();
    // From now on device and context answer a new device of the simulated machine.
    void useDevice();
    // The device is lost and made anew, as a re-created duplication's is: the textures made on
    // the old one are released with it.
    void renewDevice();
    // A default texture on that device, of the format's frame; the source releases it.
    ID3D11Texture2D* makeTexture(int32_t width, int32_t height,
                                 DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM);

    int starts() const;
    int stops() const;
    int grabs() const;
    std::vector<std::pair<int32_t, int32_t>> targetSizes() const;
    std::vector<bool> damageNotes() const;

    bool start() override;
    void stop() override;
    const char* name() const override { return "scripted"; }
    ID3D11Device* device() const override;
    ID3D11DeviceContext* context() const override;
    RECT rect() const override;
    void size(int32_t& width, int32_t& height) const override;
    bool displayChanged() override;
    int32_t grab(const FrameCallback& callback) override;
    void setTargetSize(int32_t width, int32_t height) override;
    void noteDamage(bool changed) override;

private:
    void releaseDevice();

    mutable std::mutex mutex;
    std::deque<Turn> script;
    // The turn being played: its vectors hold what the frame points at.
    Turn playing;
    bool startRefused = false;
    RECT area{};
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    bool displayChangeRaised = false;
    ID3D11Device* ownDevice = nullptr;
    ID3D11DeviceContext* ownContext = nullptr;
    std::vector<ID3D11Texture2D*> ownTextures;
    int startCount = 0;
    int stopCount = 0;
    int grabCount = 0;
    std::vector<std::pair<int32_t, int32_t>> targets;
    std::vector<bool> damage;
};

} // namespace Vonari
