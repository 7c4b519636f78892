#pragma once

#include <iddcx.h>
#include <wdf.h>

namespace Vonari {

// The channel's dispatch of one I/O control request, which it always completes: the device's
// state, the request's file object, then the frame codes with their sizes, then the control
// codes with their 32-byte status reply.
EVT_IDD_CX_DEVICE_IO_CONTROL dispatchIoControl;

} // namespace Vonari
