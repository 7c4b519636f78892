#pragma once

#include "support/fakeusb/FakeUsbBus.h"

#include <sim/DeviceTree.h>

#include <libusb.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace Vonari {

// The libusb double's bus and the simulated device tree under one roof: a device plugged here
// joins both at once, its device nodes made from the ids and interfaces of its enumeration, so
// that what libusb sees and what Windows says always agree. A composite device (more than one
// interface) has a whole-device node bound to the composite driver and one node per interface;
// any other only the whole-device node.
class UsbMachine
{
public:
    // The services bound, by interface number; an interface absent here has no driver, which
    // Windows shows as the failed install of its node.
    using Drivers = std::map<int, std::u16string>;

    static constexpr char16_t kWinUsb[] = u"WinUSB";

    FakeUsbBus bus;

    FakeTablet& plug(const FakeTabletSetup& setup, const Drivers& drivers = {})
    {
        FakeTablet& tablet = bus.plug(setup);
        addNodes(tablet, setup.serial, drivers);
        return tablet;
    }

    // The nodes of the tablet's present enumeration, for a tablet on a bus of its own.
    static void addNodes(FakeTablet& tablet, const std::string& serial, const Drivers& drivers)
    {
        const std::u16string ids = u"USB\\VID_" + hex4(tablet.vendorId()) + u"&PID_"
            + hex4(tablet.productId());
        std::map<int, FakeInterfaceLayout> interfaces; // the first setting of each
        for (const FakeInterfaceLayout& layout : tablet.interfaces())
            interfaces.try_emplace(layout.number, layout);
        const bool composite = interfaces.size() > 1;
        // Windows names a device without a serial by where it sits.
        const std::u16string instance = serial.empty()
            ? std::u16string(u"5&2A1B3C4D&0&4")
            : std::u16string(serial.begin(), serial.end());
        sim::Device whole = node(ids + u"\\" + instance);
        if (composite) {
            whole.description = u"USB Composite Device";
            whole.service = u"usbccgp";
            whole.deviceClass = u"USB";
        } else if (!interfaces.empty()) {
            bind(whole, interfaces.begin()->second, drivers, interfaces.begin()->first);
        }
        sim::addDevice(whole);
        for (const auto& [number, layout] : interfaces) {
            if (!composite)
                break;
            const std::u16string mi = hex2(uint8_t(number));
            sim::Device interfaceNode = node(ids + u"&MI_" + mi + u"\\7&1C2D3E4F&0&00" + mi);
            bind(interfaceNode, layout, drivers, number);
            sim::addDevice(interfaceNode);
        }
        // Without a libusb driver on its accessory interface libusb finds nothing to claim.
        for (const auto& [number, layout] : interfaces) {
            const auto driver = drivers.find(number);
            if (isAccessory(layout) && (driver == drivers.end() || driver->second != kWinUsb))
                tablet.refuseClaims(LIBUSB_ERROR_NOT_FOUND);
        }
    }

private:
    static std::u16string hex4(uint16_t value) { return hex(value, "%04X"); }
    static std::u16string hex2(uint8_t value) { return hex(value, "%02X"); }

    static std::u16string hex(unsigned value, const char* format)
    {
        char text[8];
        std::snprintf(text, sizeof text, format, value);
        return std::u16string(text, text + std::char_traits<char>::length(text));
    }

    static bool isAccessory(const FakeInterfaceLayout& layout)
    {
        return layout.interfaceClass == 0xFF && layout.subclass == 0xFF && layout.protocol == 0;
    }

    static sim::Device node(std::u16string instanceId)
    {
        sim::Device device;
        device.instanceId = std::move(instanceId);
        device.enumerator = u"USB";
        return device;
    }

    static std::u16string descriptionOf(const FakeInterfaceLayout& layout)
    {
        if (isAccessory(layout))
            return u"Android Accessory Interface";
        if (layout.interfaceClass == 0xFF && layout.subclass == 0x42)
            return u"ADB Interface";
        if (layout.interfaceClass == LIBUSB_CLASS_AUDIO)
            return u"USB Audio Device";
        if (layout.interfaceClass == LIBUSB_CLASS_HID)
            return u"USB Input Device";
        return u"KV-4";
    }

    static void bind(sim::Device& device, const FakeInterfaceLayout& layout,
                     const Drivers& drivers, int number)
    {
        device.description = descriptionOf(layout);
        const std::u16string classId = u"USB\\Class_" + lower(hex2(layout.interfaceClass));
        const std::u16string subclassId = classId + u"&SubClass_" + lower(hex2(layout.subclass));
        device.compatibleIds = {subclassId + u"&Prot_" + lower(hex2(layout.protocol)), subclassId,
                                classId};
        const auto driver = drivers.find(number);
        if (driver != drivers.end()) {
            device.service = driver->second;
            device.deviceClass = u"USBDevice";
        } else {
            device.hasProblem = true;
            device.problem = 28; // CM_PROB_FAILED_INSTALL
        }
    }

    static std::u16string lower(std::u16string text)
    {
        for (char16_t& c : text) {
            if (c >= u'A' && c <= u'F')
                c = char16_t(c - u'A' + u'a');
        }
        return text;
    }
};

} // namespace Vonari
