#pragma once

// Asking an object for an interface by the type of the pointer that receives it.

#include "unknwn.h"

#include <type_traits>

template <class Interface>
void** IID_PPV_ARGS_Helper(Interface** object)
{
    static_assert(std::is_base_of_v<IUnknown, Interface>, "not a COM interface");
    return reinterpret_cast<void**>(object);
}

#define IID_PPV_ARGS(object) __uuidof(**(object)), IID_PPV_ARGS_Helper(object)
