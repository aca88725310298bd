// Per-page table building: white point and gamma matrices, tone records,
// output curves with their 3-point and density adjustment, grid references.
// All floating-point work of the colour path happens here, in single
// precision; the kernels that use the results are integer-only.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/edgesink/colour/CST_ColorObject.h"
#include "render/edgesink/formatter/ES_ResourceTables.h"

namespace {

constexpr float kK[9] = {3.2410f, -1.5374f, -0.4986f, -0.9692f, 1.8760f, 0.0416f, 0.0556f, -0.2040f, 1.0570f};

// Primaries of each white point, rows X, Y, Z, columns red, green, blue.
struct Primaries {
    uint32_t whitePoint;
    float m[9];
};
// The rows add up to the XYZ of the white: for 6500, X is 0.4124 + 0.3576 + 0.1805 = 0.9505.
// CST_BuildMatrixRecord falls back to the first entry, so keep 6500 there.
constexpr Primaries kPrimaries[] = {
    {6500, {0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f}},
    {5000, {0.4333f, 0.3961f, 0.1349f, 0.2178f, 0.7125f, 0.0697f, 0.0147f, 0.0911f, 0.7236f}},
    {9300, {0.3918f, 0.3208f, 0.2368f, 0.2074f, 0.7177f, 0.0749f, 0.0249f, 0.1534f, 1.2275f}},
};

// 16.16 fixed point, cut towards zero: 1.0 becomes 65536 and -0.5 becomes -32768.
int32_t Fixed(float x) { return static_cast<int32_t>(std::trunc(static_cast<double>(x) * 65536.0)); }

int8_t Clamp100(int8_t v) { return static_cast<int8_t>(std::clamp<int32_t>(v, -100, 100)); }

uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

struct SRGBTable {
    uint8_t enc[CST_ENC_ENTRIES];
    SRGBTable() {
        for (int32_t i = 0; i < CST_ENC_ENTRIES; ++i) {
            const double x = i / 4095.0;
            // The sRGB transfer curve with its linear start. Index 12 is x = 0.00293, which gives
            // 255 * 0.0379 = 9.65 and is rounded to 10.
            const double s = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
            enc[i] = ClampByte(static_cast<int32_t>(std::floor(255.0 * s + 0.5)));
        }
    }
};

// With set false this asks whether some class has none of the given bits, not whether one of the
// bits is missing.
bool AnyClass(const CST_ColorObject* o, uint32_t bits, bool set) {
    for (uint32_t f : o->classFlags) {
        if (((f & bits) != 0) == set) return true;
    }
    return false;
}

void Identity(uint8_t* curve) {
    for (int32_t i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(i);
}

}  // namespace

const uint8_t* CST_SRGBTable() {
    // Built on the first call and shared from then on; the language makes this initialisation
    // happen once even with concurrent callers.
    static const SRGBTable table;
    return table.enc;
}

const float* CST_XYZToSRGB() { return kK; }

// Divides the cofactors by the determinant. Returns 1 on success; for a determinant of exactly 0
// it returns 0 and leaves out untouched. The result is gathered in r first, so out may be the same
// array as in.
int32_t CST_Matrix3Invert(float out[9], const float in[9]) {
    const float c00 = in[4] * in[8] - in[5] * in[7];
    const float c01 = in[5] * in[6] - in[3] * in[8];
    const float c02 = in[3] * in[7] - in[4] * in[6];
    const float det = in[0] * c00 + in[1] * c01 + in[2] * c02;
    if (det == 0.0f) return 0;
    float r[9];
    r[0] = c00 / det;
    r[1] = (in[2] * in[7] - in[1] * in[8]) / det;
    r[2] = (in[1] * in[5] - in[2] * in[4]) / det;
    r[3] = c01 / det;
    r[4] = (in[0] * in[8] - in[2] * in[6]) / det;
    r[5] = (in[2] * in[3] - in[0] * in[5]) / det;
    r[6] = c02 / det;
    r[7] = (in[1] * in[6] - in[0] * in[7]) / det;
    r[8] = (in[0] * in[4] - in[1] * in[3]) / det;
    std::memcpy(out, r, sizeof r);
    return 1;
}

void CST_Matrix3Multiply(float out[9], const float a[9], const float b[9]) {
    // Gathered apart from out, so that out may also be one of the factors.
    float r[9];
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t j = 0; j < 3; ++j) {
            r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
        }
    }
    std::memcpy(out, r, sizeof r);
}

void CST_Matrix3ScaleRows(const float factors[3], float m[9]) {
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t j = 0; j < 3; ++j) m[3 * i + j] *= factors[i];
    }
}

// Builds the matrix from XYZ under the given white to linear sRGB: into cone-like responses with
// q, a gain per response that moves the white to D65, back with p, then kK. Only the proportions
// of the white count, not its overall level.
void CST_AdaptK(const float white[3], float out[9]) {
    float p[9] = {0.7465f, -5.9428f, 0.1748f, 0.2535f, 6.914f, 0.0044f, 0, 0, 0};
    // The third row completes every column to a sum of 1, so the columns are chromaticities.
    for (int32_t j = 0; j < 3; ++j) p[6 + j] = 1.0f - p[j] - p[3 + j];
    float q[9];
    if (CST_Matrix3Invert(q, p) == 0) {
        std::memcpy(out, kK, sizeof kK);
        return;
    }
    const float sum = white[0] + white[1] + white[2];
    // A white that sums to 0 has no chromaticity; equal thirds stand in and avoid a division by
    // zero.
    const float xw = sum != 0.0f ? white[0] / sum : 1.0f / 3;
    const float yw = sum != 0.0f ? white[1] / sum : 1.0f / 3;
    const float x65 = 0.9504f / 3.0393f, y65 = 1.0f / 3.0393f;
    float gain[9] = {};
    for (int32_t i = 0; i < 3; ++i) {
        const float* row = &q[3 * i];
        const float num = row[0] * x65 + row[1] * y65 + row[2] * (1 - x65 - y65);
        const float den = row[0] * xw + row[1] * yw + row[2] * (1 - xw - yw);
        // Both whites were normalised to a sum of 1, not to equal luminance. The factor yw / y65
        // corrects this, so a white with Y = 1 ends at D65 with Y = 1. Index 4 * i is the
        // diagonal.
        gain[4 * i] = den != 0.0f ? num / den * (yw / y65) : 1.0f;
    }
    float dq[9], pdq[9];
    CST_Matrix3Multiply(dq, gain, q);
    CST_Matrix3Multiply(pdq, p, dq);
    CST_Matrix3Multiply(out, kK, pdq);
}

int32_t CST_BuildMatrixRecord(CST_MatrixRecord* record, uint32_t* whitePoint, uint32_t* gamma) {
    if (record == nullptr || whitePoint == nullptr || gamma == nullptr) return -1;
    // The corrected value is written back to the caller. A 0 is accepted and stays 0, but is
    // treated as 6500 below.
    if (*whitePoint != 0 && *whitePoint != 5000 && *whitePoint != 6500 && *whitePoint != 9300) *whitePoint = 6500;
    const uint32_t wp = *whitePoint == 0 ? 6500 : *whitePoint;
    record->nearWhite = wp == 6500 ? 0 : 1;

    if (*gamma != 0 && *gamma != 10 && *gamma != 14 && *gamma != 18 && *gamma != 22 && *gamma != 26) *gamma = 10;
    for (int32_t i = 0; i < 256; ++i) {
        uint16_t v = static_cast<uint16_t>(i * 257);
        // Gamma is in tenths, so 22 means an exponent of 2.2. Both 0 and 10 keep the linear ramp.
        if (*gamma > 10) {
            const double x = std::pow(i / 255.0, *gamma / 10.0);
            v = static_cast<uint16_t>(std::floor(65535.0 * x + 0.5));
        }
        record->curves[0][i] = record->curves[1][i] = record->curves[2][i] = v;
    }

    const float* primaries = kPrimaries[0].m;
    for (const Primaries& p : kPrimaries) {
        if (p.whitePoint == wp) primaries = p.m;
    }
    float m[9];
    // Primaries take linear RGB to XYZ and kK takes that to linear sRGB. For 6500 the two nearly
    // cancel, leaving close to the identity.
    CST_Matrix3Multiply(m, kK, primaries);
    for (int32_t i = 0; i < 9; ++i) record->matrix[i] = Fixed(m[i]);

    // Corner c: bit 0 red high, bit 1 green, bit 2 blue.
    for (int32_t c = 0; c < 8; ++c) {
        const int64_t v[3] = {(c & 1) != 0 ? 0xFFFF : 0xEFFF, (c & 2) != 0 ? 0xFFFF : 0xEFFF,
                              (c & 4) != 0 ? 0xFFFF : 0xEFFF};
        for (int32_t row = 0; row < 3; ++row) {
            int64_t sum = 0;
            for (int32_t col = 0; col < 3; ++col) sum += int64_t{record->matrix[3 * row + col] >> 2} * v[col];
            // The coefficients keep 14 fraction bits after the shift by 2, so the shift by 14
            // returns to the 16-bit scale. Corner 7, with all inputs high, is set to full scale
            // directly so that white does not suffer from rounding.
            record->corners[c][row] = c == 7 ? 0xFFFF : static_cast<int32_t>(sum >> 14);
        }
    }
    return 0;
}

// The first byte shifts the level, the second scales contrast (0.7 to 1.3) and the third
// saturation (0.5 to 2). The first three bytes are clamped to -100..100 in the caller's array.
int32_t CST_BuildToneRecord(CST_ToneRecord* record, int8_t bytes[4]) {
    if (record == nullptr || bytes == nullptr) return -1;
    for (int32_t i = 0; i < 3; ++i) bytes[i] = Clamp100(bytes[i]);
    const float p0 = bytes[0], p1 = bytes[1], p2 = bytes[2];
    const float d = 1.0f + 0.003f * p1;
    const float s = p2 >= 0 ? 1.0f + 0.01f * p2 : 1.0f + 0.005f * p2;
    // The second term holds white in place: 255 * d + (1 - d) * 255 = 255 whatever the contrast.
    const float o = 0.5f * p0 + (1.0f - d) * 255.0f;
    // A row is d times the luma weights plus s times the channel's difference from luma. The s
    // terms add up to 0 in each row, so saturation leaves grays alone.
    const float rows[3][3] = {
        {0.3f * d + 0.7f * s, 0.59f * d - 0.59f * s, 0.11f * d - 0.11f * s},
        {0.3f * d - 0.3f * s, 0.59f * d + 0.41f * s, 0.11f * d - 0.11f * s},
        {0.3f * d - 0.3f * s, 0.59f * d - 0.59f * s, 0.11f * d + 0.89f * s},
    };
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) record->rows[r].k[c] = Fixed(rows[r][c]);
        record->rows[r].offset = Fixed(o);
    }
    return 0;
}

// Uses the same gain and offset as CST_BuildToneRecord and writes only the gray fields, so both
// can fill one record. Saturation has no effect on gray and is only clamped.
int32_t CST_BuildGrayTone(CST_ToneRecord* record, int8_t bytes[4]) {
    if (record == nullptr || bytes == nullptr) return -1;
    for (int32_t i = 0; i < 3; ++i) bytes[i] = Clamp100(bytes[i]);
    const float p0 = bytes[0], p1 = bytes[1];
    const float d = 1.0f + 0.003f * p1;
    record->grayGain = Fixed(d);
    record->grayOffset = Fixed(0.5f * p0 + (1.0f - d) * 255.0f);
    return 0;
}

// The last segment rises from (170, 170 + 4c) to (255, 255): its slope is
// (85 - 4c) / 85. Values out of the byte range are clamped.
void CST_ThreePointCurve(int8_t a, int8_t b, int8_t c, uint8_t out[256]) {
    // The offsets move the curve at inputs 0, 85 and 170 by four levels per step; all zeros give
    // the identity. With a = 0 and b = 10 the second point is 125, so input 42 gives 42 * 125 / 85
    // = 61.8, stored as 61.
    const float ya = 4.0f * a, yb = 85.0f + 4.0f * b, yc = 170.0f + 4.0f * c;
    auto store = [](float y) { return ClampByte(static_cast<int32_t>(std::trunc(y))); };
    out[0] = 0;
    out[255] = 255;
    for (int32_t i = 1; i <= 85; ++i) out[i] = store(static_cast<float>(i) * (yb - ya) / 85.0f + ya);
    for (int32_t i = 86; i <= 170; ++i) out[i] = store(static_cast<float>(i - 85) * (yc - yb) / 85.0f + yb);
    for (int32_t i = 254; i >= 171; --i) out[i] = store(static_cast<float>(i - 170) * (255.0f - yc) / 85.0f + yc);
}

// Works in place, so it needs freshly loaded curves: a second run on the same data would apply the
// adjustment and the density twice.
int32_t CST_BuildOutputCurves(CST_ColorObject* object) {
    uint8_t a[256], b[256];
    for (int32_t k = 0; k < 3; ++k) {
        if ((object->classFlags[k] & CST_NO_CURVE_ADJUST) != 0) continue;
        CST_ClassCurves& cc = object->curves[k];
        // Only the low byte of the density counts, and a higher value means less output: 0 gives
        // 1.0, 51 gives 0.8 and 255 gives 0.
        const float x = static_cast<float>(255 - (object->density[k] & 0xFF)) / 255.0f;
        for (int32_t j = 0; j < 5; ++j) {
            uint8_t* curve = j < 4 ? cc.curves[j] : cc.classTable;
            std::memcpy(a, curve, 256);
            a[0] = 0;
            a[255] = 255;
            // The class table has no offsets of its own and shares those of the first curve.
            const int8_t* g = object->curveOffsets[k][j < 4 ? j : 0];
            CST_ThreePointCurve(g[0], g[1], g[2], b);
            // The loaded curve is applied first and the adjustment to its result; swapping the two
            // would move the control points.
            for (int32_t i = 0; i < 256; ++i) curve[i] = b[a[i]];
            curve[0] = 0;
            curve[255] = 255;
            // With x = 0.8 a level of 128 becomes 102.4, stored as 102.
            for (int32_t i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(std::trunc(curve[i] * x));
            curve[0] = 0;
            curve[255] = static_cast<uint8_t>(std::trunc(255.0f * x));
        }
    }
    return 0;
}

// Part 0 is the curve set and ignores n, part 1 is class table n, and another part gives null.
// Callers must be ready for null.
const void* CST_GetCurveTables(DCM_Controller* controller, uint32_t n, int32_t part) {
    if (part == 0) return ES_Resource_GetBuffer(controller, ES_RES_TYPE_CURVES, ES_RES_ID_CURVE_SET);
    if (part == 1) return ES_Resource_GetBuffer(controller, ES_RES_TYPE_CURVES, ES_RES_ID_CLASS_TABLE_BASE + n);
    return nullptr;
}

const CST_GridTable* CST_GetGridTable(DCM_Controller* controller, uint32_t id) {
    return static_cast<const CST_GridTable*>(ES_Resource_GetBuffer(controller, ES_RES_TYPE_GRID, id));
}

// The order matters: curves are loaded before they are adjusted in place, and profiles are loaded
// after the curves. Invalid white point, gamma and adjustment values are corrected in the object
// itself along the way.
int32_t CST_BuildTables(CST_ColorObject* object) {
    if (object == nullptr) return -1;
    for (int32_t k = 0; k < 3; ++k) {
        if (CST_BuildMatrixRecord(&object->matrix[k], &object->tone[k].whitePoint, &object->tone[k].gamma) != 0)
            return -1;
    }
    for (int32_t k = 0; k < 3; ++k) {
        CST_BuildToneRecord(&object->toneRecord[k], object->adjust[k]);
        // Fills the gray fields of the record whose colour rows were just built, from the same
        // adjustment bytes.
        CST_BuildGrayTone(&object->toneRecord[k], object->adjust[k]);
    }
    DCM_Controller* controller = object->kept.controller;
    // One class that uses curves is enough to load them for all three; the adjustment then skips
    // classes by their own flag.
    if (AnyClass(object, CST_NO_CURVES, false)) {
        // A block the library does not hold leaves identity curves: the
        // page prints unadjusted rather than from stale or missing memory.
        for (int32_t k = 0; k < 3; ++k) {
            CST_ClassCurves& cc = object->curves[k];
            const void* set = CST_GetCurveTables(controller, 0, 0);
            if (set != nullptr) {
                std::memcpy(cc.curves, set, sizeof cc.curves);
            } else {
                for (auto& curve : cc.curves) Identity(curve);
            }
            // tableSelect packs two numbers: bits 8 to 15 choose the class table, and the low byte
            // chooses the grid further down.
            const void* table = CST_GetCurveTables(controller, (object->tableSelect[k] >> 8) & 0xFF, 1);
            if (table != nullptr) {
                std::memcpy(cc.classTable, table, sizeof cc.classTable);
            } else {
                Identity(cc.classTable);
            }
        }
        if (AnyClass(object, CST_NO_CURVE_ADJUST, false)) CST_BuildOutputCurves(object);
    }
    // Loading can clear these flags in the object, so code that reads them for the page has to run
    // after this step.
    if (AnyClass(object, CST_PROFILE1 | CST_PROFILE2, true)) CST_LoadProfiles(object);
    for (int32_t k = 0; k < 3; ++k) {
        if ((object->classFlags[k] & CST_NO_GRID) == 0) {
            // Only the pointer is kept, not a copy, so the grid resource must outlive its use
            // through the object.
            object->kept.grid[k] = CST_GetGridTable(controller, object->tableSelect[k] & 0xFF);
        }
    }
    return 0;
}
