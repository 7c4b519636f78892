/*
 * Answers shader compilations without reading the HLSL: D3DCompile checks its arguments and
 * returns whatever setCompileAnswer last chose. Its bytecode is a fixed marker line followed by
 * the entry point's name, and isComputeBytecode later recognises it by that marker. The chosen
 * answer, its message and the call count share one state behind one mutex, which
 * resetShaderCompiler returns to its defaults.
 */
#include "ShaderCompiler.h"

#include "ComObject.h"
#include "Exports.h"
#include "Failures.h"

#include <d3dcompiler.h>
#include <sim/Compute.h>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace compat {
namespace {

constexpr std::string_view kComputeMagic = "machine bytecode cs_5_0\n";

class Blob final : public ComObject<ID3D10Blob, IUnknown>
{
public:
    explicit Blob(std::string_view text) : bytes(text.begin(), text.end()) {}

    LPVOID STDMETHODCALLTYPE GetBufferPointer() override
    {
        return alive() ? bytes.data() : nullptr;
    }
    SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return alive() ? bytes.size() : 0; }

private:
    // Drops the bytes on release; from then on the getters rely on alive() to answer null and 0.
    void released() override { bytes = {}; }

    std::vector<char> bytes;
};

struct CompilerState
{
    std::mutex lock;
    sim::CompileAnswer answer = sim::CompileAnswer::Bytecode;
    std::string message;
    unsigned calls = 0;
};

// Built on first use, so it is ready even for a call made while other static objects are being
// constructed.
CompilerState& compilerState()
{
    static CompilerState state;
    return state;
}

} // namespace

bool isComputeBytecode(const void* bytecode, SIZE_T length)
{
    // The length is tested first so that memcmp stays inside the buffer. It must exceed the
    // marker's 24 bytes: at least one character of an entry point has to follow.
    return bytecode != nullptr && length > kComputeMagic.size()
           && std::memcmp(bytecode, kComputeMagic.data(), kComputeMagic.size()) == 0;
}

void resetShaderCompiler()
{
    CompilerState& state = compilerState();
    std::lock_guard guard(state.lock);
    state.answer = sim::CompileAnswer::Bytecode;
    state.message.clear();
    state.calls = 0;
}

} // namespace compat

HRESULT WINAPI D3DCompile(LPCVOID sourceData, SIZE_T sourceSize, LPCSTR, const D3D_SHADER_MACRO*,
                          ID3DInclude*, LPCSTR entryPoint, LPCSTR target, UINT, UINT,
                          ID3DBlob** code, ID3DBlob** errorMessages)
{
    // Both outputs are nulled before anything can fail, so no failure leaves a stale pointer
    // behind.
    if (code != nullptr)
        *code = nullptr;
    if (errorMessages != nullptr)
        *errorMessages = nullptr;
    compat::CompilerState& state = compat::compilerState();
    std::lock_guard guard(state.lock);
    // Counts every call, including those that fail by injection or by their arguments.
    ++state.calls;
    if (const std::optional<HRESULT> injected = compat::injectedResult("D3DCompile"))
        return *injected;
    if (sourceData == nullptr || sourceSize == 0 || entryPoint == nullptr || target == nullptr
        || code == nullptr)
        return E_INVALIDARG;
    // The chosen failures come before the target is checked, so they apply to any target string.
    switch (state.answer) {
    case sim::CompileAnswer::FailureWithMessage:
        if (errorMessages != nullptr)
            *errorMessages = new compat::Blob(state.message);
        return E_FAIL;
    case sim::CompileAnswer::FailureWithoutMessage:
        return E_FAIL;
    case sim::CompileAnswer::Bytecode:
        break;
    }
    if (std::string_view(target) != "cs_5_0")
        return E_INVALIDARG;
    // For the entry point main this is 24 + 4 = 28 bytes, which isComputeBytecode accepts.
    const std::string bytecode = std::string(compat::kComputeMagic) + entryPoint;
    *code = new compat::Blob(bytecode);
    return S_OK;
}

namespace {

const compat::ModuleExports d3dcompiler(u"d3dcompiler_47.dll", sim::ModulePlace::SystemFolder,
                                        {{"D3DCompile", compat::exported(&D3DCompile)}});

} // namespace

namespace sim {

void setCompileAnswer(CompileAnswer answer, const std::string& message)
{
    compat::CompilerState& state = compat::compilerState();
    std::lock_guard guard(state.lock);
    // Stays in force for all later compilations until set again or reset. The message is used only
    // by FailureWithMessage, and the call count is not touched.
    state.answer = answer;
    state.message = message;
}

unsigned compileCalls()
{
    compat::CompilerState& state = compat::compilerState();
    std::lock_guard guard(state.lock);
    return state.calls;
}

} // namespace sim
