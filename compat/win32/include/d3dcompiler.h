#pragma once

// The HLSL compiler of d3dcompiler_47.dll, as GetProcAddress hands it out. The machine's compiler
// (<sim/Compute.h>) makes bytecode its device's CreateComputeShader takes, or fails as a test
// chose, with or without a message.

#include "d3dcommon.h"
#include "minwindef.h"

typedef const void* LPCVOID;

HRESULT WINAPI D3DCompile(LPCVOID sourceData, SIZE_T sourceSize, LPCSTR sourceName,
                          const D3D_SHADER_MACRO* defines, ID3DInclude* include,
                          LPCSTR entryPoint, LPCSTR target, UINT flags1, UINT flags2,
                          ID3DBlob** code, ID3DBlob** errorMessages);

typedef HRESULT(WINAPI* pD3DCompile)(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO*,
                                     ID3DInclude*, LPCSTR, LPCSTR, UINT, UINT, ID3DBlob**,
                                     ID3DBlob**);
