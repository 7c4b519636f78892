# The fuzz build instruments every library of the tree for libFuzzer's coverage and for the
# address and undefined-behaviour sanitizers; only the fuzz targets link libFuzzer itself.
# Undefined behaviour aborts, so that libFuzzer sees it as a finding rather than a line.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
]] VONARI_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)

if(VONARI_HAVE_LIBFUZZER)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
else()
  message(WARNING "VONARI_FUZZ: ${CMAKE_CXX_COMPILER} offers no -fsanitize=fuzzer, so no fuzz "
    "target is built; configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
endif()
