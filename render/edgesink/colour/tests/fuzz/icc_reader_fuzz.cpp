// libFuzzer target over the ICC profile reader: any byte string is parsed as
// a profile and, when it parses, pixels are sent through it; the sanitizers
// catch any read outside the bytes or the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "render/edgesink/colour/CST_ColorObject.h"
#include "render/imager/DCM_WorkMemory.h"

// The reader's work memory, as plain heap blocks.
void* DCM_WorkMemory_Alloc(DCM_WorkMemory*, int32_t size) {
    return size > 0 && size <= (64 << 20) ? std::malloc(static_cast<size_t>(size)) : nullptr;
}
void DCM_WorkMemory_Free(DCM_WorkMemory*, void* block) { std::free(block); }
// The table builder beside the reader fetches nothing here.
const void* ES_Resource_GetBuffer(const DCM_Controller*, uint32_t, uint32_t) { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    auto record = std::make_unique<CST_ProfileRecord>();
    record->path = nullptr;
    if (CST_ParseProfile(data, size, record.get(), nullptr) != 0) return 0;
    uint8_t pixels[3 * 9] = {0, 0, 0, 255, 255, 255, 1, 128, 254, 255, 0, 0, 0, 255, 0, 0, 0, 255, 17, 34, 51,
                             250, 5, 120, 99, 99, 99};
    CST_ProfileTransform(record.get(), pixels, pixels, 9);
    return 0;
}
