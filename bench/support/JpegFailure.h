#pragma once

#include <csetjmp>
#include <cstdio>

// clang-format off: jpeglib needs stdio's FILE first
#include <jpeglib.h>
// clang-format on

namespace Vonari {

// libjpeg's error manager for code that ends a failed call by jumping back to where it set
// jump; it prints nothing.
struct JpegFailure
{
    jpeg_error_mgr manager{};
    std::jmp_buf jump;

    // Makes this the error manager of a compressor or decompressor not yet created.
    void attachTo(j_common_ptr info)
    {
        jpeg_std_error(&manager);
        manager.error_exit = &jumpBack;
        manager.output_message = &discard;
        info->err = &manager;
    }

private:
    [[noreturn]] static void jumpBack(j_common_ptr info)
    {
        std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
    }
    static void discard(j_common_ptr) {}
};

} // namespace Vonari
