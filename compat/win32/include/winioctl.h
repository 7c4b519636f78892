#pragma once

// I/O control codes as DeviceIoControl takes them: the device type, the function, the buffer
// method and the access required, packed into 32 bits.

#define CTL_CODE(DeviceType, Function, Method, Access)                                           \
    (((DeviceType) << 16) | ((Access) << 14) | ((Function) << 2) | (Method))

#define METHOD_BUFFERED 0

#define FILE_ANY_ACCESS 0
