#pragma once

// The machine's compute work on Direct3D 11, as tests set it up and inspect it.
//
// What it models: buffers (constant: dynamic, CPU write, a multiple of 16 bytes; structured
// with unordered access: default usage; staging: CPU read, no binding), a shader-resource view
// of a whole texture with shader-resource binding, an unordered-access view of a structured
// buffer's elements, event queries, compute shaders made from the bytecode of the machine's
// D3DCompile, and the compute bindings of the immediate context. Dispatch runs the reducer's
// shader as a C++ twin of it (same names, same integer steps) over the bound texture, constant
// buffer and output: a fast GPU for the code that drives it, no proof of the shader itself.
//
// Time on the GPU: commands run when they are recorded, but the work counts as finished only
// once the context was flushed (Flush, GetData without D3D11_ASYNC_GETDATA_DONOTFLUSH, a Map
// that may wait), and then after the set delay on the machine's clock, or, while the work is
// held, when the test finishes it. Until then an event query answers S_FALSE and a staging
// buffer that a copy is still filling maps with DXGI_ERROR_WAS_STILL_DRAWING when the map may
// not wait (a map that may wait finishes the work). CreateBuffer, CreateShaderResourceView,
// CreateUnorderedAccessView, CreateComputeShader and CreateQuery can be made to fail
// (sim::failNext with their ID3D11Device names); so can D3DCompile.
//
// d3dcompiler_47.dll lies in the system folder with D3DCompile; a test removes it with
// sim::removeModule. What D3DCompile answers is chosen here.

#include <minwindef.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// What D3DCompile answers from now on: bytecode; E_FAIL with a message blob; E_FAIL without.
enum class CompileAnswer { Bytecode, FailureWithMessage, FailureWithoutMessage };
void setCompileAnswer(CompileAnswer answer, const std::string& message = {});
unsigned compileCalls();

// Flushed work finishes this many milliseconds of the machine's clock after its flush.
void setComputeDelay(DWORD milliseconds);
// While held, flushed work finishes only when finishCompute says so.
void holdCompute(bool held);
// Everything flushed so far is finished.
void finishCompute();

struct DispatchRecord
{
    UINT groupsX;
    UINT groupsY;
    UINT groupsZ;
};
// Dispatch calls that ran, in order.
std::vector<DispatchRecord> dispatches();
// Host time the stand-in GPU's commands took since the reset (the copies between resources and
// the twin's dispatches, which a real GPU runs apart): a benchmark of the code that drives them
// leaves it out.
std::chrono::nanoseconds gpuWorkTime();
// Flush calls of any immediate context.
unsigned contextFlushes();

// Back to bytecode, no delay, nothing held, no records.
void resetCompute();

} // namespace sim
