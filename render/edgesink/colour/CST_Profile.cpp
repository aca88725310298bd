// ICC profiles named in the colour block: display and input RGB profiles,
// read either as colorant matrix with tone curves or as an A2B0 lut (8- or
// 16-bit tables) resampled into a 17^3 grid towards linear sRGB. Profiles
// come from users: every size, count and offset is checked against the
// bytes actually there before anything is read.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/winfile.h"
#include "platform/winnls.h"
#include "render/edgesink/colour/CST_ColorObject.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr uint32_t kHeaderBytes = 132;          // 128-byte header and the tag count
// Bounds the table allocation in Parse: 4096 entries of 12 bytes are 49152 bytes, so count * 12
// can neither wrap nor leave the int32_t range the allocator takes.
constexpr uint32_t kMaxTags = 4096;              // far above any real profile
constexpr uint32_t kMaxTagBytes = 16u << 20;     // a larger tag is not held in work memory
// The connection-space white (D50) that lut results are taken relative to.
constexpr float kD50[3] = {0.9642f, 1.0f, 0.8249f};

// The bytes are widened before the shift because a first byte of 0x80 or more, promoted to int,
// would be shifted into the sign bit.
uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Signed 16.16 fixed point, big-endian: 0x0000F6D6 is 63190 / 65536 = 0.9642, and 0xFFFF8000 is
// -0.5.
float S15(const uint8_t* p) { return static_cast<float>(static_cast<int32_t>(Be32(p))) / 65536.0f; }
// Compares exactly four bytes with no terminator, so the caller must already know that four bytes
// are readable at p.
bool Is(const uint8_t* p, const char* sig) { return std::memcmp(p, sig, 4) == 0; }

// Where the profile's bytes come from: a file, or memory (tests, fuzzing).
struct Source {
    // A null file selects the memory source; otherwise data and size are ignored. The Source does
    // not close the file, its creator does.
    FILE* file = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;

    // false on a seek failure or a short read.
    bool Read(uint32_t offset, uint32_t count, uint8_t* out) const {
        if (file == nullptr) {
            // The offset is tested first so that size - offset cannot wrap. With size 100 and
            // offset 120 the subtraction alone would give a huge remainder and let the copy
            // through.
            if (offset > size || count > size - offset) return false;
            std::memcpy(out, data + offset, count);
            return true;
        }
        if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
        // Seeking past the end of a file can succeed, so the number of bytes delivered is what
        // reveals an offset or size beyond the end.
        return std::fread(out, 1, count, file) == count;
    }
};

// Header checks shared by the check and the read: 0 or a code.
int32_t CheckHeader(const uint8_t* h, bool reading) {
    if (!Is(h + 36, "acsp")) return CST_PROFILE_SIGNATURE;
    if (!Is(h + 16, "RGB ")) return CST_PROFILE_UNUSABLE;
    const bool xyz = Is(h + 20, "XYZ "), lab = Is(h + 20, "Lab ");
    if (!xyz && !lab) return CST_PROFILE_CONNECTION;
    // A display profile with a Lab connection space passes the check but is refused when reading,
    // since displays only go through the matrix path, which works on XYZ colorants.
    if (Is(h + 12, "mntr")) return reading && !xyz ? CST_PROFILE_UNUSABLE : 0;
    if (Is(h + 12, "scnr")) return 0;
    return CST_PROFILE_UNUSABLE;
}

std::string HostPath(const char* path) {
    // The terminator must lie within the first CST_PATH_BYTES bytes, because the conversion below
    // is given length -1 and runs until it meets one.
    if (std::memchr(path, 0, CST_PATH_BYTES) == nullptr) return std::string();
    // UTF-8 never turns into more UTF-16 units than it has bytes, so a path that passed the test
    // above fits together with its terminator.
    char16_t wide[CST_PATH_BYTES + 1];
    const int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, reinterpret_cast<LPWSTR>(wide), CST_PATH_BYTES + 1);
    // n counts the terminator: 0 is a failed conversion and 1 an empty path. Both give an empty
    // string, which OpenProfile turns into a null file.
    if (n <= 1) return std::string();
    return tavo::MapPath(std::u16string_view(wide, static_cast<size_t>(n - 1)));
}

// The caller owns the returned file and must close it. Null covers both a path that cannot be
// converted and a file that cannot be opened.
FILE* OpenProfile(const char* path) {
    const std::string host = HostPath(path);
    return host.empty() ? nullptr : std::fopen(host.c_str(), "rb");
}

// Linear resampling of n entries to N at position i (n - 1) / (N - 1).
template <typename Get>
void Resample(Get get, uint32_t n, uint16_t* out, uint32_t outCount) {
    out[0] = get(0);
    out[outCount - 1] = get(n - 1);
    for (uint32_t i = 1; i + 1 < outCount; ++i) {
        // Going from 256 entries to 4096, i = 100 lands at 100 * 255 / 4095 = 6.227, so the result
        // is entry 6 plus 0.227 of the step to entry 7.
        const double pos = static_cast<double>(i) * (n - 1) / (outCount - 1);
        const uint32_t k = std::min(static_cast<uint32_t>(pos), n - 1);
        const double t = pos - k;
        const double a = get(k), b = get(std::min(k + 1, n - 1));
        out[i] = static_cast<uint16_t>(std::clamp(a + (b - a) * t, 0.0, 65535.0));
    }
}

// A "para" element (function types 0-4, parameters g a b c d e f in
// s15.16) to 256 entries sampled like a one-entry gamma curve; false for
// another function type or a cut element.
bool ReadParametricCurve(const uint8_t* tag, uint32_t size, uint16_t out[256]) {
    static constexpr uint32_t kParameters[5] = {1, 3, 4, 5, 7};
    if (size < 12) return false;
    const uint16_t type = Be16(tag + 8);
    // The type is tested before it indexes kParameters. Type 3 has five parameters and so needs 12
    // + 20 = 32 bytes.
    if (type > 4 || size < 12 + 4 * kParameters[type]) return false;
    double p[7] = {0, 1, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < kParameters[type]; ++i) p[i] = static_cast<int32_t>(Be32(tag + 12 + 4 * i)) / 65536.0;
    const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
    // A negative base has no real power: the curve is taken as 0 there.
    auto power = [g](double x) { return x >= 0 ? std::pow(x, g) : 0.0; };
    for (int32_t i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        double y = 0;
        switch (type) {
            case 0: y = power(x); break;
            case 1: y = a * x + b >= 0 ? power(a * x + b) : 0; break;
            case 2: y = a * x + b >= 0 ? power(a * x + b) + c : c; break;
            case 3: y = x >= d ? power(a * x + b) : c * x; break;
            default: y = x >= d ? power(a * x + b) + e : c * x + f; break;
        }
        // A negative exponent makes the power infinite at x = 0. A NaN would pass through clamp
        // unchanged, and converting it to an integer is undefined, so such points become 0.
        if (!std::isfinite(y)) y = 0;
        // With type 0 and an exponent of 2, entry 128 is (128 / 255)^2 * 65535 = 16512.5, stored
        // as 16512.
        out[i] = static_cast<uint16_t>(std::trunc(std::clamp(y, 0.0, 1.0) * 65535.0));
    }
    return true;
}

// A "curv" or "para" element to 256 entries; false when it is neither or is
// cut short.
bool ReadCurve(const uint8_t* tag, uint32_t size, uint16_t out[256]) {
    if (size >= 4 && Is(tag, "para")) return ReadParametricCurve(tag, size, out);
    if (size < 12 || !Is(tag, "curv")) return false;
    const uint32_t n = Be32(tag + 8);
    // Dividing the bytes left avoids the overflow that n * 2 would have: a count of 0x80000000
    // would wrap to 0 and pass.
    if (n > (size - 12) / 2) return false;
    const uint8_t* v = tag + 12;
    if (n == 0) {
        // No entries means a linear curve. The factor 257 spreads a byte over 16 bits exactly, as
        // 255 * 257 = 65535.
        for (int32_t i = 0; i < 256; ++i) out[i] = static_cast<uint16_t>(i * 257);
    } else if (n == 1) {
        // A single entry is an exponent in 8.8 fixed point: 0x0233 is 563 / 256, about 2.2.
        const double g = Be16(v) / 256.0;
        for (int32_t i = 0; i < 256; ++i) {
            const double y = std::clamp(std::pow(i / 255.0, g), 0.0, 1.0);
            out[i] = static_cast<uint16_t>(std::trunc(y * 65535.0));
        }
    } else if (n == 256) {
        for (int32_t i = 0; i < 256; ++i) out[i] = Be16(v + 2 * i);
    } else {
        out[0] = Be16(v);
        out[255] = Be16(v + 2 * (n - 1));
        for (uint32_t i = 1; i < 255; ++i) {
            // Here n is at least 2. With 1024 entries, i = 1 falls at 1023 / 255 = 4.012, between
            // entries 4 and 5. The first and last entries were copied above, so the curve keeps
            // its exact ends.
            const double pos = static_cast<double>(i) * (n - 1) / 255.0;
            const uint32_t k = std::min(static_cast<uint32_t>(pos), n - 1);
            const double t = pos - k;
            const double a = Be16(v + 2 * k) / 256.0, b = Be16(v + 2 * std::min(k + 1, n - 1)) / 256.0;
            out[i] = static_cast<uint16_t>(std::clamp(std::trunc((a * (1 - t) + b * t) * 256.0), 0.0, 65535.0));
        }
    }
    return true;
}

// The 20 bytes are an 8-byte element header and one triple of s15.16 numbers; further triples in
// the element are not read. out is untouched on failure.
bool ReadXYZ(const uint8_t* tag, uint32_t size, float out[3]) {
    if (size < 20 || !Is(tag, "XYZ ")) return false;
    for (int32_t i = 0; i < 3; ++i) out[i] = S15(tag + 8 + 4 * i);
    return true;
}

// The A2B0 lut as found: tables as 16-bit values, whatever the element width.
struct Lut {
    // Borrowed, not copied: Parse must keep this tag's memory until BuildGrid has finished reading
    // tables through Value.
    const uint8_t* tag = nullptr;
    bool wide = false;       // mft2
    uint32_t grid = 0;       // points per axis
    uint32_t inEntries = 0;  // per input table
    uint32_t outEntries = 0; // per output table
    // Byte offsets from the start of the tag, while the index given to Value counts entries; Value
    // does the scaling for two-byte entries.
    uint32_t inAt = 0, gridAt = 0, outAt = 0;

    uint16_t Value(uint32_t at, uint32_t index) const {
        // An 8-bit entry becomes the high byte, so 255 gives 65280. That is the value the Lab
        // decoding in BuildGrid divides by 652.8 to get a lightness of 100.
        return wide ? Be16(tag + at + 2 * index) : static_cast<uint16_t>(tag[at + index] * 256);
    }
};

// Lays out an "mft1" or "mft2" element, checking that its tables fit the tag.
// 0, CST_PROFILE_READ (cut short) or CST_PROFILE_UNUSABLE (not a usable lut).
int32_t ReadLut(const uint8_t* tag, uint32_t size, Lut* lut) {
    if (size < 52) return CST_PROFILE_READ;
    lut->tag = tag;
    lut->wide = Is(tag, "mft2");
    lut->grid = tag[10];
    if (lut->grid < 2) return CST_PROFILE_UNUSABLE;
    // At most 255^3 * 3 = 49744125 values, computed in 64 bits so that the size test below works
    // on the true number.
    const uint64_t nodes = uint64_t{lut->grid} * lut->grid * lut->grid * 3;
    uint64_t need;
    if (lut->wide) {
        lut->inEntries = Be16(tag + 48);
        lut->outEntries = Be16(tag + 50);
        if (lut->inEntries < 2 || lut->outEntries < 2) return CST_PROFILE_UNUSABLE;
        lut->inAt = 52;
        lut->gridAt = lut->inAt + 3 * 2 * lut->inEntries;
        lut->outAt = static_cast<uint32_t>(std::min<uint64_t>(lut->gridAt + nodes * 2, UINT32_MAX));
        need = uint64_t{lut->outAt} + 3 * 2 * lut->outEntries;
    } else {
        lut->inEntries = lut->outEntries = 256;
        lut->inAt = 48;
        // The three 8-bit input tables of 256 bytes follow the 48-byte header: 48 + 768 = 816.
        lut->gridAt = 816;
        lut->outAt = static_cast<uint32_t>(std::min<uint64_t>(lut->gridAt + nodes, UINT32_MAX));
        need = uint64_t{lut->outAt} + 3 * 256;
    }
    // An 8-bit lut with 17 points per axis has 14739 grid bytes, so its output tables start at
    // 15555 and the tag must hold at least 16323 bytes.
    return need <= size ? 0 : CST_PROFILE_READ;
}

// The lut grid at (t0, t1, t2) in 0..1, channel c, tetrahedral.
double LutAt(const Lut& lut, const double t[3], int32_t c) {
    const uint32_t g = lut.grid;
    uint32_t base[3];
    double f[3];
    for (int32_t j = 0; j < 3; ++j) {
        const double pos = t[j] * (g - 1);
        base[j] = std::min(static_cast<uint32_t>(pos), g - 1);
        f[j] = pos - base[j];
        // At t = 1 the base is already the last node; a zero fraction makes the walk below skip
        // that axis rather than read past the grid.
        if (base[j] == g - 1) f[j] = 0.0;  // no step beyond the last node
    }
    // The first channel varies slowest, and each node holds three consecutive output values.
    const uint32_t stride[3] = {g * g * 3, g * 3, 3};
    int32_t order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int32_t a, int32_t b) { return f[a] > f[b]; });
    uint32_t at = base[0] * stride[0] + base[1] * stride[1] + base[2] * stride[2] + c;
    double sum = (1.0 - f[order[0]]) * lut.Value(lut.gridAt, at);
    for (int32_t s = 0; s < 3; ++s) {
        const int32_t axis = order[s];
        // An axis with no fraction is not stepped along. Its weight is 0 as well, since the
        // fractions after it in the order are no larger.
        if (f[axis] > 0.0) at += stride[axis];
        const double w = (s < 2 ? f[axis] - f[order[s + 1]] : f[axis]);
        sum += w * lut.Value(lut.gridAt, at);
    }
    return sum;
}

// The inverse of the Lab companding function: a cube above 6/29 (0.206893) and a straight line
// below it, reaching 0 at 16/116.
double InverseF(double t) { return t > 0.206893 ? t * t * t : (t - 16.0 / 116.0) / 7.787; }

// Grid of the record from the lut. false when the work memory has no room.
bool BuildGrid(const Lut& lut, bool lab, const float white[3], CST_ProfileRecord* record, DCM_WorkMemory* memory) {
    // Matches the index v / 16 below: the largest 16-bit value, 65535, gives 4095.
    constexpr uint32_t kOut = 4096;
    uint16_t* out[3] = {};
    bool ok = true;
    for (auto& table : out) {
        table = static_cast<uint16_t*>(DCM_WorkMemory_Alloc(memory, kOut * sizeof(uint16_t)));
        ok = ok && table != nullptr;
    }
    if (ok) {
        for (uint32_t j = 0; j < 3; ++j) {
            Resample([&](uint32_t i) { return lut.Value(lut.inAt, j * lut.inEntries + i); }, lut.inEntries,
                     record->curves[j], 256);
            Resample([&](uint32_t i) { return lut.Value(lut.outAt, j * lut.outEntries + i); }, lut.outEntries,
                     out[j], kOut);
        }
        float adapt[9];
        CST_AdaptK(white, adapt);
        for (int32_t r = 0; r < CST_GRID_POINTS; ++r) {
            for (int32_t g = 0; g < CST_GRID_POINTS; ++g) {
                for (int32_t b = 0; b < CST_GRID_POINTS; ++b) {
                    // 17 points span 16 intervals, so the last node sits at exactly 1.0.
                    const double t[3] = {r / 16.0, g / 16.0, b / 16.0};
                    double p[3];
                    for (int32_t c = 0; c < 3; ++c) {
                        const auto v = static_cast<uint32_t>(std::clamp(LutAt(lut, t, c) + 0.5, 0.0, 65535.0));
                        p[c] = out[c][v / 16];
                    }
                    double xyz[3];
                    if (!lab) {
                        // XYZ is encoded with 32768 standing for 1.0, which leaves room for values
                        // up to almost 2.
                        for (int32_t c = 0; c < 3; ++c) xyz[c] = p[c] / 32768.0;
                    } else {
                        // 65280 decodes to a lightness of 100, and 32768 to 0 on the a and b axes:
                        // 32768 / 256 - 128 = 0.
                        const double L = p[0] / 652.8, a = p[1] / 256.0 - 128.0, bb = p[2] / 256.0 - 128.0;
                        double hy;
                        // The linear part for dark colours. The two branches meet at L = 8, where
                        // both give a Y of about 0.00886.
                        if (L < 8.0) {
                            xyz[1] = L / 903.29;
                            hy = 7.787 * xyz[1] + 16.0 / 116.0;
                        } else {
                            hy = (L + 16.0) / 116.0;
                            xyz[1] = hy * hy * hy;
                        }
                        xyz[0] = kD50[0] * InverseF(hy + a / 500.0);
                        xyz[2] = kD50[2] * InverseF(hy - bb / 200.0);
                    }
                    // A neutral with L = 100 decodes to kD50, so this scaling makes it exactly the
                    // profile's white, which is the white that adapt was built for.
                    for (int32_t c = 0; c < 3; ++c) xyz[c] *= white[c] / kD50[c];
                    // Same node order as the steps 289, 17 and 1 in GridInterpolate; the last node
                    // is 16 * 289 + 16 * 17 + 16 = 4912. Change both together.
                    uint16_t* node = record->grid[r * 289 + g * 17 + b];
                    for (int32_t row = 0; row < 3; ++row) {
                        const double v = (adapt[3 * row] * xyz[0] + adapt[3 * row + 1] * xyz[1] +
                                          adapt[3 * row + 2] * xyz[2]) * 65535.0;
                        node[row] = static_cast<uint16_t>(std::clamp(std::trunc(v), 0.0, 65535.0));
                    }
                }
            }
        }
    }
    for (uint16_t* table : out) DCM_WorkMemory_Free(memory, table);
    return ok;
}

// Reads the header, then the tag table, then the tags it knows, and finally picks the lut or the
// matrix path. The mode stays -1 until a path has completed, though the record's curves may
// already be overwritten when a later tag fails.
int32_t Parse(const Source& src, CST_ProfileRecord* record, DCM_WorkMemory* memory) {
    if (record == nullptr) return CST_PROFILE_NO_RECORD;
    record->mode = -1;
    uint8_t header[kHeaderBytes];
    if (!src.Read(0, kHeaderBytes, header)) return CST_PROFILE_READ;
    if (const int32_t r = CheckHeader(header, true); r != 0) return r;
    const bool lab = Is(header + 20, "Lab ");
    const bool scanner = Is(header + 12, "scnr");
    const uint32_t count = Be32(header + 128);
    if (count > kMaxTags) return CST_PROFILE_READ;
    // At least one entry is requested so that a count of 0 does not ask for an empty block. Such a
    // profile then ends as CST_PROFILE_UNUSABLE, because no tag was found.
    auto* table = static_cast<uint8_t*>(DCM_WorkMemory_Alloc(memory, static_cast<int32_t>(std::max(count, 1u) * 12)));
    if (table == nullptr) return CST_PROFILE_MEMORY;

    enum { kR, kG, kB, kWhite };
    float xyz[4][3] = {};
    bool haveXYZ[4] = {}, haveTRC[3] = {};
    Lut lut;
    // The one tag buffer that outlives its loop pass, because lut points into it.
    uint8_t* lutTag = nullptr;
    bool haveLut = false;
    int32_t result = src.Read(kHeaderBytes, count * 12, table) ? 0 : CST_PROFILE_READ;
    for (uint32_t i = 0; result == 0 && i < count; ++i) {
        const uint8_t* entry = table + 12 * i;
        // The position in this list steers the dispatch below: 0 is the lut, 1 to 3 are the
        // curves, and 4 to 7 the triples in the order of the enum. Keep the lists in step.
        const char* names[] = {"A2B0", "rTRC", "gTRC", "bTRC", "rXYZ", "gXYZ", "bXYZ", "wtpt"};
        int32_t which = -1;
        for (int32_t n = 0; n < 8; ++n) {
            if (Is(entry, names[n])) which = n;
        }
        if (which < 0) continue;
        const uint32_t offset = Be32(entry + 4), size = Be32(entry + 8);
        // Tested before the cast to int32_t, so the size passed to the allocator cannot turn
        // negative.
        if (size > kMaxTagBytes) {
            result = CST_PROFILE_MEMORY;
            break;
        }
        auto* tag = static_cast<uint8_t*>(DCM_WorkMemory_Alloc(memory, static_cast<int32_t>(std::max(size, 1u))));
        if (tag == nullptr) {
            result = CST_PROFILE_MEMORY;
            break;
        }
        if (!src.Read(offset, size, tag)) {
            DCM_WorkMemory_Free(memory, tag);
            result = CST_PROFILE_READ;
            break;
        }
        bool keep = false;
        if (which == 0) {
            // An A2B0 element of another kind is passed over without an error, so the profile can
            // still be used through its colorants and curves.
            if (size >= 4 && (Is(tag, "mft1") || Is(tag, "mft2"))) {
                result = ReadLut(tag, size, &lut);
                if (result == 0) {
                    // When A2B0 occurs twice the later one wins. lut already points at the new
                    // tag, so the earlier buffer can go.
                    DCM_WorkMemory_Free(memory, lutTag);
                    lutTag = tag;
                    haveLut = keep = true;
                }
            }
        } else if (which <= 3) {
            // A curve element the reader does not know (or one cut short)
            // counts as missing.
            haveTRC[which - 1] = ReadCurve(tag, size, record->curves[which - 1]);
        } else {
            haveXYZ[which - 4] = ReadXYZ(tag, size, xyz[which - 4]);
        }
        if (!keep) DCM_WorkMemory_Free(memory, tag);
    }

    if (result == 0) {
        // Only scanner profiles use the lut. A display profile that has one still needs its
        // colorants and curves, and so does a scanner profile without a white point. Building the
        // grid replaces curves read from the TRC tags.
        if (haveLut && haveXYZ[kWhite] && scanner) {
            if (BuildGrid(lut, lab, xyz[kWhite], record, memory)) {
                record->mode = 1;
            } else {
                result = CST_PROFILE_UNUSABLE;
            }
        } else if (haveXYZ[kR] && haveXYZ[kG] && haveXYZ[kB] && haveXYZ[kWhite] && haveTRC[0] && haveTRC[1] &&
                   haveTRC[2]) {
            float m[9];
            for (int32_t row = 0; row < 3; ++row) {
                // Colorants become columns, so the rows are X, Y and Z, and the matrix takes
                // linear RGB to XYZ.
                for (int32_t col = 0; col < 3; ++col) m[3 * row + col] = xyz[col][row];
            }
            float scale[3];
            for (int32_t row = 0; row < 3; ++row) {
                const float sum = m[3 * row] + m[3 * row + 1] + m[3 * row + 2];
                // Scales each row so that R = G = B = 1 gives exactly the profile's white. If X
                // sums to 0.9642 and the white has 0.9505, the X row is multiplied by 0.9858.
                scale[row] = sum != 0.0f ? xyz[kWhite][row] / sum : 1.0f;
            }
            CST_Matrix3ScaleRows(scale, m);
            float adapt[9], out[9];
            CST_AdaptK(xyz[kWhite], adapt);
            CST_Matrix3Multiply(out, adapt, m);
            for (int32_t i = 0; i < 9; ++i) {
                // Stored as 16.16 fixed point, 1.0 being 65536. The clamp comes before the cast
                // because converting a double outside the int32_t range is undefined.
                const double v = std::clamp(std::trunc(static_cast<double>(out[i]) * 65536.0), -2147483648.0,
                                            2147483647.0);
                record->matrix[i] = static_cast<int32_t>(v);
            }
            record->mode = 0;
        } else {
            result = CST_PROFILE_UNUSABLE;
        }
    }
    DCM_WorkMemory_Free(memory, lutTag);
    DCM_WorkMemory_Free(memory, table);
    return result;
}

// Tetrahedral interpolation in the record's grid: 12-bit fractions, a
// 12-bit result per component.
void GridInterpolate(const CST_ProfileRecord* record, uint32_t r, uint32_t g, uint32_t b, int32_t out[3]) {
    struct Axis {
        uint32_t f;
        uint32_t step;
    } a[3] = {{r & 0xFFF, 289}, {g & 0xFFF, 17}, {b & 0xFFF, 1}};
    // Three compare-and-swap steps sort the axes by falling fraction; each step size travels with
    // its fraction.
    if (a[0].f < a[1].f) std::swap(a[0], a[1]);
    if (a[1].f < a[2].f) std::swap(a[1], a[2]);
    if (a[0].f < a[1].f) std::swap(a[0], a[1]);
    const uint32_t n0 = (r >> 12) * 289 + (g >> 12) * 17 + (b >> 12);
    const uint32_t n1 = n0 + a[0].step, n2 = n1 + a[1].step, n3 = n2 + a[2].step;
    // The weights add up to 4096, so full scale gives 4096 * 65535 >> 16 = 4095.
    const uint64_t w0 = 4096 - a[0].f, w1 = a[0].f - a[1].f, w2 = a[1].f - a[2].f, w3 = a[2].f;
    for (int32_t c = 0; c < 3; ++c) {
        const uint64_t sum = w0 * record->grid[n0][c] + w1 * record->grid[n1][c] + w2 * record->grid[n2][c] +
                             w3 * record->grid[n3][c];
        out[c] = static_cast<int32_t>(std::min<uint64_t>(sum >> 16, 4095));
    }
}

}  // namespace

int32_t CST_CheckProfile(const CST_ProfileRecord* record) {
    if (record == nullptr || record->path == nullptr) return CST_PROFILE_NO_RECORD;
    FILE* file = OpenProfile(record->path);
    if (file == nullptr) return CST_PROFILE_OPEN;
    uint8_t header[kHeaderBytes];
    int32_t result = std::fread(header, 1, kHeaderBytes, file) == kHeaderBytes ? CheckHeader(header, false)
                                                                             : CST_PROFILE_READ;
    // A close error is reported only when nothing failed before it, so the first failure is the
    // one returned.
    if (std::fclose(file) != 0 && result == 0) result = CST_PROFILE_CLOSE;
    return result;
}

int32_t CST_ReadProfile(DCM_WorkMemory* memory, CST_ProfileRecord* record) {
    if (record == nullptr || record->path == nullptr) return CST_PROFILE_NO_RECORD;
    record->mode = -1;
    Source src;
    src.file = OpenProfile(record->path);
    if (src.file == nullptr) return CST_PROFILE_OPEN;
    int32_t result = Parse(src, record, memory);
    if (std::fclose(src.file) != 0 && result == 0) result = CST_PROFILE_CLOSE;
    // Parse may have set a usable mode before the close failed, so the mode is taken back here.
    if (result != 0) record->mode = -1;
    return result;
}

int32_t CST_ParseProfile(const uint8_t* data, size_t size, CST_ProfileRecord* record, DCM_WorkMemory* memory) {
    Source src;
    src.data = data;
    // Null data counts as an empty source, so the header read fails with CST_PROFILE_READ and the
    // pointer is never followed.
    src.size = data != nullptr ? size : 0;
    const int32_t result = Parse(src, record, memory);
    if (result != 0 && record != nullptr) record->mode = -1;
    return result;
}

// A profile that fails to load is not an error for the page: its flag is cleared in the class
// flags, and the function returns 0 regardless.
int32_t CST_LoadProfiles(CST_ColorObject* object) {
    const uint32_t flag[2] = {CST_PROFILE1, CST_PROFILE2};
    auto clear = [object](uint32_t bits) {
        for (uint32_t& f : object->classFlags) f &= ~bits;
    };
    DCM_WorkMemory* memory = object->kept.memory;
    for (int32_t i = 0; i < 2; ++i) {
        const char* path = object->profilePath[i];
        // A reference, so that a newly allocated record is stored in the object and used again by
        // later calls.
        CST_ProfileRecord*& record = object->kept.profile[i];
        if (path[0] == 0) {
            if (record != nullptr) record->mode = -1;  // no stale profile once the path is gone
            continue;
        }
        if (record == nullptr) {
            record = static_cast<CST_ProfileRecord*>(
                DCM_WorkMemory_Alloc(memory, static_cast<int32_t>(sizeof(CST_ProfileRecord))));
            if (record == nullptr) {
                clear(flag[i]);
                continue;
            }
            record->mode = -1;
        }
        // The record borrows the object's path buffer, so the path must stay in place for as long
        // as the record's path is used.
        record->path = path;
        int32_t result = CST_CheckProfile(record);
        if (result == 0) result = CST_ReadProfile(memory, record);
        if (result != 0) clear(flag[i]);
    }
    return 0;
}

// Pixels are three bytes in the order blue, green, red. Source and destination may be the same
// buffer, since a pixel's three bytes are read before its result is written. Without a usable
// profile the pixels are copied unchanged.
void CST_ProfileTransform(const CST_ProfileRecord* record, const uint8_t* source, uint8_t* destination,
                          int32_t count) {
    if (source == nullptr || destination == nullptr || count <= 0) return;
    const int32_t mode = record != nullptr ? record->mode : -1;
    if (mode != 0 && mode != 1) {
        if (source != destination) std::memmove(destination, source, static_cast<size_t>(count) * 3);
        return;
    }
    const uint8_t* enc = CST_SRGBTable();
    for (int32_t p = 0; p < count; ++p) {
        const uint8_t* s = source + 3 * p;
        const uint32_t r = record->curves[0][s[2]], g = record->curves[1][s[1]], b = record->curves[2][s[0]];
        int32_t out[3];
        if (mode == 0) {
            for (int32_t row = 0; row < 3; ++row) {
                const int32_t* k = &record->matrix[3 * row];
                // Dropping two bits leaves 14 fraction bits, and the shift by 18 takes the 16-bit
                // input to 12 bits: 65535 * 16384 >> 18 = 4095 for a coefficient of 1.0. Negative
                // coefficients can push the sum below 0, hence the clamp before the table lookup.
                const int64_t sum = int64_t{r} * (k[0] >> 2) + int64_t{g} * (k[1] >> 2) + int64_t{b} * (k[2] >> 2);
                out[row] = static_cast<int32_t>(std::clamp<int64_t>(sum >> 18, 0, 4095));
            }
        } else {
            GridInterpolate(record, r, g, b, out);
        }
        uint8_t* d = destination + 3 * p;
        d[2] = enc[out[0]];
        d[1] = enc[out[1]];
        d[0] = enc[out[2]];
    }
}
