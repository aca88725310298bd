// A whole SQ21 codec over a temp-file stream for the kind tests: the
// resource library's parameter block and budget, pages handed in as edge
// lines cut into runs of a chosen style, the delivered plane and the traces.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_SQ21Encoder.h"
#include "render/edgesink/codec/tests/SQ21TestKit.h"
#include "render/imager/DCM_Controller.h"

namespace sq21_kinds {

using namespace sq21_test;

inline std::vector<uint8_t>& Delivered() {
    static std::vector<uint8_t> d;
    return d;
}

inline BOOL Capture(HANDLE, LPVOID buffer, DWORD length, LPDWORD written) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    Delivered().insert(Delivered().end(), p, p + length);
    *written = length;
    return TRUE;
}

inline ES_SQ21Parameters& Params() {
    static ES_SQ21Parameters p;
    return p;
}
inline uint16_t& Budget() {
    static uint16_t b = 64;
    return b;
}
inline const void* GetBuffer(uint32_t type, uint32_t id) {
    return type == 100 && (id == 1000 || id == 1001) ? &Params() : nullptr;
}
inline uint16_t GetNumber(uint32_t type, uint32_t) { return type == 100 ? Budget() : 0; }

// Every kind and level alike: the given level integers, generous targets.
inline void SetParams(int32_t levels, float lineRatio, ES_SQ21Level level) {
    Params() = ES_SQ21Parameters{};
    for (ES_SQ21KindBlock& k : Params().kinds) {
        k.lineRatio = lineRatio;
        k.pageRatio = 1.0f;
        k.levelLimit = levels;
        for (ES_SQ21Level& l : k.levels) l = level;
    }
}

// How a row becomes runs.
enum class Style {
    Mixed,   // alternating solid and pixel-backed stretches
    Solid,   // uniform stretches solid, others pixel-backed one pixel a run
    Raster,  // one pixel-backed run a class stretch, line kind 1
    Random,  // seeded random cuts, storage and hints
};

struct Rig {
    std::string dir;
    std::vector<uint8_t> area = std::vector<uint8_t>(12u << 20);
    DCM_WorkMemory* wm = nullptr;
    ES_LinePool* pool = nullptr;
    ES_Stream* stream = nullptr;
    ES_SQ21CodecState* codec = nullptr;
    DCM_Controller ctl{};
    std::vector<std::string> traces;
    ES_PageSet set{};
    uint32_t seed = 1;
    bool junkMargins = false;  // scribble over the lines' margins before handing them in
    bool junkUnread = false;   // junk in the flag bits and value bytes of solid runs that no coder reads
    bool cutSolid = false;     // Style::Solid: every uniform stretch solid, some cut into runs (of one pixel too)
    std::mt19937 junk{99};     // apart from the cuts, so junk changes nothing else
    void (*afterBegin)(ES_SQ21CodecState*) = nullptr;  // changes the codec's selections

    Rig(int32_t type, uint32_t config, int32_t maxWidth, int32_t streamBytes = 1 << 17) {
        const char* tmp = std::getenv("TAVO_TEST_TMP");
        dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/sq21kinds_" + std::to_string(::getpid()) + "_" +
              std::to_string(reinterpret_cast<uintptr_t>(this)) + "/";
        std::filesystem::create_directories(dir);
        void* areas[1] = {area.data()};
        uint32_t sizes[1] = {static_cast<uint32_t>(area.size())};
        wm = DCM_WorkMemory_Init(areas, sizes, 1, dir.c_str());
        ES_StageReq tally{1, 0, 8, 0, 32, 3, 1, 1};
        pool = ES_LinePool_Create(wm, maxWidth, 1, 4, &tally);
        stream = ES_Stream_Create(ES_STREAM_TEMPFILE, streamBytes, 1, Capture, wm);
        const TypeInfo& ti = Info(type);
        set = {8, ti.tagWord, ti.format};
        codec = ES_SQ21Encoder_Create(config, 8, type == 0 ? 0 : ti.tagWord, &set.format, 8, ti.tagWord, &set.format,
                                      pool, stream, nullptr, wm);
        if (codec != nullptr) {
            ES_SQ21Encoder_SetOps(codec);
            ES_SQ21Encoder_SetTraceHook(
                codec, [](void* c, const char* t) { static_cast<Rig*>(c)->traces.emplace_back(t); }, this);
        }
        ctl.getBuffer = GetBuffer;
        ctl.getNumber = GetNumber;
        ctl.encoderParam = 64;
        ctl.monoRender.format = ti.format;
        ctl.colourRender.format = ti.format;
        ctl.colourRender.tagWord = ti.tagWord;
    }
    ~Rig() {
        if (codec != nullptr) codec->ops.Destroy(reinterpret_cast<ES_Encoder*>(codec));
        if (stream != nullptr) stream->ops.Destroy(stream);
        DCM_WorkMemory_Destroy(wm);
        std::filesystem::remove_all(dir);
    }
    ES_Encoder* E() { return reinterpret_cast<ES_Encoder*>(codec); }

    // Cuts one row (work layout of `type`, equal to the line layout here) into
    // runs; classes: per pixel (2 marks images), tagged types from the tag byte.
    void FillLine(ES_EdgeLine* line, int32_t type, int32_t w, const uint8_t* row, const uint8_t* classes,
                  const uint8_t* above, Style style, std::mt19937& rng) {
        const TypeInfo& ti = Info(type);
        const int B = WorkBytes(type);
        if (junkMargins) {
            for (int i = 1; i <= 32; ++i) line->runs[-i] = {static_cast<int32_t>(junk()), -5, 7, junk()};
            for (int i = 0; i < 8; ++i) line->runs[i] = {static_cast<int32_t>(junk()), 1, 1, junk()};
            for (int i = 1; i <= 32 * B; ++i) line->pixels[-i] = static_cast<uint8_t>(junk());
            for (int i = 0; i < 3 * B; ++i) line->pixels[w * B + i] = static_cast<uint8_t>(junk());
        }
        auto cls = [&](int x) -> int {
            if (ti.tagByte >= 0) return row[x * B + ti.tagByte] == 0xFF ? 2 : 0;
            return classes != nullptr ? classes[x] : 0;
        };
        int32_t x = 0, n = 0;
        while (x < w) {
            int32_t len;
            switch (style) {
                case Style::Mixed: len = 1 + (x * 7 + n) % 5; break;
                case Style::Random: len = 1 + static_cast<int32_t>(rng() % (rng() % 4 == 0 ? 40 : 6)); break;
                default: len = w; break;
            }
            if (x + len > w) len = w - x;
            int32_t same = 1;
            while (same < len && cls(x + same) == cls(x)) ++same;
            len = same;
            const uint8_t* px = row + x * B;
            bool uniform = true;
            int32_t u = 1;
            while (u < len && std::memcmp(px, px + u * B, B) == 0) ++u;
            if (style == Style::Solid) {
                len = u;  // a uniform stretch as one solid run
            }
            uniform = u == len;
            bool solid;
            switch (style) {
                case Style::Mixed: solid = uniform && n % 2 == 0; break;
                case Style::Solid: solid = uniform && (len > 1 || cutSolid); break;
                case Style::Raster: solid = false; break;
                default: solid = uniform && rng() % 2 == 0; break;
            }
            if (style == Style::Solid && !solid) len = 1;
            if (cutSolid && solid && len > 1 && rng() % 3 == 0) len = 1 + static_cast<int32_t>(rng() % len);
            ES_EdgeRun& r = line->runs[n++];
            r.x0 = static_cast<int16_t>(x);
            r.x1 = static_cast<int16_t>(x + len - 1);
            const int c = cls(x);
            if (solid) {
                r.flags = c;
                r.value = 0;
                for (int b = 0; b < B; ++b) r.value |= uint64_t{px[b]} << (8 * b);
                // The renderer's hint, only where it holds.
                if (cutSolid && above != nullptr && rng() % 8 == 0) {
                    bool holds = true;
                    for (int32_t k = 0; k < len; ++k) holds = holds && std::memcmp(px, above + (x + k) * B, B) == 0;
                    if (holds) r.flags |= ES_RUN_HINT;
                }
                if (junkUnread) {
                    r.flags |= static_cast<int32_t>(junk() & 0x3C) | static_cast<int32_t>(junk() & 0x7FFFFF) << 8;
                    r.value |= (uint64_t{junk()} << 32 | junk()) << (8 * B);
                }
            } else {
                r.flags = ES_RUN_PIXELS | c;
                std::memcpy(line->pixels + x * B, px, size_t(len) * B);
                ES_EdgeRun_SetPixels(&r, line->pixels + x * B);
                // The renderer's hint, only where it holds.
                if (style == Style::Random && above != nullptr &&
                    std::memcmp(px, above + x * B, size_t(len) * B) == 0 && rng() % 2 == 0) {
                    r.flags |= ES_RUN_HINT;
                }
            }
            x += len;
        }
        line->runCount = n;
        line->kind = style == Style::Raster ? ES_LINE_RASTER : ES_LINE_MIXED;
    }

    // Codes one page; EndImage's result, the delivered plane in *plane.
    int32_t Page(int32_t type, int32_t w, int32_t h, const std::vector<uint8_t>& src, std::vector<uint8_t>* plane,
                 Style style = Style::Mixed, const std::vector<uint8_t>* classes = nullptr, int32_t pageW = 0,
                 int32_t pageH = 0) {
        const TypeInfo& ti = Info(type);
        ctl.pageWidth = static_cast<uint16_t>(pageW ? pageW : w);
        ctl.pageHeight = static_cast<uint16_t>(pageH ? pageH : h);
        Delivered().clear();
        if (stream->ops.Open(stream, nullptr, 0, 1, 7) != 0) return -100;
        codec->ops.StartPage(E(), type == 0 ? 1 : 0, &ctl);
        if (codec->ops.BeginImage(E(), w, h, &ti.format) != 0) return -101;
        if (afterBegin != nullptr) afterBegin(codec);
        const int B = WorkBytes(type);
        std::mt19937 rng(seed);
        for (int y = 0; y < h; ++y) {
            ES_EdgeLine* line = codec->ops.GetLine(E());
            if (line == nullptr) return -102;
            const uint8_t* row = &src[size_t(y) * w * B];
            FillLine(line, type, w, row, classes != nullptr ? &(*classes)[size_t(y) * w] : nullptr,
                     y > 0 ? row - size_t(w) * B : nullptr, style, rng);
            codec->ops.PutEdgeLine(E(), line);
        }
        const int32_t result = codec->ops.EndImage(E());
        codec->ops.EndPage(E(), nullptr);
        if (stream->ops.Close(stream) != 0 && result > 0) return -104;
        *plane = Delivered();
        return result;
    }
    bool Traced(const std::string& text) const {
        for (const std::string& t : traces) {
            if (t.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::string All() const {
        std::string a;
        for (const std::string& t : traces) a += t;
        return a;
    }
};

// The kind names of the pass verdicts, in order.
inline std::vector<std::string> PassKinds(const Rig& rig) {
    std::vector<std::string> kinds;
    for (const std::string& t : rig.traces) {
        if (t.rfind("Page(", 0) != 0) continue;
        const size_t at = t.find("SQ21-");
        kinds.push_back(t.substr(at, t.find('(', at) - at));
    }
    return kinds;
}

}  // namespace sq21_kinds
