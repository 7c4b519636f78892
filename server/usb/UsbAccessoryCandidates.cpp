/*
 * Chooses the devices of a USB scan that can serve as accessories and finds the endpoints for
 * talking to one. The scan judges by the vendor and product ids of the device descriptor; the
 * interface search goes on to the configuration and matches class codes and endpoint directions.
 * The two share no state: the caller carries the device pointer from one to the other while the
 * list still lives.
 */
#include "usb/UsbAccessoryCandidates.h"

#include "usb/UsbConfigDescriptor.h"
#include "usb/UsbDeviceList.h"
#include "usb/UsbPortPath.h"

#include <algorithm>
#include <span>

namespace Vonari {

namespace {

constexpr uint16_t kFirstAccessoryProduct = 0x2D00;
constexpr uint16_t kLastAccessoryProduct = 0x2D03;
constexpr uint16_t kFirstAudioProduct = 0x2D04;
constexpr uint16_t kLastAudioProduct = 0x2D05;

constexpr uint8_t kVendorSpecificClass = 0xFF;
constexpr uint8_t kAccessorySubclass = 0xFF;
constexpr uint8_t kAccessoryProtocol = 0x00;

bool isBulk(const libusb_endpoint_descriptor& endpoint)
{
    // The low two bits hold the transfer type; the higher ones have other uses and must not affect
    // the comparison.
    return (endpoint.bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_BULK;
}

bool isIn(const libusb_endpoint_descriptor& endpoint)
{
    // Bit 7 is the direction: 0x81 is an IN endpoint, 0x01 an OUT endpoint.
    return (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
}

// The setting's endpoints when it is the accessory interface.
std::optional<AccessoryEndpoints> accessoryEndpoints(const libusb_interface_descriptor& setting)
{
    // The class alone would not do: Android's debug interface is also 0xFF, but with subclass 0x42
    // and protocol 1.
    if (setting.bInterfaceClass != kVendorSpecificClass
        || setting.bInterfaceSubClass != kAccessorySubclass
        || setting.bInterfaceProtocol != kAccessoryProtocol)
        return std::nullopt;
    // A setting without endpoints gives an empty span, so both searches reach the end and the
    // setting is refused.
    const std::span endpoints(setting.endpoint, setting.bNumEndpoints);
    const auto bulkIn = std::ranges::find_if(
        endpoints, [](const auto& endpoint) { return isBulk(endpoint) && isIn(endpoint); });
    const auto bulkOut = std::ranges::find_if(
        endpoints, [](const auto& endpoint) { return isBulk(endpoint) && !isIn(endpoint); });
    if (bulkIn == endpoints.end() || bulkOut == endpoints.end())
        return std::nullopt;
    AccessoryEndpoints found;
    found.inEndpoint = bulkIn->bEndpointAddress;
    found.outEndpoint = bulkOut->bEndpointAddress;
    found.interfaceNumber = setting.bInterfaceNumber;
    found.maxPacketSize = bulkIn->wMaxPacketSize != 0 ? bulkIn->wMaxPacketSize
                                                      : AccessoryEndpoints::kDefaultPacketSize;
    return found;
}

} // namespace

bool isAccessoryMode(uint16_t vendorId, uint16_t productId)
{
    // The vendor must match too, since product numbers are each vendor's own. With it, 0x2D01
    // passes and 0x2D04 does not.
    return vendorId == kAccessoryVendorId && productId >= kFirstAccessoryProduct
        && productId <= kLastAccessoryProduct;
}

bool isAccessoryAudioOnly(uint16_t vendorId, uint16_t productId)
{
    return vendorId == kAccessoryVendorId && productId >= kFirstAudioProduct
        && productId <= kLastAudioProduct;
}

std::vector<AccessoryCandidate> scanCandidates(const UsbDeviceList& list)
{
    std::vector<AccessoryCandidate> candidates;
    for (libusb_device* device : list.devices()) {
        libusb_device_descriptor descriptor{};
        // An unreadable device is left out without ending the scan.
        if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS)
            continue;
        const uint16_t vendorId = descriptor.idVendor;
        const uint16_t productId = descriptor.idProduct;
        // Has to come before the vendor test: these products carry 0x18D1, which is in the vendor
        // list, and would otherwise be taken for devices still to be switched.
        if (isAccessoryAudioOnly(vendorId, productId))
            continue;
        const bool accessoryMode = isAccessoryMode(vendorId, productId);
        if (!accessoryMode && std::ranges::find(accessoryVendorIds, vendorId) == accessoryVendorIds.end())
            continue;
        candidates.push_back({device, vendorId, productId, usbPortPath(device), accessoryMode});
    }
    // The iterator form: clang's ranges over this libstdc++ reject the projection's subrange.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const AccessoryCandidate& candidate) { return candidate.accessoryMode; });
    return candidates;
}

std::optional<AccessoryEndpoints> findAccessoryInterface(libusb_device* device)
{
    const UsbConfigDescriptor config(device);
    // An unreadable configuration gives the same answer as one without the interface; callers
    // can't tell them apart.
    if (!config)
        return std::nullopt;
    for (const libusb_interface& interface : std::span(config->interface, config->bNumInterfaces)) {
        // The count is a signed int; without the max, -1 would become a huge size_t and the loop
        // would run far past the array.
        for (const libusb_interface_descriptor& setting :
             std::span(interface.altsetting, size_t(std::max(interface.num_altsetting, 0)))) {
            // A setting with the right codes but no bulk pair doesn't end the search. The result
            // holds copied numbers, so nothing in it points into config.
            if (std::optional<AccessoryEndpoints> found = accessoryEndpoints(setting))
                return found;
        }
    }
    return std::nullopt;
}

} // namespace Vonari
