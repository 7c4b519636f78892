/*
 * Extends IUnknown with three queries about an object: its interface ids, its class name and its
 * trust level.
 */
#pragma once

// The root of every Windows Runtime interface.

#include "hstring.h"
#include "rpcndr.h"
#include "unknwn.h"

typedef enum TrustLevel
{
    BaseTrust = 0,
    PartialTrust = 1,
    FullTrust = 2,
} TrustLevel;

struct IInspectable : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetIids(ULONG* iidCount, IID** iids) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* className) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* trustLevel) = 0;

protected:
    // Protected, so that nobody deletes an object through this interface; its lifetime ends
    // through Release.
    ~IInspectable() = default;
};

COMPAT_INTERFACE_ID(IInspectable, 0xaf86e2e0, 0xb12d, 0x4c6a, 0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10,
                    0x1e, 0x90);
