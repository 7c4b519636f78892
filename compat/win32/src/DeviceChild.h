#pragma once

// An object a device made: it holds a reference on its device while it lives.

#include "ComObject.h"
#include "Direct3DDevice.h"

namespace compat {

template <class Primary, class... Bases>
class DeviceChild : public ComObject<Primary, Bases...>
{
public:
    explicit DeviceChild(Direct3DDevice& device) : owner(&device) { owner->AddRef(); }

    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override
    {
        if (!this->alive() || device == nullptr)
            return;
        owner->AddRef();
        *device = owner;
    }

    // The machine's side: false (and the call counted) once released.
    bool usable() const { return this->alive(); }
    const Direct3DDevice& device() const { return *owner; }

protected:
    // Frees what the object holds; the device goes after it.
    virtual void releaseHeld() {}

private:
    void released() final
    {
        releaseHeld();
        owner->Release();
    }

    Direct3DDevice* owner;
};

} // namespace compat
