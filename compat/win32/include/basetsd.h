#pragma once

// Integers the width of a pointer or of a size.

#include <cstddef>
#include <cstdint>

typedef std::size_t SIZE_T;
typedef uintptr_t ULONG_PTR;

static_assert(sizeof(SIZE_T) == sizeof(void*) && sizeof(ULONG_PTR) == sizeof(void*));

typedef uint16_t UINT16;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;
