#pragma once

// The Windows Runtime's apartments and activation factories.

#include "hstring.h"
#include "inspectable.h"

typedef enum RO_INIT_TYPE
{
    RO_INIT_SINGLETHREADED = 0,
    RO_INIT_MULTITHREADED = 1,
} RO_INIT_TYPE;

// Counted per thread: S_OK for the thread's first, S_FALSE for each further one of the same
// kind, RPC_E_CHANGED_MODE (not counted) when the thread's apartment is of the other kind.
HRESULT WINAPI RoInitialize(RO_INIT_TYPE initType);
// Takes back one RoInitialize of the calling thread that succeeded.
void WINAPI RoUninitialize();
// The factory of the runtime class, asked for an interface; REGDB_E_CLASSNOTREG for a class
// the machine does not have, CO_E_NOTINITIALIZED on a thread without an apartment.
HRESULT WINAPI RoGetActivationFactory(HSTRING activatableClassId, REFIID iid, void** factory);
