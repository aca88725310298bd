// Setup for the SQ21 bench: synthetic 600 dpi A4 pages held as pixels and
// edge-line run templates, and a codec over a real work memory, line pool,
// temp-file stream and a controller serving the resource library's blocks.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_SQ21Encoder.h"
#include "render/edgesink/codec/ES_SQ21Parameters.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/DCM_WorkMemory.h"

#ifndef TAVO_MODULE_DIR_DEFAULT
// Fallback directory for the resource library, used when TAVO_MODULE_DIR is unset or empty. The
// guard lets the build define its own value first.
#define TAVO_MODULE_DIR_DEFAULT ""
#endif

namespace sq21_bench {

constexpr int32_t kWidth = 4960;   // A4 at 600 dpi
constexpr int32_t kHeight = 7016;

// kContents must stay last: it sizes the name table below and ends the registration loop over
// contents.
enum Content { kText, kGraphics, kPhoto, kNoise, kContents };
inline const char* const kContentNames[kContents] = {"Text", "Graphics", "Photo", "Noise"};

// Gray: one byte a pixel, no tags. Colour: tag byte first (0x00 text and
// graphics, 0xFF images), then three colour bytes.
struct Page {
    Content content = kText;
    bool colour = false;
    int32_t width = kWidth, height = kHeight;
    int32_t B = 1;                     // bytes a pixel
    std::vector<uint8_t> pixels;       // rows top first
    // One flat list for the whole page. The pointer is left out because the pixels end up in a
    // pool line's own buffer, known only when Rig::Code fills that line.
    std::vector<ES_EdgeRun> runs;      // every row's runs; pixel runs carry no pointer yet
    // Row y owns runs[rowStart[y]] up to but not including runs[rowStart[y + 1]]; the extra entry
    // gives the last row an end without a special case.
    std::vector<uint32_t> rowStart;    // first run of row y; height + 1 entries
    std::vector<uint8_t> rowKind;      // ES_LINE_* of row y
    // Counts the tag bytes too: 34,799,360 for gray and 139,197,440 for colour, so ratios on
    // colour pages are measured against four bytes a pixel.
    size_t RawBytes() const { return pixels.size(); }
    int64_t Pixels() const { return int64_t{width} * height; }
};

// The SplitMix64 generator. It advances the caller's state, so a page depends on its seed and on
// the order of the draws alone; that keeps hashes comparable from run to run.
inline uint64_t SplitMix(uint64_t& s) {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Runs as a renderer would hand them on: identical stretches of 4 pixels or
// more become solid runs, the rest pixel-backed runs; one class a run.
inline void MakeRuns(Page& p) {
    const int32_t B = p.B;
    p.runs.clear();
    // Starts with the 0 of row 0; each row then pushes its end, which is also the start of the
    // next row.
    p.rowStart.assign(1, 0);
    p.rowKind.clear();
    for (int32_t y = 0; y < p.height; ++y) {
        const uint8_t* row = &p.pixels[size_t(y) * p.width * B];
        bool anySolid = false, anyPixels = false;
        // pixStart is the first pixel of the pixel run still open, or -1 when none is.
        int32_t x = 0, pixStart = -1;
        auto classOf = [&](int32_t at) { return p.colour && row[at * B] == 0xFF ? 2 : 0; };
        // Closes the open pixel run just before end. x1 is inclusive, hence end - 1, and with no
        // open run the call does nothing.
        auto flush = [&](int32_t end) {
            if (pixStart < 0) return;
            ES_EdgeRun r{};
            r.flags = ES_RUN_PIXELS | classOf(pixStart);
            r.x0 = static_cast<int16_t>(pixStart);
            r.x1 = static_cast<int16_t>(end - 1);
            p.runs.push_back(r);
            anyPixels = true;
            pixStart = -1;
        };
        while (x < p.width) {
            int32_t same = 1;
            while (x + same < p.width && std::memcmp(row + x * B, row + (x + same) * B, B) == 0) ++same;
            // Row A A A B B B B B: the three A stay below the limit and open a pixel run at 0; the
            // five B then flush it as x0 = 0, x1 = 2 and become a solid run with x0 = 3, x1 = 7.
            if (same >= 4) {
                flush(x);
                ES_EdgeRun r{};
                r.flags = classOf(x);
                r.x0 = static_cast<int16_t>(x);
                r.x1 = static_cast<int16_t>(x + same - 1);
                // Packs the pixel with its first byte lowest, so on colour pages the tag is in
                // bits 0-7: bytes 00 10 20 30 give 0x30201000. The OR relies on r starting zeroed.
                for (int32_t b = 0; b < B; ++b) r.value |= uint64_t{row[x * B + b]} << (8 * b);
                p.runs.push_back(r);
                anySolid = true;
                x += same;
            } else {
                for (int32_t k = 0; k < same; ++k, ++x) {
                    // Neighbouring short stretches share one pixel run until the class changes;
                    // splitting there keeps the single flag of a run true for all its pixels.
                    if (pixStart >= 0 && classOf(pixStart) != classOf(x)) flush(x);
                    if (pixStart < 0) pixStart = x;
                }
            }
        }
        // Runs are stored by row, so one still open at the right edge has to end here, before the
        // row's end index is recorded.
        flush(p.width);
        p.rowStart.push_back(static_cast<uint32_t>(p.runs.size()));
        p.rowKind.push_back(anyPixels ? (anySolid ? ES_LINE_MIXED : ES_LINE_RASTER) : ES_LINE_SOLID);
    }
}

// Does no bounds check: callers keep x and y on the page, either through Fill's clipping or by the
// limits they draw from.
inline void Put(Page& p, int32_t x, int32_t y, uint8_t tag, const uint8_t rgb[3]) {
    uint8_t* px = &p.pixels[(size_t(y) * p.width + x) * p.B];
    if (p.colour) {
        px[0] = tag;
        px[1] = rgb[0];
        px[2] = rgb[1];
        px[3] = rgb[2];
    } else {
        // The weights add up to 256, so white stays 255 after the shift. The blue text ink {20, 0,
        // 160} gives (1540 + 4640) >> 8 = 24. Gray pages drop the tag.
        px[0] = static_cast<uint8_t>((rgb[0] * 77 + rgb[1] * 150 + rgb[2] * 29) >> 8);
    }
}

// x1 and y1 are exclusive. The rectangle is clipped to the page first, so callers may let shapes
// hang over an edge, and one that is empty after clipping draws nothing.
inline void Fill(Page& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint8_t rgb[3]) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, p.width), y1 = std::min(y1, p.height);
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) Put(p, x, y, 0, rgb);
    }
}

// Lines of 5x7 glyphs scaled 5 times (about 12 pt), mostly black, a few
// coloured lines, white page with margins: many short runs.
inline void MakeText(Page& p, uint64_t seed) {
    // The 64 patterns are drawn once and picked by g % 64 below, so the same shapes recur across
    // the page as letters do.
    uint32_t glyphs[64];
    for (uint32_t& g : glyphs) g = static_cast<uint32_t>(SplitMix(seed)) & 0x7FFFFFFFu;
    const uint8_t white[3] = {255, 255, 255};
    Fill(p, 0, 0, p.width, p.height, white);
    // Lines are 70 pixels apart and 35 high. With margins of 300 the tops run from 300 to 6670,
    // which makes 92 lines.
    for (int32_t top = 300; top + 35 < p.height - 300; top += 70) {
        // One draw decides both the ink and the ragged right edge: r = 1800 is divisible by 8 and
        // gives a blue line, and r % 900 = 0 leaves it at full length, ending at 4660.
        const uint64_t r = SplitMix(seed);
        uint8_t ink[3] = {0, 0, 0};
        if (r % 8 == 0) ink[2] = 160, ink[0] = 20;  // a blue line now and then
        int32_t x = 300;
        const int32_t end = p.width - 300 - static_cast<int32_t>(r % 900);
        while (x + 25 < end) {
            const uint64_t g = SplitMix(seed);
            if (g % 7 == 0) {  // word gap
                x += 30;
                continue;
            }
            const uint32_t bits = glyphs[g % 64];
            for (int32_t gy = 0; gy < 7; ++gy) {
                for (int32_t gx = 0; gx < 5; ++gx) {
                    if ((bits >> (gy * 5 + gx)) & 1) Fill(p, x + gx * 5, top + gy * 5, x + gx * 5 + 5, top + gy * 5 + 5, ink);
                }
            }
            // 25 pixels of glyph and 6 of space. The loop condition reserves the 25, so no glyph
            // passes the line's end.
            x += 31;
        }
    }
}

// Overlapping flat rectangles, a few gradient panels and thin rules.
inline void MakeGraphics(Page& p, uint64_t seed) {
    const uint8_t white[3] = {255, 255, 255};
    Fill(p, 0, 0, p.width, p.height, white);
    // Returns 0 to n - 1, so n must be positive. Each call advances the shared seed: adding,
    // dropping or reordering one changes whatever is drawn after it, and with it sizes and hashes.
    auto rnd = [&](int32_t n) { return static_cast<int32_t>(SplitMix(seed) % static_cast<uint64_t>(n)); };
    for (int i = 0; i < 40; ++i) {
        const int32_t w = 300 + rnd(2200), h = 300 + rnd(2200);
        // The corner lies on the page, but a rectangle up to 2499 pixels wide or high may reach
        // beyond it; Fill cuts off the rest.
        const int32_t x = rnd(p.width - 300), y = rnd(p.height - 300);
        const uint8_t c[3] = {static_cast<uint8_t>(rnd(256)), static_cast<uint8_t>(rnd(256)),
                              static_cast<uint8_t>(rnd(256))};
        Fill(p, x, y, x + w, y + h, c);
    }
    for (int i = 0; i < 3; ++i) {
        const int32_t w = 1500 + rnd(2000), h = 800 + rnd(1500);
        // Panels are written with Put, which does not clip. At most 3499 x 2299, they are smaller
        // than the page, so both ranges stay positive and the panel fits entirely.
        const int32_t x0 = rnd(p.width - w), y0 = rnd(p.height - h);
        const bool horizontal = i != 1;
        for (int32_t y = y0; y < y0 + h; ++y) {
            for (int32_t x = x0; x < x0 + w; ++x) {
                // t runs from 0 to 254. Even the narrowest horizontal panel, 1500 wide, holds each
                // value for 5 or 6 pixels, so uncovered panel rows turn into solid runs rather
                // than pixel runs.
                const int32_t t = horizontal ? (x - x0) * 255 / w : (y - y0) * 255 / h;
                const uint8_t c[3] = {static_cast<uint8_t>(t), static_cast<uint8_t>(255 - t),
                                      static_cast<uint8_t>(128 + t / 2)};
                Put(p, x, y, 0, c);
            }
        }
    }
    const uint8_t black[3] = {0, 0, 0};
    for (int i = 0; i < 60; ++i) {
        const int32_t x = rnd(p.width), y = rnd(p.height);
        if (i % 2) {
            Fill(p, x, y, x + 200 + rnd(3000), y + 3, black);
        } else {
            // Three pixels wide is under the four that MakeRuns asks of a solid run, so on ground
            // of another colour such a rule normally becomes a short pixel run between solid ones.
            Fill(p, x, y, x + 3, y + 200 + rnd(3000), black);
        }
    }
}

// Smooth value noise of three octaves plus a little grain, tagged as image.
inline void MakePhoto(Page& p, uint64_t seed) {
    constexpr int kOctaves = 3;
    const int32_t cells[kOctaves] = {512, 128, 32};
    const int32_t weights[kOctaves] = {160, 64, 24};
    std::vector<uint8_t> lattice[kOctaves][3];
    int32_t lw[kOctaves];
    for (int o = 0; o < kOctaves; ++o) {
        // Two more points than whole cells: one for a partial last cell and one for the right-hand
        // neighbour. For 512-pixel cells, 4960 / 512 + 2 = 11 points, and the last pixel reads
        // points 9 and 10.
        lw[o] = p.width / cells[o] + 2;
        const int32_t lh = p.height / cells[o] + 2;
        for (auto& l : lattice[o]) {
            l.resize(size_t(lw[o]) * lh);
            for (uint8_t& v : l) v = static_cast<uint8_t>(SplitMix(seed));
        }
    }
    // Grain gets its own sequence, started from the seed as the lattices left it; one draw a pixel
    // supplies a separate byte to each channel.
    uint64_t grain = seed ^ 0x5555;
    for (int32_t y = 0; y < p.height; ++y) {
        for (int32_t x = 0; x < p.width; ++x) {
            uint8_t c[3];
            const uint64_t g = SplitMix(grain);
            for (int ch = 0; ch < 3; ++ch) {
                int32_t v = 0;
                for (int o = 0; o < kOctaves; ++o) {
                    const int32_t cx = x / cells[o], cy = y / cells[o];
                    const int32_t fx = x % cells[o], fy = y % cells[o], n = cells[o];
                    const uint8_t* l = lattice[o][ch].data();
                    const int32_t a = l[cy * lw[o] + cx], b = l[cy * lw[o] + cx + 1];
                    const int32_t c0 = l[(cy + 1) * lw[o] + cx], d = l[(cy + 1) * lw[o] + cx + 1];
                    const int32_t top = a * (n - fx) + b * fx, bottom = c0 * (n - fx) + d * fx;
                    // Bilinear blend of the four lattice corners. Dividing by n * n before
                    // weighting brings the value back to 0-255; the undivided sum peaks at 255 *
                    // 512 * 512, about 67 million, and fits in 32 bits.
                    v += (top * (n - fy) + bottom * fy) / (n * n) * weights[o];
                }
                // 248 is the sum of the octave weights, so change both together. Grain adds -2 to
                // 2, which can take 255 to 257 or 0 to -2; hence the clamp before the narrowing
                // cast.
                v = v / 248 + static_cast<int32_t>((g >> (ch * 8)) % 5) - 2;
                c[ch] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
            Put(p, x, y, 0xFF, c);
        }
    }
}

inline void MakeNoise(Page& p, uint64_t seed) {
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>(SplitMix(seed));
    if (p.colour) {
        // The loop above randomised the tag bytes as well. Setting them all to 0xFF puts the whole
        // page in the image class; otherwise the class would flip at random and break up the runs.
        for (size_t i = 0; i < p.pixels.size(); i += 4) p.pixels[i] = 0xFF;
    }
}

// The page of a content and colour, made once and kept until another is asked
// for (benchmarks of one page are registered together).
inline const Page& GetPage(Content content, bool colour) {
    // Callers get a reference to this one page. Asking for another content or colour overwrites
    // it, so a reference must not be used across such a call.
    static Page page;
    static bool made = false;
    if (made && page.content == content && page.colour == colour) return page;
    page = Page{};
    page.content = content;
    page.colour = colour;
    page.B = colour ? 4 : 1;
    page.pixels.assign(size_t(page.width) * page.height * page.B, 0);
    // Gives each of the eight pages its own seed: gray text gets 33, colour text 34, gray graphics
    // 40, and so on up to 55 for colour noise.
    const uint64_t seed = 0x21 + content * 7 + (colour ? 1 : 0);
    switch (content) {
        case kText: MakeText(page, seed); break;
        case kGraphics: MakeGraphics(page, seed); break;
        case kPhoto: MakePhoto(page, seed); break;
        default: MakeNoise(page, seed); break;
    }
    // Runs are derived from the finished pixels, so this has to follow the drawing; later changes
    // to the pixels would leave the runs stale.
    MakeRuns(page);
    made = true;
    return page;
}

// ---- resource library ------------------------------------------------------

struct Resources {
    RES_GetBufferFunc getBuffer = nullptr;
    RES_GetNumberFunc getNumber = nullptr;
    std::string error;
};

// Loads the library on the first call and keeps the result, a failure included, for the life of
// the process. The handle is not closed, so the function pointers remain valid.
inline const Resources& Zbres() {
    static const Resources r = [] {
        Resources out;
        const char* env = std::getenv("TAVO_MODULE_DIR");
        const std::string dir = env != nullptr && *env ? env : TAVO_MODULE_DIR_DEFAULT;
        const std::string path = dir + "/zbres.so";
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            out.error = "cannot load " + path;
            return out;
        }
        out.getBuffer = reinterpret_cast<RES_GetBufferFunc>(dlsym(h, "RES_GetBuffer"));
        out.getNumber = reinterpret_cast<RES_GetNumberFunc>(dlsym(h, "RES_GetNumber"));
        if (out.getBuffer == nullptr || out.getNumber == nullptr) out.error = path + " lacks its exports";
        return out;
    }();
    return r;
}

// The library's budget number for a configuration value; values it does not
// serve (the small budgets) stand for themselves, as the served ones do.
inline uint16_t BudgetNumber(uint32_t type, uint32_t id) {
    const uint16_t n = Zbres().getNumber != nullptr ? Zbres().getNumber(type, id) : 0;
    // A 0 from the library for an SQ21 number turns into the id itself, so an unserved budget 8
    // gives 8. For other types the 0 is passed on.
    return n != 0 || type != ES_SQ21_RES_TYPE ? n : static_cast<uint16_t>(id);
}

// Also serves as the controller's getBuffer callback, so the codec and the level limits below read
// the same blocks. Without the library it returns null.
inline const void* ResBuffer(uint32_t type, uint32_t id) {
    return Zbres().getBuffer != nullptr ? Zbres().getBuffer(type, id) : nullptr;
}

// Level limit of a kind in the library's block (0 when not served).
inline int32_t KindLevelLimit(bool colour, int32_t kind) {
    const auto* p = static_cast<const ES_SQ21Parameters*>(
        ResBuffer(ES_SQ21_RES_TYPE, ES_SQ21_RES_ID_COLOUR + (colour ? 0 : 1)));
    // The benchmark registers levels below this limit, so the cap also keeps the level + 1 of
    // SingleConfig within ES_SQ21_LEVELS - 1. Registration calls this before main, which is when
    // the library gets loaded.
    return p == nullptr ? 0 : std::min(p->kinds[kind].levelLimit, ES_SQ21_LEVELS - 1);
}

// Configuration word for one kind at one level: no further level or kind.
inline uint32_t SingleConfig(int32_t kind, int32_t level) {
    // Kind 2 at level 3 gives 0x22340000: the kind in both top nibbles, then the level, then level
    // + 1. Kind 0 has 0xFF in place of its two nibbles. Level must stay below 15, or level + 1
    // would spill into the level's nibble.
    const uint32_t kinds = kind == 0 ? 0xFF000000u : (uint32_t(kind) << 28) | (uint32_t(kind) << 24);
    return kinds | (uint32_t(level) << 20) | (uint32_t(level + 1) << 16);
}

// ---- codec rig -------------------------------------------------------------

inline size_t g_delivered = 0;
inline uint32_t g_hash = 2166136261u;  // FNV-1a of the delivered bytes: same bytes before and after a change
inline bool g_hashing = true;          // off: the bytes are counted, not hashed
// The stream's write callback: it keeps nothing, adds to the count and the hash, and reports the
// full length as written. Both totals are globals, so one rig at a time may code a page.
inline BOOL CountBytes(HANDLE, LPVOID data, DWORD length, LPDWORD written) {
    g_delivered += length;
    const auto* b = static_cast<const uint8_t*>(data);
    if (g_hashing)
        for (DWORD i = 0; i < length; ++i) g_hash = (g_hash ^ b[i]) * 16777619u;
    *written = length;
    return TRUE;
}

struct Outcome {
    // Code puts its own failures here too: -100 stream not opened, -101 image refused, -102 no
    // line from the pool, -104 close failed. Callers take a value above 0 as a page that fits.
    int32_t result = 0;     // EndImage's
    int32_t passes = 0;     // first pass plus re-coding attempts (page traces)
    size_t delivered = 0;   // bytes the stream delivered at Close
    uint32_t hash = 0;      // their FNV-1a
    int32_t kind = -1, level = -1;
};

// Owns all that coding needs, built in the order work memory, pool, stream, codec, each using the
// ones before. If a step fails, error is set and the rest stays null, so check error before
// calling Code.
struct Rig {
    std::string dir;
    // Backs the work memory, so it must outlive wm; the destructor body destroys wm before members
    // are released.
    std::vector<uint8_t> area = std::vector<uint8_t>(96u << 20);
    DCM_WorkMemory* wm = nullptr;
    ES_LinePool* pool = nullptr;
    ES_Stream* stream = nullptr;
    ES_SQ21CodecState* codec = nullptr;
    DCM_Controller ctl{};
    ES_PageSet mono{8, 0, {0, 1, 0, 0}};
    ES_PageSet colour{8, 0x01000008, {2, 4, 1, 0}};
    int32_t passes = 0;
    std::string error;

    // config: the codec's configuration word; budget: the controller's SQ21
    // configuration value (the budget's resource number).
    Rig(uint32_t config, uint32_t budget) {
        if (!Zbres().error.empty()) {
            error = Zbres().error;
            return;
        }
        const char* tmp = std::getenv("TAVO_TEST_TMP");
        // Process id and object address keep the directories of rigs that exist at the same time
        // apart, which matters because the destructor deletes the whole directory.
        dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/sq21bench_" + std::to_string(::getpid()) + "_" +
              std::to_string(reinterpret_cast<uintptr_t>(this)) + "/";
        std::filesystem::create_directories(dir);
        void* areas[1] = {area.data()};
        uint32_t sizes[1] = {static_cast<uint32_t>(area.size())};
        wm = DCM_WorkMemory_Init(areas, sizes, 1, dir.c_str());
        ES_StageReq tally{1, 0, 8, 0, 32, 3, 1, 1};
        pool = wm != nullptr ? ES_LinePool_Create(wm, kWidth, 1, 4, &tally) : nullptr;
        stream = pool != nullptr ? ES_Stream_Create(ES_STREAM_TEMPFILE, 1 << 20, 1, CountBytes, wm) : nullptr;
        // Each creation above is skipped once an earlier one returned null, so this single test
        // covers all three.
        if (stream == nullptr) {
            error = "no work memory, pool or stream";
            return;
        }
        codec = ES_SQ21Encoder_Create(config, mono.bits, mono.tagWord, &mono.format, colour.bits, colour.tagWord,
                                      &colour.format, pool, stream, nullptr, wm);
        if (codec == nullptr) {
            error = "codec refused the configuration";
            return;
        }
        ES_SQ21Encoder_SetOps(codec);
        ES_SQ21Encoder_SetTraceHook(
            codec,
            [](void* c, const char* t) {
                // Passes are counted from the codec's trace text: lines that begin with "Page("
                // count and others are ignored. A change to that wording would leave the count at
                // 0.
                if (std::strncmp(t, "Page(", 5) == 0) ++static_cast<Rig*>(c)->passes;
            },
            this);
        ctl.getBuffer = ResBuffer;
        ctl.getNumber = BudgetNumber;
        ctl.encoderParam = budget;
        ctl.monoRender.format = mono.format;
        ctl.monoRender.tagWord = mono.tagWord;
        ctl.colourRender.format = colour.format;
        ctl.colourRender.tagWord = colour.tagWord;
        ctl.pageWidth = kWidth;
        ctl.pageHeight = kHeight;
    }
    ~Rig() {
        // The codec holds the pool's first reference and drops it when destroyed.
        if (codec != nullptr) {
            codec->ops.Destroy(reinterpret_cast<ES_Encoder*>(codec));
        } else if (pool != nullptr) {
            ES_LinePool_Release(pool);
        }
        // The stream goes after the codec that was given it, then the work memory under both, and
        // last the directory the work memory was pointed at.
        if (stream != nullptr) stream->ops.Destroy(stream);
        if (wm != nullptr) DCM_WorkMemory_Destroy(wm);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // The trace hook holds this object's address and the destructor frees raw pointers, so a copy
    // would count into the wrong rig and free things twice.
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
    ES_Encoder* E() { return reinterpret_cast<ES_Encoder*>(codec); }

    // One page as the formatter drives it: stream open, the codec's page and
    // image, every line from the pool, stream close (which delivers the plane).
    Outcome Code(const Page& p) {
        Outcome o;
        passes = 0;
        // The totals run across callbacks, so they restart with each page; the hash returns to its
        // FNV-1a starting value.
        g_delivered = 0;
        g_hash = 2166136261u;
        ES_Encoder* e = E();
        if (stream->ops.Open(stream, nullptr, 0, 1, 7) != 0) {
            o.result = -100;
            return o;
        }
        codec->ops.StartPage(e, p.colour ? 0 : 1, &ctl);
        if (codec->ops.BeginImage(e, p.width, p.height, p.colour ? &colour.format : &mono.format) != 0) {
            // Page and stream are already open here, so both are closed again before the refusal
            // is reported.
            codec->ops.EndPage(e, nullptr);
            stream->ops.Close(stream);
            o.result = -101;
            return o;
        }
        const int32_t B = p.B;
        for (int32_t y = 0; y < p.height; ++y) {
            ES_EdgeLine* line = codec->ops.GetLine(e);
            if (line == nullptr) {
                o.result = -102;
                break;
            }
            const uint8_t* row = &p.pixels[size_t(y) * p.width * B];
            const uint32_t first = p.rowStart[y], n = p.rowStart[y + 1] - first;
            // The template runs are copied because the line is handed to the codec and filled in
            // further, while the page must stay unchanged for the next iteration.
            std::memcpy(line->runs, &p.runs[first], n * sizeof(ES_EdgeRun));
            for (uint32_t i = 0; i < n; ++i) {
                ES_EdgeRun& r = line->runs[i];
                if (r.flags & ES_RUN_PIXELS) {
                    // Pixels keep their x position in the line's own buffer, and the copied run is
                    // pointed there rather than at the page.
                    uint8_t* dst = line->pixels + r.x0 * B;
                    std::memcpy(dst, row + r.x0 * B, size_t(ES_EdgeRun_Length(&r)) * B);
                    ES_EdgeRun_SetPixels(&r, dst);
                }
            }
            line->runCount = static_cast<int32_t>(n);
            line->kind = p.rowKind[y];
            codec->ops.PutEdgeLine(e, line);
        }
        const int32_t result = codec->ops.EndImage(e);
        // An earlier -102 wins over EndImage's value, so a page cut short is not reported as
        // coded.
        if (o.result == 0) o.result = result;
        // Kind and level are read from the codec before EndPage closes the page.
        o.kind = codec->kind;
        o.level = codec->level;
        codec->ops.EndPage(e, nullptr);
        // Close is what delivers the plane, so the byte count and hash are read after it. Its
        // failure replaces a success but leaves an earlier error in place.
        if (stream->ops.Close(stream) != 0 && o.result > 0) o.result = -104;
        o.passes = passes;
        o.delivered = g_delivered;
        o.hash = g_hash;
        return o;
    }
};

}  // namespace sq21_bench
