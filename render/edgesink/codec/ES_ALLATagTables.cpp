/*
 * Builds the byte-to-class table at compile time and serves it, with the small class-to-byte
 * table, as arrays, through getters and by a lookup on the low byte of a value.
 */
#include "render/edgesink/codec/ES_ALLATagTables.h"

namespace {

struct TagToClassTable {
    uint8_t entries[ES_ALLA_TAG_BYTES];
    constexpr TagToClassTable() : entries() {
        for (int32_t i = 0; i < ES_ALLA_TAG_BYTES; ++i) entries[i] = i == 0xFF ? 2 : 0;
    }
};
constexpr TagToClassTable kTagToClass;

}  // namespace

const uint8_t ES_ALLA_ClassToTag[ES_ALLA_TAG_CLASSES] = {0x00, 0x00, 0xFF, 0x00};

// A plain array cannot be initialised from the struct's array member, so the macros spell out the
// 256 elements as constants.
const uint8_t ES_ALLA_TagToClass[ES_ALLA_TAG_BYTES] = {
#define ES_T(i) kTagToClass.entries[i]
#define ES_T8(i) ES_T(i), ES_T(i + 1), ES_T(i + 2), ES_T(i + 3), ES_T(i + 4), ES_T(i + 5), ES_T(i + 6), ES_T(i + 7)
#define ES_T64(i) ES_T8(i), ES_T8(i + 8), ES_T8(i + 16), ES_T8(i + 24), ES_T8(i + 32), ES_T8(i + 40), ES_T8(i + 48), ES_T8(i + 56)
    ES_T64(0), ES_T64(64), ES_T64(128), ES_T64(192)
#undef ES_T64
#undef ES_T8
#undef ES_T
};

const int32_t ES_ALLA_TagToClassCount = ES_ALLA_TAG_BYTES;

const uint8_t* ES_ALLA_GetClassToTag() { return ES_ALLA_ClassToTag; }

const uint8_t* ES_ALLA_GetTagToClass() { return ES_ALLA_TagToClass; }

int32_t ES_ALLA_TagClass(int32_t value) {
    // Higher bits are dropped, so -1 gives tag 0xFF and class 2.
    const int32_t tag = value & 0xFF;
    if (tag >= ES_ALLA_TagToClassCount) return -1;
    return ES_ALLA_TagToClass[tag];
}
