/*
 * Keeps libjpeg's whole-image coefficient arrays in storage that outlives the image, by replacing
 * four methods of its memory manager. For each image, request only records an array's size,
 * realize places the recorded arrays in one block, access returns row pointers into that block,
 * and freePool forgets the records but not the storage. A handle given to libjpeg is the address
 * of an entry in arrays, which is how owns tells these arrays from the library's. Whatever is not
 * taken over goes to the methods saved at construction.
 */
#include "encoders/JpegCoefficientArrays.h"

#include <cstdlib>
#include <cstring>
#include <functional>
// clang-format off: jpeglib needs stdio's FILE first
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace Vonari {

namespace {

// libjpeg's SIMD code reads and writes coefficient blocks with aligned vector moves.
constexpr size_t kAlignment = 64;

// 1 becomes 64, 130 becomes 192, and 0 stays 0; aligned_alloc is given a multiple of its
// alignment.
size_t roundUp(size_t bytes)
{
    return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}

} // namespace

// What libjpeg calls in place of its own methods, for the compressor found in client_data.
struct JpegCoefficientArrays::Methods
{
    static JpegCoefficientArrays& of(j_common_ptr info)
    {
        return *static_cast<JpegCoefficientArrays*>(info->client_data);
    }

    static jvirt_barray_ptr request(j_common_ptr info, int pool, boolean zeroed,
                                    JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION access)
    {
        JpegCoefficientArrays& self = of(info);
        // Arrays of other pools must outlive the image, so they stay with the library, as does any
        // request once the table is full.
        if (pool != JPOOL_IMAGE || self.arrayCount == kMostArrays)
            return self.library->request_virt_barray(info, pool, zeroed, blocksPerRow, rows,
                                                     access);
        Array& array = self.arrays[self.arrayCount++];
        array = {blocksPerRow, rows, zeroed != FALSE, 0};
        // Access is refused until the next realize has given the new array its rows.
        self.laidOut = false;
        return reinterpret_cast<jvirt_barray_ptr>(&array);
    }

    static void realize(j_common_ptr info)
    {
        JpegCoefficientArrays& self = of(info);
        // The library still has to realize the arrays it was left with.
        self.library->realize_virt_arrays(info);
        // ERREXIT1 leaves through the error manager's error_exit and does not come back.
        if (!self.layOut())
            ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    }

    static JBLOCKARRAY access(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION first,
                              JDIMENSION count, boolean writable)
    {
        JpegCoefficientArrays& self = of(info);
        if (!self.owns(handle))
            return self.library->access_virt_barray(info, handle, first, count, writable);
        const Array& array = *reinterpret_cast<const Array*>(handle);
        // The sum is taken in 64 bits so that it cannot wrap. With 100 rows, first 98 and count 2
        // passes, count 3 fails.
        if (!self.laidOut || uint64_t(first) + count > array.rows)
            ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
        // All rows are in memory at once, so nothing is swapped in and writable needs no handling.
        return static_cast<JBLOCKARRAY>(self.rowPointers) + array.firstRow + first;
    }

    // An image's end, or its failure: its arrays go, their storage stays.
    static void freePool(j_common_ptr info, int pool)
    {
        JpegCoefficientArrays& self = of(info);
        if (pool == JPOOL_IMAGE) {
            self.arrayCount = 0;
            self.laidOut = false;
        }
        self.library->free_pool(info, pool);
    }
};

// compressor must already be created, since its memory manager is copied here; the copy is made
// before the body overwrites the methods.
JpegCoefficientArrays::JpegCoefficientArrays(jpeg_compress_struct& compressor)
    : compressor(compressor)
    , library(std::make_unique<jpeg_memory_mgr>(*compressor.mem))
{
    compressor.client_data = this;
    jpeg_memory_mgr& methods = *compressor.mem;
    methods.request_virt_barray = &Methods::request;
    methods.realize_virt_arrays = &Methods::realize;
    methods.access_virt_barray = &Methods::access;
    methods.free_pool = &Methods::freePool;
}

// Has to run while the compressor's memory manager still exists, so before jpeg_destroy_compress.
JpegCoefficientArrays::~JpegCoefficientArrays()
{
    jpeg_memory_mgr& methods = *compressor.mem;
    methods.request_virt_barray = library->request_virt_barray;
    methods.realize_virt_arrays = library->realize_virt_arrays;
    methods.access_virt_barray = library->access_virt_barray;
    methods.free_pool = library->free_pool;
    compressor.client_data = nullptr;
    std::free(blocks);
    std::free(rowPointers);
}

bool JpegCoefficientArrays::owns(const void* handle) const
{
    // handle may point outside arrays, where a plain < on pointers has no specified result;
    // std::less orders any two pointers.
    const std::less<const void*> before;
    return !before(handle, arrays.data()) && before(handle, arrays.data() + arrayCount);
}

// Arrays of 100x50, 50x25 and 50x25 blocks need 7500 blocks and 100 row pointers, and their
// firstRow values are 0, 50 and 75. With no arrays both sizes are 0 and nothing is allocated.
bool JpegCoefficientArrays::layOut()
{
    size_t blockCount = 0;
    size_t rowCount = 0;
    for (size_t i = 0; i < arrayCount; ++i) {
        blockCount += size_t(arrays[i].blocksPerRow) * arrays[i].rows;
        rowCount += arrays[i].rows;
    }
    const size_t bytes = roundUp(blockCount * sizeof(JBLOCK));
    if (bytes > blockBytes) {
        // What the arrays held belonged to the last image: nothing is copied.
        std::free(blocks);
        blocks = std::aligned_alloc(kAlignment, bytes);
        // A failed allocation records 0 bytes, so the next image allocates again instead of using
        // freed storage.
        blockBytes = blocks != nullptr ? bytes : 0;
        if (blocks == nullptr)
            return false;
    }
    if (rowCount > rowCapacity) {
        // If this fails, the old pointer table and its capacity remain valid.
        void* grown = std::realloc(rowPointers, rowCount * sizeof(JBLOCKROW));
        if (grown == nullptr)
            return false;
        rowPointers = grown;
        rowCapacity = rowCount;
    }

    auto* rows = static_cast<JBLOCKARRAY>(rowPointers);
    JBLOCKROW next = static_cast<JBLOCKROW>(blocks);
    size_t row = 0;
    for (size_t i = 0; i < arrayCount; ++i) {
        Array& array = arrays[i];
        array.firstRow = row;
        // The storage still holds an earlier image's coefficients, so an array requested as zeroed
        // is cleared for every image.
        if (array.zeroed)
            std::memset(next, 0, size_t(array.blocksPerRow) * array.rows * sizeof(JBLOCK));
        for (uint32_t r = 0; r < array.rows; ++r, next += array.blocksPerRow)
            rows[row++] = next;
    }
    laidOut = true;
    return true;
}

} // namespace Vonari
