#pragma once

#include <libusb.h>

#include <array>
#include <vector>

namespace Vonari {

// One libusb transfer with the buffer it reads into or sends from. userData is what the
// transfer's completion gets back to find its owner.
struct UsbTransferSlot
{
    libusb_transfer* transfer = nullptr;
    std::vector<unsigned char> buffer;
    void* userData = nullptr;
    int index = 0;
    bool receive = false;
};

// The accessory pipe's transfers and buffers: eight for each direction, made together and
// reused until freed. Freeing a transfer that libusb still holds is the caller's fault: it frees
// only once every completion has come back.
class UsbTransferSlots
{
public:
    static constexpr int kPerDirection = 8;

    UsbTransferSlots() = default;
    ~UsbTransferSlots();

    UsbTransferSlots(const UsbTransferSlots&) = delete;
    UsbTransferSlots& operator=(const UsbTransferSlots&) = delete;

    // All of them or none: on a failed allocation whatever was made is freed again. Buffers
    // come zero-filled.
    bool allocate(int receiveBytes, int sendBytes, void* userData);
    // Every transfer, idle ones included; libusb's answers do not matter here.
    void cancelAll();
    void free();
    bool allocated() const { return receive_[0].transfer != nullptr; }

    std::array<UsbTransferSlot, kPerDirection>& receiveSlots() { return receive_; }
    UsbTransferSlot& sendSlot(int index) { return send_[size_t(index)]; }

private:
    std::array<UsbTransferSlot, kPerDirection> receive_;
    std::array<UsbTransferSlot, kPerDirection> send_;
};

} // namespace Vonari
