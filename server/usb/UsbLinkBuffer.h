#pragma once

#include "links/StagingBuffer.h"

namespace Vonari {

class UsbLink;

// A cable link's write stager: every block it pushes on leaves as one Data frame. It writes
// little-endian until the link is told otherwise.
class UsbLinkBuffer final : public StagingBuffer
{
public:
    explicit UsbLinkBuffer(UsbLink& link);

    // While the link is open: a link that closed or detached drops what it is given.
    bool isOpen() const override;

protected:
    bool pushOn(const char* data, int64_t length) override;

private:
    UsbLink& link_;
};

} // namespace Vonari
