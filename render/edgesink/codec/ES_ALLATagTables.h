// The tag tables the ALLA and SQ21 coders share: object class -> tag byte and
// tag byte -> object class. Only class 2 (images) has a tag of its own.
// Read-only; safe from any thread.
#pragma once

#include <cstdint>

constexpr int32_t ES_ALLA_TAG_CLASSES = 4;
constexpr int32_t ES_ALLA_TAG_BYTES = 256;

// Class 0, 1, 3 -> 0x00; class 2 -> 0xFF.
extern const uint8_t ES_ALLA_ClassToTag[ES_ALLA_TAG_CLASSES];
// 0xFF -> 2, every other byte -> 0.
extern const uint8_t ES_ALLA_TagToClass[ES_ALLA_TAG_BYTES];
// Entries of ES_ALLA_TagToClass.
extern const int32_t ES_ALLA_TagToClassCount;

const uint8_t* ES_ALLA_GetClassToTag();
const uint8_t* ES_ALLA_GetTagToClass();

// The class of the tag byte in the low byte of `value`; -1 when that byte is
// not below the table's entry count.
int32_t ES_ALLA_TagClass(int32_t value);

// The tag byte of the class in bits 0-1 of `flags` (never outside the table).
inline uint8_t ES_ALLA_FlagsTag(int32_t flags) { return ES_ALLA_ClassToTag[flags & 3]; }
