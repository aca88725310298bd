// The colour object: a private copy of the caller's 14,392-byte colour block
// with the tables the table builder makes from it, and the kernels that turn
// the renderer's internal pixels (blue, green, red, x in bytes 0-3) into the
// page's output form. The exported calls are declared in ES_Interface.h; this
// header holds the layout and the building blocks the table builder, the
// profile reader and the tests share. Not thread-safe: one object per job
// controller, used on the thread that drives the library handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/edgesink/ES_Interface.h"

struct DCM_Controller;
struct DCM_WorkMemory;

// Class flag bits (one word per object class; unlisted bits are ignored).
constexpr uint32_t CST_ADJUST = 0x1;               // enables matrix, tone and profile steps
constexpr uint32_t CST_GRAY_TO_BLACK = 0x2;        // four-component: equal bytes -> byte 0 alone
constexpr uint32_t CST_NONWHITE_TO_BLACK = 0x4;    // gray other than 255 -> 0
constexpr uint32_t CST_MATRIX = 0x18;              // either bit: white point and gamma matrix
constexpr uint32_t CST_PROFILE1 = 0x20;            // profile 1, pixel form
constexpr uint32_t CST_PROFILE2 = 0x40;            // profile 2, line form
constexpr uint32_t CST_TONE = 0x380;               // any bit: brightness, contrast, saturation
constexpr uint32_t CST_NO_CURVE_ADJUST = 0x400;    // output curves used as fetched
constexpr uint32_t CST_NO_CURVES = 0x800;          // no output curves, no class table
constexpr uint32_t CST_NO_GRID = 0x1000;           // four-component without grid: bytes 0, 2 exchanged

// Output classes (every value not listed here is four-component).
constexpr uint16_t CST_OUT_RGB0 = 0;
constexpr uint16_t CST_OUT_RGB1 = 1;
constexpr uint16_t CST_OUT_GRAY_INK = 4;    // 255 - gray, or the class table at 255 - gray
constexpr uint16_t CST_OUT_GRAY_LIGHT = 5;  // gray, or the class table at gray

constexpr int32_t CST_OBJECT_BYTES = 14392;
constexpr int32_t CST_GRID_POINTS = 17;
constexpr int32_t CST_GRID_NODES = 17 * 17 * 17;
constexpr int32_t CST_ENC_ENTRIES = 4096;  // sRGB re-encoding from 12 bits
constexpr int32_t CST_PATH_BYTES = 512;

// Resource block of type 101: input curves and a 17^3 grid of four output bytes.
struct CST_GridTable {
    uint8_t inputCurves[3][256];      // curve j on pixel byte j (blue, green, red)
    uint32_t nodes[CST_GRID_NODES];   // node (i0, i1, i2) at i0*289 + i1*17 + i2; bits 31-24 = byte 0
};
static_assert(sizeof(CST_GridTable) == 20420);
static_assert(offsetof(CST_GridTable, nodes) == 768);

// Resource block of type 103, id 4000.
struct CST_CurveSet {
    uint8_t curves[4][256];  // curve j maps output byte j
};
static_assert(sizeof(CST_CurveSet) == 1024);

// Resource block of type 103, id 4500 + n.
struct CST_ClassTable {
    uint8_t map[256];  // ink amount (or gray for light form) -> output byte
};
static_assert(sizeof(CST_ClassTable) == 256);

// White point and gamma of one class.
struct CST_MatrixRecord {
    uint16_t curves[3][256];  // curve j on byte j; 65,535 = full
    int32_t matrix[9];        // 16.16, rows red, green, blue; columns red, green, blue
    int32_t corners[8][3];    // near-white cube, (red, green, blue) 16-bit; LLL, HLL, LHL, HHL, LLH, HLH, LHH, HHH
    int32_t nearWhite;        // 1: corners in use (white points 5000 and 9300)
};
static_assert(sizeof(CST_MatrixRecord) == 1672);

// Brightness, contrast and saturation of one class.
struct CST_ToneRecord {
    struct {
        int32_t k[3];    // 16.16 coefficients on red, green, blue
        int32_t offset;  // 16.16; the integer part is added
    } rows[3];           // red, green, blue
    int32_t grayGain;    // 16.16
    int32_t grayOffset;  // 16.16
};
static_assert(sizeof(CST_ToneRecord) == 56);

// Output curves and class table of one class.
struct CST_ClassCurves {
    uint8_t curves[4][256];  // curve j maps output byte j
    uint8_t classTable[256];
};
static_assert(sizeof(CST_ClassCurves) == 1280);

// One ICC profile, read at every table build (from work memory).
struct CST_ProfileRecord {
    const char* path;                         // the path inside the colour object
    uint16_t curves[3][256];                  // curve 0 on red (byte 2), 1 green, 2 blue (byte 0)
    int32_t matrix[9];                        // 16.16 row-major, rows and columns red, green, blue
    uint16_t grid[CST_GRID_NODES][3];         // node (r, g, b) at r*289 + g*17 + b; linear 16-bit
    int32_t mode;                             // 0 matrix, 1 grid, -1 none (pixels pass)
};

// The references that survive CST_Update: the first six words lie where the
// caller's block keeps the library's pointer words (10296-10343), the two
// profile records follow.
struct CST_Kept {
    const CST_GridTable* grid[3];   // per class, inside the resource library
    DCM_WorkMemory* memory;
    DCM_Controller* controller;
    CST_ColorObject* self;
    CST_ProfileRecord* profile[2];  // profile 1 and 2, or null
};
static_assert(sizeof(CST_Kept) == 64);

struct CST_ColorObject {
    // Settings copied from the block.
    uint32_t size;                   // 0 in the library's copy
    uint32_t classFlags[3];          // CST_ClassFlags of classes 0, 1, 2
    struct {
        uint32_t whitePoint;         // 0, 5000, 6500, 9300 (others become 6500)
        uint32_t gamma;              // gamma x 10: 0, 10, 14, 18, 22, 26 (others become 10)
    } tone[3];
    int8_t adjust[3][4];             // brightness, contrast, saturation, reserved (-100..100)
    uint16_t prepared;               // 1
    uint16_t outputClass;            // CST_OUT_* or four-component
    uint32_t tableSelect[3];         // byte 0 grid id (type 101), byte 1 class table n (103, 4500 + n)
    uint32_t density[3];             // byte 0: density
    int8_t curveOffsets[3][4][4];    // 3-point offsets (a, b, c, unused) of curves 0-3
    // Tables built by CST_BuildTables.
    CST_MatrixRecord matrix[3];
    CST_ToneRecord toneRecord[3];
    uint8_t pad5312[96];
    uint8_t unread5408[8];
    char profilePath[2][CST_PATH_BYTES];  // empty = none
    CST_ClassCurves curves[3];
    uint8_t pad10280[16];
    // Start of the 4,096-byte scratch area.
    CST_Kept kept;
    uint8_t scratch[4032];
};
static_assert(sizeof(CST_ColorObject) == CST_OBJECT_BYTES);
static_assert(offsetof(CST_ColorObject, classFlags) == 4);
static_assert(offsetof(CST_ColorObject, tone) == 16);
static_assert(offsetof(CST_ColorObject, adjust) == 40);
static_assert(offsetof(CST_ColorObject, outputClass) == 54);
static_assert(offsetof(CST_ColorObject, tableSelect) == 56);
static_assert(offsetof(CST_ColorObject, density) == 68);
static_assert(offsetof(CST_ColorObject, curveOffsets) == 80);
static_assert(offsetof(CST_ColorObject, matrix) == 128);
static_assert(offsetof(CST_ColorObject, profilePath) == 5416);
static_assert(offsetof(CST_ColorObject, curves) == 6440);
static_assert(offsetof(CST_ColorObject, kept) == 10296);
static_assert(offsetof(CST_ColorObject, kept.memory) == 10320);
static_assert(offsetof(CST_ColorObject, kept.self) == 10336);

// ---- table building (CST_Tables.cpp) ---------------------------------------

// The sRGB re-encoding table: enc[i] = round(255 * sRGB(i / 4095)).
const uint8_t* CST_SRGBTable();

// Builds every table from the object's settings. 0, -1 for a null object.
int32_t CST_BuildTables(CST_ColorObject* object);
// White point and gamma (rewritten to 6500 / 10 when outside the lists). 0; -1 null.
int32_t CST_BuildMatrixRecord(CST_MatrixRecord* record, uint32_t* whitePoint, uint32_t* gamma);
// Tone rows and gray tone from the four tone bytes (clamped in place). 0; -1 null.
int32_t CST_BuildToneRecord(CST_ToneRecord* record, int8_t bytes[4]);
int32_t CST_BuildGrayTone(CST_ToneRecord* record, int8_t bytes[4]);
// The 3-point curve through (0, 4a), (85, 85 + 4b), (170, 170 + 4c) towards (255, 255).
void CST_ThreePointCurve(int8_t a, int8_t b, int8_t c, uint8_t out[256]);
// Adjusts the fetched curves of every class without CST_NO_CURVE_ADJUST. 0.
int32_t CST_BuildOutputCurves(CST_ColorObject* object);
// Resource (103, 4000) for part 0, (103, 4500 + n) for part 1, else null.
const void* CST_GetCurveTables(DCM_Controller* controller, uint32_t n, int32_t part);
// Resource (101, id).
const CST_GridTable* CST_GetGridTable(DCM_Controller* controller, uint32_t id);

// 3x3 single-precision matrices, row-major.
int32_t CST_Matrix3Invert(float out[9], const float in[9]);  // 1, or 0 (out untouched) when singular
void CST_Matrix3Multiply(float out[9], const float a[9], const float b[9]);
void CST_Matrix3ScaleRows(const float factors[3], float m[9]);
// The XYZ-to-linear-sRGB matrix K (IEC 61966-2-1).
const float* CST_XYZToSRGB();
// K x (von Kries adaptation of white (X, Y, Z) to D65).
void CST_AdaptK(const float white[3], float out[9]);

// ---- profiles (CST_Profile.cpp) --------------------------------------------

// Result codes of the profile reader.
constexpr int32_t CST_PROFILE_NO_RECORD = -1;
constexpr int32_t CST_PROFILE_OPEN = -2;
constexpr int32_t CST_PROFILE_READ = -3;
constexpr int32_t CST_PROFILE_CLOSE = -4;
constexpr int32_t CST_PROFILE_SIGNATURE = -5;
constexpr int32_t CST_PROFILE_UNUSABLE = -6;  // colour space, class or no route
constexpr int32_t CST_PROFILE_CONNECTION = -7;
constexpr int32_t CST_PROFILE_MEMORY = -8;

// Loads profile 1 and 2 named in the object; a failure clears its class flag. 0.
int32_t CST_LoadProfiles(CST_ColorObject* object);
// Header checks of record->path. 0 or a code above.
int32_t CST_CheckProfile(const CST_ProfileRecord* record);
// Reads record->path into the record (mode 0 or 1). 0 or a code above.
int32_t CST_ReadProfile(DCM_WorkMemory* memory, CST_ProfileRecord* record);
// Parses a profile held in memory (what CST_ReadProfile does after reading
// the file); `scratch` is used for the resampled output tables. 0 or a code.
int32_t CST_ParseProfile(const uint8_t* data, size_t size, CST_ProfileRecord* record, DCM_WorkMemory* memory);
// count three-byte pixels (blue, green, red) through the profile; no record
// or mode -1 copies. Source and destination may be the same.
void CST_ProfileTransform(const CST_ProfileRecord* record, const uint8_t* source, uint8_t* destination,
                          int32_t count);
