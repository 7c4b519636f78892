/*
 * Makes, cancels and frees the libusb transfers of both directions as one set, each slot labelled
 * with its direction, index and owner.
 */
#include "usb/UsbTransferSlots.h"

namespace Vonari {

UsbTransferSlots::~UsbTransferSlots()
{
    free();
}

bool UsbTransferSlots::allocate(int receiveBytes, int sendBytes, void* userData)
{
    // A repeated call replaces the whole set, so no earlier transfer may still be in flight.
    free();
    for (int i = 0; i < kPerDirection; ++i) {
        for (const bool receive : {true, false}) {
            UsbTransferSlot& slot = (receive ? receive_ : send_)[size_t(i)];
            slot.receive = receive;
            slot.index = i;
            slot.userData = userData;
            slot.buffer.assign(size_t(receive ? receiveBytes : sendBytes), 0);
            slot.transfer = libusb_alloc_transfer(0);
            if (slot.transfer == nullptr) {
                free();
                return false;
            }
        }
    }
    return true;
}

void UsbTransferSlots::cancelAll()
{
    for (auto* side : {&receive_, &send_}) {
        for (UsbTransferSlot& slot : *side) {
            if (slot.transfer != nullptr)
                libusb_cancel_transfer(slot.transfer);
        }
    }
}

void UsbTransferSlots::free()
{
    for (auto* side : {&receive_, &send_}) {
        for (UsbTransferSlot& slot : *side) {
            // libusb ignores null here, so a half-made set and a repeated free both work.
            libusb_free_transfer(slot.transfer);
            slot.transfer = nullptr;
            slot.buffer = {};
        }
    }
}

} // namespace Vonari
