/*
 * Derives adapters from the display list: an adapter exists because displays name its LUID, and it
 * is enumerated in the order they first do. Lookups run under the model's lock and build a new
 * object each time, so equal adapters are compared by LUID, not by pointer. An adapter object
 * keeps its LUID and description but no display, and EnumOutputs reads the list afresh.
 */
#include "DxgiAdapter.h"

#include "DisplayModel.h"
#include "DxgiOutput.h"

#include <algorithm>
#include <vector>

namespace compat {
namespace {

// Keeps the first mention of each LUID: displays on adapters 7, 9 and 7 give 7, 9. The indices of
// DxgiAdapter::make count along this list.
std::vector<uint64_t> adapterLuids(const std::vector<ModelDisplay>& displays)
{
    std::vector<uint64_t> luids;
    for (const ModelDisplay& entry : displays)
        if (std::ranges::find(luids, entry.display.adapterLuid) == luids.end())
            luids.push_back(entry.display.adapterLuid);
    return luids;
}

} // namespace

LUID toLuid(uint64_t luid)
{
    // Low half first: 0x0000000100000002 gives LowPart 2 and HighPart 1.
    return {DWORD(luid & 0xFFFFFFFF), LONG(luid >> 32)};
}

uint64_t fromLuid(LUID luid)
{
    // HighPart is signed; going through uint32_t keeps its bits, so toLuid and this undo each
    // other for negative halves too.
    return uint64_t(uint32_t(luid.HighPart)) << 32 | luid.LowPart;
}

DxgiAdapter* DxgiAdapter::withLuid(uint64_t luid)
{
    return DisplayModel::instance().read(
        [luid](const std::vector<ModelDisplay>& displays) -> DxgiAdapter* {
            const auto named = std::ranges::find(displays, luid, [](const ModelDisplay& e) {
                return e.display.adapterLuid;
            });
            // The description comes from the first display that names the LUID, also when later
            // ones carry another text.
            return named != displays.end() ? new DxgiAdapter(luid, named->display.adapterString)
                                           : nullptr;
        });
}

DxgiAdapter* DxgiAdapter::ofDevice(uint64_t luid)
{
    DxgiAdapter* named = withLuid(luid);
    // With no display left to take a description from, the default display's text is used, so the
    // result is never null.
    return named != nullptr ? named : new DxgiAdapter(luid, sim::Display{}.adapterString);
}

DxgiAdapter* DxgiAdapter::make(UINT index)
{
    return DisplayModel::instance().read(
        [index](const std::vector<ModelDisplay>& displays) -> DxgiAdapter* {
            const std::vector<uint64_t> luids = adapterLuids(displays);
            if (index >= luids.size())
                return nullptr;
            const auto first = std::ranges::find(displays, luids[index], [](const ModelDisplay& e) {
                return e.display.adapterLuid;
            });
            return new DxgiAdapter(luids[index], first->display.adapterString);
        });
}

std::optional<uint64_t> DxgiAdapter::deviceAdapter(IDXGIAdapter* adapter)
{
    // No adapter means the first display's one. LUID 0 here is a valid answer, distinct from the
    // empty optional that rejects an adapter.
    if (adapter == nullptr)
        return DisplayModel::instance().read([](const std::vector<ModelDisplay>& displays) {
            return displays.empty() ? uint64_t(0) : displays.front().display.adapterLuid;
        });
    // The cast yields null for an adapter implemented by another class; one of ours must also
    // still be alive.
    auto* own = dynamic_cast<DxgiAdapter*>(adapter);
    if (own == nullptr || !own->alive())
        return std::nullopt;
    return own->luid_;
}

DxgiAdapter::DxgiAdapter(uint64_t luid, std::u16string description)
    : luid_(luid), description_(std::move(description))
{
}

HRESULT DxgiAdapter::EnumOutputs(UINT index, IDXGIOutput** output)
{
    if (!alive())
        return E_FAIL;
    if (output == nullptr)
        return E_INVALIDARG;
    *output = DisplayModel::instance().read(
        [&](const std::vector<ModelDisplay>& displays) -> IDXGIOutput* {
            // Counts this adapter's displays alone, attached or not. With displays on adapters 7,
            // 9 and 7, index 1 on adapter 7 is the third display.
            UINT place = 0;
            for (const ModelDisplay& entry : displays) {
                if (entry.display.adapterLuid != luid_)
                    continue;
                // The output gets the monitor handle instead of a reference to the entry, which
                // would dangle once the vector changes.
                if (place++ == index)
                    return new DxgiOutput(luid_, entry.monitor);
            }
            return nullptr;
        });
    return *output == nullptr ? DXGI_ERROR_NOT_FOUND : S_OK;
}

HRESULT DxgiAdapter::GetDesc1(DXGI_ADAPTER_DESC1* desc)
{
    if (!alive())
        return E_FAIL;
    if (desc == nullptr)
        return E_INVALIDARG;
    *desc = {};
    // Copies no null; the record was zeroed just before, and add limits a display's text to one
    // less than the field holds.
    std::ranges::copy(description_, desc->Description);
    desc->AdapterLuid = toLuid(luid_);
    return S_OK;
}

} // namespace compat
