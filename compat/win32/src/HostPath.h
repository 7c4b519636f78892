#pragma once

// How the file calls read a Windows path here: UTF-8, with "\" as a separator like "/".

#include <string>
#include <string_view>

namespace compat {

std::string hostPath(std::u16string_view path);

} // namespace compat
