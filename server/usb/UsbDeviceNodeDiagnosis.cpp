#include "usb/UsbDeviceNodeDiagnosis.h"

#include "base/EscapedText.h"
#include "usb/UsbDeviceNodes.h"

#include <algorithm>
#include <vector>

namespace Vonari {

namespace {

constexpr char kNoNode[] = "Windows has no device node for this interface";

} // namespace

// Reads the nodes afresh and keeps nothing, so the accessory host's worker may call it while
// the probe or anything else does.
std::string diagnoseDeviceNode(uint16_t vendorId, uint16_t productId, int interfaceNumber)
{
    const std::vector<UsbDeviceNode> nodes = enumerateUsbDeviceNodes();
    const auto nodeOf = [&](int number) {
        return std::ranges::find_if(nodes, [&](const UsbDeviceNode& node) {
            return node.vendorId == vendorId && node.productId == productId
                && node.interfaceNumber == number;
        });
    };
    auto node = nodeOf(interfaceNumber);
    // An interface of a device that is not composite has no node of its own.
    if (node == nodes.end() && interfaceNumber != -1)
        node = nodeOf(-1);
    if (node == nodes.end())
        return kNoNode;

    // The description and the instance id carry what the device says of itself.
    std::string text;
    if (!node->description.empty())
        text += "\"" + escapedText(node->description) + "\" ";
    appendEscaped(text, node->instanceId);
    if (!node->service.empty()) {
        text += " is bound to " + escapedText(node->service);
        if (!isLibusbDriver(node->service))
            text += ", which libusb cannot open through";
    } else {
        text += " has NO driver bound";
        if (!node->compatibleIds.empty()) {
            text += " (compatible IDs:";
            for (const std::string& id : node->compatibleIds)
                text += " " + escapedText(id);
            text += ")";
        }
    }
    if (node->hasProblem)
        text += std::string("; problem ") + cmProblemName(node->problem);
    return text;
}

} // namespace Vonari
