#pragma once

// The system's device property keys.

#include "devpropdef.h"

// The device instance id (DEVPROP_TYPE_STRING), also read through a device interface.
DEFINE_DEVPROPKEY(DEVPKEY_Device_InstanceId, 0x78c34fc8, 0x104a, 0x4aca, 0x9e, 0xa4, 0x52, 0x4d,
                  0x52, 0x99, 0x6e, 0x57, 256);
