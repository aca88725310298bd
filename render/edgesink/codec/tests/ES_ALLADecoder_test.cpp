/*
 * Sends random edge lines through the encoder and back through the decoder, and compares each
 * pixel with a plain copy kept on the side. MakeLines fills the lines and that copy together,
 * RoundTrip runs both coders over the same line pool and memory, and PixelAt looks up what a
 * decoded line says at one position. Only the bytes and classes that a format and tag word carry
 * are compared. Two further tests feed cut and impossible code and expect the decoder to stop with
 * an error and give its lines back.
 */
#include <gtest/gtest.h>

#include <random>

#include "render/edgesink/codec/ES_ALLADecoder.h"
#include "render/edgesink/codec/ES_ALLAEncoder.h"
#include "render/edgesink/codec/tests/ALLATestKit.h"

namespace {

// One row of the round-trip table. `set` goes to the Create calls and `image` to the BeginImage
// calls; `coded` limits the comparison to the pixel bytes that survive, so {1, 3} ignores byte 0.
struct Combo {
    const char* name;
    ES_ImageFormat set;
    ES_ImageFormat image;
    uint32_t tagWord;
    int32_t coded[2];  // first coded byte, count
};

// Pixel values and classes the stream carries for a tag word.
int32_t CarriedClass(uint32_t tagWord, int32_t cls) {
    // Only the low byte selects the behaviour, so 0x1000008 acts as 8 here. With 8 the classes
    // collapse to 2 or 0: a run of class 3 is expected back as 0.
    switch (tagWord & 0xFF) {
        case 0: return -1;  // not carried
        case 255: return cls;
        default: return cls == 2 ? 2 : 0;
    }
}

// The expected picture, row by row from the top. Byte k of a pixel sits in bits 8k and up of its
// value, whatever the format means by that byte.
struct Image {
    int32_t width, height, B;
    std::vector<uint32_t> value;  // per pixel, B bytes
    std::vector<int32_t> cls;
};

// Seeded random lines into `lines`: solid and pixel-backed runs, classes
// 0-3, hinted runs that copy the line above, whole repeated lines.
std::vector<ES_EdgeLine*> MakeLines(alla_test::Lines& lines, Image& img, uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t w = img.width, B = img.B;
    img.value.assign(size_t(w) * img.height, 0);
    img.cls.assign(size_t(w) * img.height, 0);
    // Cuts random values to B bytes, since higher bits would never reach the line and could not
    // compare equal.
    const uint32_t mask = B == 4 ? 0xFFFFFFFFu : B == 3 ? 0xFFFFFFu : 0xFFu;
    uint32_t palette[6];
    for (uint32_t& p : palette) p = rng() & mask;
    std::vector<ES_EdgeLine*> out;
    for (int32_t y = 0; y < img.height; ++y) {
        ES_EdgeLine* l = lines.Get();
        uint32_t* v = &img.value[size_t(y) * w];
        int32_t* c = &img.cls[size_t(y) * w];
        // On a repeated line each run becomes a hinted copy, which makes the whole line equal to
        // the one above.
        const bool repeat = y > 0 && rng() % 4 == 0;
        int32_t x = 0, n = 0;
        bool pix = false, solid = false;
        while (x < w) {
            // About a third of the lengths are drawn from 1 to 40 and the rest from 1 to 4, before
            // the cut at the line end.
            int32_t len = 1 + rng() % (rng() % 3 == 0 ? 40 : 4);
            if (len > w - x) len = w - x;
            ES_EdgeRun r{};
            const int32_t kind = repeat ? 2 : rng() % 3;  // 0 solid, 1 pixels, 2 hinted copy of above
            if (kind == 2 && y > 0) {
                const int32_t k = (y - 1) * w;
                // A run has a single class in its flags, so the copy stops where the class above
                // changes: with classes 0 0 2 2 above and len 4, the run shrinks to 2. Position x
                // matches itself, so at least one pixel remains and the outer loop moves on.
                int32_t e = x;
                while (e < x + len && img.cls[k + e] == img.cls[k + x]) ++e;
                len = e - x;
                // The hint says that these pixels equal the line above, so value and class are
                // copied from there. The run is still pixel-backed, and its bytes are written out
                // below like those of other pixel runs.
                r.flags = img.cls[k + x] | ES_RUN_PIXELS | ES_RUN_HINT;
                for (int32_t i = x; i < x + len; ++i) v[i] = img.value[k + i], c[i] = img.cls[k + i];
            } else if (kind == 0 || y == 0 ? rng() % 2 == 0 : false) {
                const int32_t cl = rng() % 4;
                const uint32_t val = rng() % 2 ? palette[rng() % 6] : (rng() & mask);
                r.flags = cl;
                r.value = val;
                for (int32_t i = x; i < x + len; ++i) v[i] = val, c[i] = cl;
            } else {
                const int32_t cl = rng() % 4;
                r.flags = cl | ES_RUN_PIXELS;
                for (int32_t i = x; i < x + len; ++i) {
                    // Two thirds of the values come from the six-colour palette and some repeat
                    // their left neighbour, so equal pixels turn up often enough to be coded as
                    // runs as well as literals.
                    v[i] = rng() % 3 ? palette[rng() % 6] : (rng() & mask);
                    if (i > x && rng() % 3 == 0) v[i] = v[i - 1];
                    c[i] = cl;
                }
            }
            // Both ends are inclusive: x = 5 with len 3 gives x0 = 5 and x1 = 7.
            r.x0 = static_cast<int16_t>(x);
            r.x1 = static_cast<int16_t>(x + len - 1);
            if (r.flags & ES_RUN_PIXELS) {
                pix = true;
                ES_EdgeRun_SetPixels(&r, l->pixels + x * B);
                for (int32_t i = x; i < x + len; ++i) {
                    // Low byte first, the order PixelAt uses to put the value together again.
                    for (int32_t k = 0; k < B; ++k) l->pixels[i * B + k] = uint8_t(v[i] >> (8 * k));
                }
            } else {
                solid = true;
            }
            l->runs[n++] = r;
            x += len;
        }
        l->runCount = n;
        // The kind must agree with the runs: solid without any pixel run, raster without any solid
        // run, mixed with both.
        l->kind = !pix ? ES_LINE_SOLID : !solid ? ES_LINE_RASTER : ES_LINE_MIXED;
        out.push_back(l);
    }
    return out;
}

void PixelAt(const ES_EdgeLine* l, int32_t x, int32_t B, uint32_t* value, int32_t* cls) {
    // Finds the run that covers x. A pixel-backed run is read from the line's own buffer at x * B,
    // a solid one from the value in the run. If no run covers x, the test is marked failed and
    // both outputs keep what the caller put in them.
    for (int32_t i = 0; i < l->runCount; ++i) {
        const ES_EdgeRun& r = l->runs[i];
        if (x < r.x0 || x > r.x1) continue;
        *cls = r.flags & 3;
        uint32_t v = 0;
        for (int32_t k = 0; k < B; ++k) {
            v |= uint32_t((r.flags & ES_RUN_PIXELS) ? l->pixels[x * B + k] : ES_EdgeRun_Byte(&r, k)) << (8 * k);
        }
        *value = v;
        return;
    }
    ADD_FAILURE() << "no run covers " << x;
}

// lendChunk: 0 reads the code a byte at a time, else in loans of that many bytes.
void RoundTrip(const Combo& combo, int32_t width, int32_t height, uint32_t seed, size_t lendChunk = 0) {
    SCOPED_TRACE(::testing::Message() << combo.name << " " << width << "x" << height << " seed " << seed << " loans "
                                      << lendChunk);
    alla_test::WorkMemory mem;
    alla_test::Lines lines(width);
    alla_test::Output out;
    Image img{width, height, static_cast<int32_t>(combo.image.bytesPerPixel), {}, {}};
    std::vector<ES_EdgeLine*> input = MakeLines(lines, img, seed);
    ES_ALLALinePort lp = lines.Port();
    ES_ALLAOutputPort op = out.Port();
    ES_ALLAEncoder* enc =
        ES_ALLAEncoder_Create(0, 8, combo.tagWord, &combo.set, 8, combo.tagWord, &combo.set, &lp, &op, nullptr, mem.wm);
    ASSERT_NE(enc, nullptr);
    // A page must be open before BeginImage, which otherwise refuses the image.
    ES_ALLAEncoder_StartPage(enc, 0, nullptr);
    ASSERT_EQ(ES_ALLAEncoder_BeginImage(enc, width, height, &combo.image), 0);
    for (ES_EdgeLine* l : input) ASSERT_EQ(ES_ALLAEncoder_PutEdgeLine(enc, l), 0);
    const int32_t bytes = ES_ALLAEncoder_EndImage(enc);
    ASSERT_GT(bytes, 0);
    ES_ALLAEncoder_Destroy(enc);

    alla_test::Input in;
    in.data = out.Data();
    // The decoder may look ahead, but these bytes are not its own; the check of in.pos at the end
    // fails if it keeps any of them.
    in.data.insert(in.data.end(), 16, 0x5A);  // bytes of whatever follows the image, more than a window
    in.lendChunk = lendChunk;
    ES_ALLAInputPort ip = in.Port();
    ES_ALLADecoder* dec =
        ES_ALLADecoder_Create(8, combo.tagWord, &combo.set, 8, combo.tagWord, &combo.set, &lp, &ip, nullptr, mem.wm);
    ASSERT_NE(dec, nullptr);
    ES_ALLADecoder_StartPage(dec, 0);
    ASSERT_EQ(ES_ALLADecoder_BeginImage(dec, width, height, &combo.image), 0);
    // Builds the compare mask from first byte and count: {0, 1} gives 0xFF and {1, 3} gives
    // 0xFFFFFF00. A count of 4 is handled apart because shifting a 32-bit value by 32 is
    // undefined.
    const uint32_t codedMask = (combo.coded[1] == 4 ? 0xFFFFFFFFu : ((1u << (8 * combo.coded[1])) - 1)) << (8 * combo.coded[0]);
    int32_t bad = 0;
    for (int32_t y = 0; y < height; ++y) {
        ES_EdgeLine* l = ES_ALLADecoder_GetLine(dec);
        ASSERT_NE(l, nullptr) << "line " << y << " state " << dec->state;
        // After five bad pixels the comparison stops, so one early slip does not flood the log,
        // but the lines are still fetched and returned.
        for (int32_t x = 0; x < width && bad < 5; ++x) {
            uint32_t v = 0;
            int32_t c = 0;
            PixelAt(l, x, img.B, &v, &c);
            const size_t i = size_t(y) * width + x;
            const int32_t want = CarriedClass(combo.tagWord, img.cls[i]);
            // A negative `want` means the tag word carries no class, so only the pixel value
            // counts.
            if ((v & codedMask) != (img.value[i] & codedMask) || (want >= 0 && c != want)) {
                ADD_FAILURE() << "pixel " << x << "," << y << " got " << std::hex << v << "/" << c << " want "
                              << img.value[i] << "/" << want;
                ++bad;
            }
        }
        // Each line goes back before the next one is fetched.
        ES_ALLADecoder_PutLine(dec, l);
    }
    // After `height` lines there is nothing more to get, and EndImage must then accept the end of
    // the code. The decoder's byte count has to match what the encoder returned.
    EXPECT_EQ(ES_ALLADecoder_GetLine(dec), nullptr);
    EXPECT_EQ(ES_ALLADecoder_EndImage(dec), 0);
    EXPECT_EQ(dec->imageBytes, bytes);
    EXPECT_EQ(in.pos, size_t(bytes));  // the input stands right after the image
    ES_ALLADecoder_EndPage(dec);
    ES_ALLADecoder_Destroy(dec);
}

// Each row gives name, set, image, tag word and coded bytes. Where a four-byte pixel has only
// three coded bytes, the remaining byte may come back as anything.
const Combo kCombos[] = {
    {"gray tag 0", {1, 1, 0, 0}, {1, 1, 0, 0}, 0, {0, 1}},
    {"gray tag 8", {1, 1, 0, 0}, {1, 1, 0, 0}, 8, {0, 1}},
    {"gray tag 8 first", {0, 1, 0, 0}, {0, 1, 0, 0}, 0x1000008, {0, 1}},
    {"background tag 255", {2, 4, 2, 1}, {2, 4, 2, 1}, 255, {0, 3}},
    // Combinations the encoder takes and the stored code can carry whole:
    {"gray tag 255", {1, 1, 0, 0}, {1, 1, 0, 0}, 255, {0, 1}},
    {"rgb4 tag 0", {3, 4, 2, 1}, {3, 4, 2, 1}, 0, {0, 3}},
    {"rgb4 tag 8", {3, 4, 2, 0}, {3, 4, 2, 0}, 8, {0, 3}},
    {"rgb4 pad first tag 255", {2, 4, 1, 1}, {2, 4, 1, 1}, 255, {1, 3}},
    {"rgb3 tag 8 first", {3, 3, 0, 1}, {3, 3, 0, 1}, 0x1000008, {0, 3}},
    {"rgb4 pad first tag 8 first", {2, 4, 1, 1}, {2, 4, 1, 1}, 0x1000008, {1, 3}},  // the colour photograph's
    {"cmyk tag 255", {4, 4, 0, 0}, {4, 4, 0, 0}, 255, {0, 4}},
    {"cmyk tag 0", {4, 4, 0, 0}, {4, 4, 0, 0}, 0, {0, 4}},
};

TEST(ALLARoundTrip, RandomLinesDecodeToTheirPixels) {
    for (const Combo& c : kCombos) {
        // Widths 87, 137 and 187. The loan runs below repeat the 137 by 12 image with seed 2, so
        // there only the way the input is handed over differs.
        for (uint32_t seed : {1u, 2u, 3u}) RoundTrip(c, 37 + 50 * seed, 12, seed);
        // One pixel per line, so each line starts and ends at the same position.
        RoundTrip(c, 1, 9, 7);
        // 300 x 90 is 27000 pixels, enough for a run longer than a single length code can hold.
        RoundTrip(c, 300, 90, 11);  // repeated lines give runs over 17057
        // Loans that end anywhere in a pixel's code, and one loan for all.
        for (size_t chunk : {size_t(1), size_t(7), size_t(64), size_t(1) << 20}) RoundTrip(c, 137, 12, 2, chunk);
    }
}

// Returns the code of a random gray image with tag word 8, for the test that cuts it short.
std::vector<uint8_t> EncodeGray(int32_t width, int32_t height) {
    alla_test::WorkMemory mem;
    alla_test::Lines lines(width);
    alla_test::Output out;
    Image img{width, height, 1, {}, {}};
    std::vector<ES_EdgeLine*> input = MakeLines(lines, img, 5);
    ES_ALLALinePort lp = lines.Port();
    ES_ALLAOutputPort op = out.Port();
    const ES_ImageFormat g{1, 1, 0, 0};
    ES_ALLAEncoder* enc = ES_ALLAEncoder_Create(0, 8, 8, &g, 8, 8, &g, &lp, &op, nullptr, mem.wm);
    ES_ALLAEncoder_StartPage(enc, 0, nullptr);
    ES_ALLAEncoder_BeginImage(enc, width, height, &g);
    for (ES_EdgeLine* l : input) ES_ALLAEncoder_PutEdgeLine(enc, l);
    EXPECT_GT(ES_ALLAEncoder_EndImage(enc), 0);
    ES_ALLAEncoder_Destroy(enc);
    return out.Data();
}

// Data cut short must not decode zero fill as commands: the decoder stops
// with broken code, at the latest at the end marker.
TEST(ALLADecoder, TruncatedDataIsAnError) {
    const std::vector<uint8_t> full = EncodeGray(50, 20);
    // The first pass, without loans, fills this list; later passes walk it in the same order of
    // cuts through `at`.
    std::vector<int32_t> byteReads;  // lines decoded per cut, read a byte at a time
    for (size_t chunk : {size_t(0), size_t(5), size_t(1) << 20}) {
        size_t at = 0;
        for (size_t cut : {size_t(0), size_t(1), full.size() / 2, full.size() - 9, full.size() - 1}) {
            SCOPED_TRACE(::testing::Message() << "loans " << chunk);
            alla_test::WorkMemory mem;
            alla_test::Lines lines(50);
            alla_test::Input in;
            in.data.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
            in.lendChunk = chunk;
            ES_ALLALinePort lp = lines.Port();
            ES_ALLAInputPort ip = in.Port();
            const ES_ImageFormat g{1, 1, 0, 0};
            ES_ALLADecoder* dec = ES_ALLADecoder_Create(8, 8, &g, 8, 8, &g, &lp, &ip, nullptr, mem.wm);
            ES_ALLADecoder_StartPage(dec, 0);
            int32_t got = 0;
            // BeginImage may already fail on a very short cut. `got` then stays 0, which counts as
            // a detected break.
            if (ES_ALLADecoder_BeginImage(dec, 50, 20, &g) == 0) {
                while (ES_EdgeLine* l = ES_ALLADecoder_GetLine(dec)) {
                    ES_ALLADecoder_PutLine(dec, l);
                    ++got;
                }
            }
            // If only the tail is lost, all 20 lines may still decode; then the missing end marker
            // must make EndImage return -1. With fewer lines the break has already shown and
            // EndImage is not called.
            EXPECT_TRUE(got < 20 || ES_ALLADecoder_EndImage(dec) == -1) << "cut " << cut;
            // Loans find the break at the same line.
            if (chunk == 0) byteReads.push_back(got);
            EXPECT_EQ(got, byteReads[at++]) << "cut " << cut;
            ES_ALLADecoder_Destroy(dec);
            // A broken image must not keep lines: after Destroy the pool has them all back.
            EXPECT_EQ(lines.out, 0);
        }
    }
}

// Symbol 5 after a short run names list position 6; an end marker inside a
// line is broken too.
TEST(ALLADecoder, RejectsImpossibleCommands) {
    // Lines are 8 pixels wide. In the second case the literal fills pixel 0 and the end marker
    // follows with seven pixels still open.
    struct Case {
        const char* name;
        std::string bits;
    } cases[] = {
        {"position 6", "10" "100001" "0" "00" "11110" "00"},  // literal, run 1 (E = 1), symbol 5
        {"end mid-line", "10" "100001" "11111" "111"},
    };
    // Also through one loan with bytes to spare: the literal loop then reads the commands.
    for (size_t chunk : {size_t(0), size_t(1) << 20}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "loans " << chunk);
            std::string bits = c.bits;
            while (bits.size() % 8) bits += '1';
            // The filler keeps the input from running out first, so the failure comes from the
            // command and not from missing data. It adds 2 bytes, or 16 with a loan.
            bits += std::string(chunk == 0 ? 16 : 128, '1');
            alla_test::Input in;
            in.lendChunk = chunk;
            // Eight characters make one byte, first character in the top bit. The length is a
            // multiple of 8 by now, so no piece is short.
            for (size_t i = 0; i < bits.size(); i += 8) in.data.push_back(uint8_t(std::stoi(bits.substr(i, 8), nullptr, 2)));
            alla_test::WorkMemory mem;
            alla_test::Lines lines(8);
            ES_ALLALinePort lp = lines.Port();
            ES_ALLAInputPort ip = in.Port();
            const ES_ImageFormat g{1, 1, 0, 0};
            ES_ALLADecoder* dec = ES_ALLADecoder_Create(8, 0, &g, 8, 0, &g, &lp, &ip, nullptr, mem.wm);
            ES_ALLADecoder_StartPage(dec, 0);
            EXPECT_EQ(ES_ALLADecoder_BeginImage(dec, 8, 2, &g), 1) << c.name;
            EXPECT_EQ(dec->state, ES_ALLA_DECODER_BROKEN) << c.name;
            EXPECT_EQ(ES_ALLADecoder_GetLine(dec), nullptr);
            ES_ALLADecoder_Destroy(dec);
            EXPECT_EQ(lines.out, 0) << c.name;
        }
    }
}

}  // namespace
