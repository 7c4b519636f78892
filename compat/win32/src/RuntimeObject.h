#pragma once

// A Windows Runtime object of the machine: a COM object whose IInspectable calls tell nothing
// of its class, and the IClosable that any of them may hand out.

#include "ComObject.h"
#include "Failures.h"
#include "TearOff.h"

#include <inspectable.h>
#include <runtime/CaptureInterfaces.h>

#include <optional>
#include <string_view>

namespace compat {

namespace rt = Vonari::WinRt;

template <class Object>
class RuntimeObject : public Object
{
public:
    using Object::Object;

    HRESULT STDMETHODCALLTYPE GetIids(ULONG* iidCount, IID** iids) override
    {
        if (iidCount != nullptr)
            *iidCount = 0;
        if (iids != nullptr)
            *iids = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* className) override
    {
        if (className != nullptr)
            *className = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* trustLevel) override
    {
        if (trustLevel == nullptr)
            return E_POINTER;
        *trustLevel = FullTrust;
        return S_OK;
    }

protected:
    // What a call answers before it does anything: a released object fails, a missing result
    // slot is E_POINTER (the slot is cleared otherwise), and then comes the failure a test armed
    // for the call by its Windows name. Nothing when the call is to go on.
    template <typename Result>
    std::optional<HRESULT> refusal(Result* result, std::string_view call = {}) const
    {
        if (!this->alive())
            return E_FAIL;
        if (result == nullptr)
            return E_POINTER;
        *result = Result{};
        return refusalOf(call);
    }
    // The same for a call without a result.
    std::optional<HRESULT> refusalOf(std::string_view call) const
    {
        if (!this->alive())
            return E_FAIL;
        return call.empty() ? std::nullopt : injectedResult(call);
    }
};

// Closes its owner, which has a close() of its own.
template <class Owner>
class ClosableTearOff final
    : public RuntimeObject<TearOff<Owner, Vonari::WinRt::IClosable, IInspectable, IUnknown>>
{
public:
    explicit ClosableTearOff(Owner& owner)
        : RuntimeObject<TearOff<Owner, Vonari::WinRt::IClosable, IInspectable, IUnknown>>(owner)
    {
    }

    HRESULT STDMETHODCALLTYPE Close() override
    {
        if (!this->alive())
            return E_FAIL;
        this->owner().close();
        return S_OK;
    }
};

// Answers IClosable with a tear-off for objects that can be closed; nothing for other ids.
template <class Owner>
bool closableAnswer(Owner& owner, REFIID riid, void** object)
{
    if (riid != __uuidof(Vonari::WinRt::IClosable) || object == nullptr)
        return false;
    *object = static_cast<Vonari::WinRt::IClosable*>(new ClosableTearOff<Owner>(owner));
    return true;
}

} // namespace compat
