// Byte layout of a device-description database file, shared by the reader
// and by the host tool that compiles model sources into database files, so
// both walk the same key table and directory order.
//
// Header only, fixed-width types only: the host tool includes it without the
// platform layer.
#pragma once

#include <cstdint>

namespace ddd_fmt {

// ---- File header ----------------------------------------------------------
inline constexpr std::uint32_t kHeaderSize = 224;
inline constexpr std::uint32_t kDescOffset = 0;       // 64 bytes, ANSI
inline constexpr std::uint32_t kDescWidth = 64;
inline constexpr std::uint32_t kVersionOffset = 64;   // 24 bytes, "x:1.2.3"
inline constexpr std::uint32_t kVersionWidth = 24;
inline constexpr std::uint32_t kFormatOffset = 92;    // u32 big-endian
inline constexpr std::uint32_t kModelOffset = 96;     // 64 bytes, ANSI
inline constexpr std::uint32_t kModelWidth = 64;
inline constexpr std::uint32_t kBaseOffset = 160;     // 64 bytes, ANSI
inline constexpr std::uint32_t kBaseWidth = 64;
inline constexpr std::uint32_t kKeysOffset = 224;     // key 0: u32 length L of keys 1-39
inline constexpr std::uint32_t kKeysDataOffset = 228;
inline constexpr std::uint32_t kDirHeadSize = 6;      // after the keys, not interpreted
inline constexpr std::uint32_t kDirEntrySize = 7;     // 3 bytes + u32 index offset
inline constexpr std::uint32_t kDirEntries = 21;
inline constexpr std::uint32_t kIndexEntrySize = 7;   // byte image, u16 id, u32 offset
inline constexpr std::uint8_t kImageModel = 2;        // index entry image byte: model file

// ---- Keys -----------------------------------------------------------------
inline constexpr int kKeyCount = 40;  // keys 0-39
inline constexpr int kVarSize = 0;    // element size "v": a u16 length precedes each element

struct KeyShape {
  bool counted;       // a u16 element count precedes the data ("n")
  std::uint8_t size;  // element size in bytes, or kVarSize
};

inline constexpr KeyShape kKeyTable[kKeyCount] = {
    {false, 4},                                                   // 0 length of keys 1-39
    {false, 2},                                                   // 1 device picture bitmap id
    {false, 4},                                                   // 2 job-header base size
    {true, 2},                                                    // 3 not read
    {false, 2},                                                   // 4 largest copy count
    {false, 1},                                                   // 5 colour type
    {false, 4},                                                   // 6 attribute filter parameter
    {false, 1},                                                   // 7 conditional DEVMODE fields
    {false, 4},                                                   // 8 not read
    {false, 4},                                                   // 9 not read
    {false, 2},                                                   // 10 printable-area step
    {false, 4},                                                   // 11 not read
    {false, 4},                                                   // 12 device-item mask
    {false, kVarSize},                                            // 13 colour profile
    {true, 1},                                                    // 14 not read
    {false, 4},                                                   // 15 not read
    {false, 2},                                                   // 16 pages per minute
    {false, kVarSize}, {false, kVarSize}, {false, kVarSize},      // 17-19 driver strings 0-2
    {false, kVarSize}, {false, kVarSize}, {false, kVarSize},      // 20-22 driver strings 3-5
    {false, 1},                                                   // 23 model class
    {false, 2},                                                   // 24 fax lines
    {false, 2},                                                   // 25 fax bytes per line
    {false, 4},                                                   // 26 feature word 0
    {true, 2},                                                    // 27 fax cover font ids
    {true, kVarSize},                                             // 28 texts
    {false, kVarSize}, {false, kVarSize}, {false, kVarSize},      // 29-31
    {false, kVarSize}, {false, kVarSize},                         // 32-33 (33 per-user base)
    {true, 2},                                                    // 34 16-bit values
    {true, kVarSize},                                             // 35 resource modules
    {true, kVarSize},                                             // 36 driver strings 6-14
    {false, kVarSize}, {false, kVarSize},                         // 37-38
    {true, 4},                                                    // 39 feature word 1
};

// Key 39 is read only from this format version on.
inline constexpr std::uint32_t kFeatureWord1Format = 5632;

// ---- Record directory -----------------------------------------------------
// Directory entry i holds the index of kDirOrder[i].
inline constexpr std::uint16_t kDirOrder[kDirEntries] = {3,  4,  5,  6,  17, 7,  8,  9,  10, 11, 12,
                                                         13, 14, 15, 16, 18, 19, 20, 21, 22, 23};

// Position of a record type in the directory, -1 when it has none.
constexpr int DirSlotOf(std::uint16_t type) {
  for (std::uint32_t i = 0; i < kDirEntries; ++i)
    if (kDirOrder[i] == type) return static_cast<int>(i);
  return -1;
}

// ---- Record types ---------------------------------------------------------
enum RecType : std::uint16_t {
  kRecHeader = 1,
  kRecDeviceItem = 3,     // settings item, DDMID 4097-4362
  kRecItem = 4,           // settings item, every other DDMID
  kRecTray = 5,
  kRecSource = 6,         // tray-like source
  kRecConstraint7 = 7,
  kRecConstraint8 = 8,
  kRecPreview = 9,
  kRecPaper = 10,
  kRecFont = 11,
  kRecBitmap = 12,
  kRecDeviceOption = 13,  // option of a type-3 item
  kRecOption = 14,        // option of a type-4 item
  kRecJobAttr = 15,
  kRecCondData = 16,
  kRecDims = 17,
  kRecConstraintList = 18,
  kRecFlag = 19,
  kRecDataBlock = 20,
  kRecPreset = 21,
  kRecDevConfig = 22,
  kRecTriples = 23,
  // Kinds that stand alone or live inside lists.
  kRecCondition = 517,
  kRecRawBlock = 522,
  kRecOptionInfo = 523,
};

// Format gates of record fields.
inline constexpr std::uint32_t kGate512 = 512;     // tray byte, paper byte + 4th ref, type 19
inline constexpr std::uint32_t kGate1024 = 1024;   // second names, font entries
inline constexpr std::uint32_t kGate1280 = 1280;   // paper and job-attribute last u16
inline constexpr std::uint32_t kGateFontValue = 256;
inline constexpr std::uint32_t kGatePreset = 768;
inline constexpr std::uint32_t kGateDevConfigFlags = 4096;

// ---- Typed values ---------------------------------------------------------
enum ValueType : std::uint8_t {
  kValBool = 1,
  kValShort = 2,
  kValWord = 3,
  kValLong = 4,
  kValDword = 5,
  kValText = 6,
  kValFloat = 7,
  kValByte = 8,
  kValInt = 10,
  kValBlockRef = 128,  // first u16: 1-based position of a type-20 record
};

// Stored strings: bytes inverted, or a resource reference ending in
// u16 module, u16 string id, 0.
inline constexpr std::uint16_t kResRefTail = 5;

}  // namespace ddd_fmt
