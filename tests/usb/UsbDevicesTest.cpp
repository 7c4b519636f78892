/*
 * Pins down what the libusb wrappers answer when nothing is behind them: an empty bus, a null
 * context, a null device, or a handle that was never opened.
 */
#include "usb/UsbConfigDescriptor.h"
#include "usb/UsbContext.h"
#include "usb/UsbDeviceHandle.h"
#include "usb/UsbDeviceList.h"
#include "usb/UsbLogCapture.h"
#include "usb/UsbPortPath.h"

#include <gtest/gtest.h>
#include <libusb.h>

namespace Vonari {
namespace {

// The machine's bus is empty here, so the list is too; a failed listing is told apart by -1.
TEST(UsbDevicesTest, ListsTheEmptyBusAndNothingWithoutAContext)
{
    UsbLogLevelScope scope(1);
    UsbContext context;
    ASSERT_TRUE(context.init(false));
    const UsbDeviceList list(context.get());
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(list.devices().empty());

    const UsbDeviceList none(nullptr);
    EXPECT_EQ(none.count(), -1);
    EXPECT_TRUE(none.devices().empty());
}

TEST(UsbDevicesTest, AHandleWithoutADeviceAnswersWithLibusbCodes)
{
    UsbDeviceHandle handle;
    EXPECT_EQ(handle.open(nullptr), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(handle.get(), nullptr);
    // The failed open leaves the handle empty, so this and the calls below must cope without a
    // device and answer with a code or an empty value.
    EXPECT_EQ(handle.claim(0), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(handle.claimedInterface(), -1);
    EXPECT_EQ(handle.serialNumber(), "");
    EXPECT_EQ(handle.release(), nullptr);
    // Closing is allowed on a handle that holds nothing, and it stays empty.
    handle.close();
    EXPECT_EQ(handle.get(), nullptr);
}

TEST(UsbDevicesTest, NoDeviceGivesNoDescriptorAndNoPath)
{
    const UsbConfigDescriptor descriptor(nullptr);
    EXPECT_FALSE(descriptor);
    EXPECT_EQ(descriptor.get(), nullptr);
    EXPECT_EQ(usbPortPath(nullptr), "");
}

} // namespace
} // namespace Vonari
