// Image resampling: the job's edge cases, the frame, the kernel examples, and
// every member in all eight orientations against a slow reference from pixel
// coordinates; file output equals memory output.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "render/image/IMG_Resample.h"
#include "render/image/IMG_ResampleKernels.h"
#include "render/image/tests/resample_fixture.h"

namespace {

using namespace rstest;

// ---------------------------------------------------------------- the job

TEST(ResampleJob, NothingToDoAndRefusedJobs) {
    Source s(IMG_RESAMPLE_GRAY, 8, 4, 4, 1);
    float m[4] = {1, 0, 0, 1};
    std::vector<uint8_t> out(64, 0x5A);
    uint8_t row[16];
    // The pointer only has to be non-null, so that the job looks like one that writes to a file.
    // The row buffer is left unset, and the job must be refused on that ground before anything
    // uses the pointer as a stream.
    FILE* notAFile = reinterpret_cast<FILE*>(&row);  // never reached
    struct Case {
        const char* what;
        std::function<void(IMG_ResampleJob&)> change;
        // 0 means there was nothing to do, -1 that the job was refused. Missing or empty pixels
        // count as nothing to do, while a missing target or an unsupported combination is refused.
        int32_t result;
    } cases[] = {
        {"null source", [](IMG_ResampleJob& j) { j.sourceData = nullptr; }, 0},
        {"0 x 0 source", [](IMG_ResampleJob& j) { j.sourceWidth = j.sourceHeight = 0; }, 0},
        {"0 x 0 destination", [](IMG_ResampleJob& j) { j.destWidth = j.destHeight = 0; }, 0},
        {"no target", [](IMG_ResampleJob& j) { j.outputBuffer = nullptr; }, -1},
        {"file without row buffer", [&](IMG_ResampleJob& j) { j.outputFile = notAFile; }, -1},
        {"orientation 55", [](IMG_ResampleJob& j) { j.orientation = 55; }, -1},
        {"bits 2", [](IMG_ResampleJob& j) { j.bitsPerValue = 2; }, -1},
        {"1-bit to depth 4", [](IMG_ResampleJob& j) { j.bitsPerValue = 1; j.outputDepth = 4; }, -1},
        {"8-bit INDEX BGR to one value, box", [](IMG_ResampleJob& j) {
             j.colorType = IMG_RESAMPLE_INDEX_BGR; j.outputKind = 2; j.mode = IMG_RESAMPLE_AVERAGE; }, -1},
    };
    for (const Case& c : cases) {
        // Each case starts from a refilled buffer and a newly built job, so a field changed by one
        // case cannot leak into the next. The fill byte 0x5A marks output that no kernel has
        // written.
        std::fill(out.begin(), out.end(), 0x5A);
        IMG_ResampleJob job = JobFor(s, 0, m, 4, 4, 4);
        job.outputKind = 2;
        job.outputBuffer = out.data();
        c.change(job);
        EXPECT_EQ(IMG_Resample_Run(&job), c.result) << c.what;
        if (c.result == 0 || c.result == -1) {
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x5A; })) << c.what;
        }
    }
}

TEST(ResampleJob, RunToFileRefusesWhatItCannotRead) {
    Memory mem;
    FILE* source = IMG_Memory_CreateTempFile(mem.context);
    FILE* out = IMG_Memory_CreateTempFile(mem.context);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(out, nullptr);
    Source s(IMG_RESAMPLE_GRAY, 8, 4, 4, 2);
    float m[4] = {1, 0, 0, 1};
    uint8_t row[16];
    IMG_ResampleJob job = JobFor(s, 0, m, 4, 4, 4);
    job.memory = &mem.context;
    job.sourceData = nullptr;
    job.outputFile = out;
    job.rowBuffer = row;
    // The job is still gray here, which the next call refuses. A result of 0 therefore also fixes
    // the order of the checks: the missing source file is noticed before the colour type is
    // judged.
    EXPECT_EQ(IMG_Resample_RunToFile(&job), 0);  // no source file
    job.sourceFile = source;
    EXPECT_EQ(IMG_Resample_RunToFile(&job), -1);  // gray
    // BGR gets the job past the refusal just tested, which leaves the missing row buffer as the
    // reason for the next -1.
    job.colorType = IMG_RESAMPLE_BGR;
    job.rowBuffer = nullptr;
    EXPECT_EQ(IMG_Resample_RunToFile(&job), -1);
    // Neither the idle call nor the two refusals may leave a partial row behind, so the output
    // file must still have no bytes.
    EXPECT_TRUE(mem.ReadAll(out).empty());
    IMG_Memory_CloseFile(mem.context, source);
    IMG_Memory_CloseFile(mem.context, out);
}

// -------------------------------------------------------------- the frame

TEST(ResampleFrame, PackedRowsWalkedFromTheirEnd) {
    struct Case {
        uint8_t bits;
        // The pad is the number of unused pixels at the end of a row: row bytes times pixels per
        // byte, minus the width. For the first case that is 3 * 2 - 5 = 1, for the 17-byte row 17
        // * 8 - 8 = 128, and for nine nibbles in four bytes 4 * 2 - 9 = -1. The last two must be
        // refused.
        uint16_t width, rowBytes, height;
        uint32_t orientation;
        int64_t startByte;
        // Counts pixels from the low-order end of the byte. A 1-bit row read from its left edge
        // starts at index 7, the 0x80 bit, and a 4-bit row at index 1, the high nibble. Ten 1-bit
        // pixels end in their second byte at index 6.
        uint8_t startIndex;
        int32_t result;
    } cases[] = {
        {4, 5, 3, 2, 18, 3 + 2, 1, 0},     // pad 1: high nibble of the last byte of the last row
        {1, 10, 2, 2, 27, 1, 6, 0},        // pad 6: index 6 of the last byte of the first row
        {1, 10, 4, 2, 118, 1, 6, 0},       // padded rows: pad 22 moves back two bytes
        {1, 10, 2, 2, 0, 0, 7, 0},
        {4, 5, 3, 2, 100, 3, 1, 0},
        {1, 8, 17, 2, 127, 0, 0, -1},      // pad 128
        {4, 9, 4, 1, 18, 0, 0, -1},        // negative pad
    };
    std::vector<uint8_t> data(64);
    // With all four coefficients at 1, one matrix serves each orientation in the table, including
    // those that exchange rows and columns.
    float m[4] = {1, 1, 1, 1};
    for (const Case& c : cases) {
        IMG_ResampleJob job{};
        job.coefficients = m;
        job.colorType = IMG_RESAMPLE_INDEX_GRAY;
        job.bitsPerValue = c.bits;
        job.sourceWidth = c.width;
        job.sourceRowBytes = c.rowBytes;
        job.sourceHeight = c.height;
        job.sourceData = data.data();
        job.orientation = c.orientation;
        IMG_ResampleFrame f{};
        ASSERT_EQ(IMG_Resample_ComputeFrame(&job, &f), c.result) << c.orientation;
        // A refused job has no starting position to compare.
        if (c.result != 0) continue;
        EXPECT_EQ(f.start - data.data(), c.startByte) << c.orientation;
        EXPECT_EQ(f.startIndex, c.startIndex) << c.orientation;
    }
}

// A box side is the step rounded up, then capped by the limit and the source size. The last extent
// is what remains of the source after the last sample start. For 10 pixels to 3 the step is 3.33,
// so the box is 4; the last column starts at trunc(6.67) = 6 and has 10 - 6 = 4 pixels left.
TEST(ResampleFrame, BoxSizesAndLastExtents) {
    struct Case {
        uint16_t srcW, srcH, dstW, dstH;
        float m0, m3;
        // 0 means no limit, as the two 16 to 4 cases show: step 4 gives a box of 2 with limit 2
        // and a box of 4 without. The last extents stay 16 - 12 = 4 in both, so the limit does not
        // shorten them.
        uint16_t limit;
        uint16_t boxW, boxH, lastColumn, lastRow;
    } cases[] = {
        {10, 10, 3, 3, 3.0f / 10.0f, 3.0f / 10.0f, 0, 4, 4, 4, 4},
        {5, 1, 2, 1, 1 / 2.5f, 1, 0, 3, 1, 3, 1},
        {16, 16, 4, 4, 0.25f, 0.25f, 2, 2, 2, 4, 4},
        {16, 16, 4, 4, 0.25f, 0.25f, 0, 4, 4, 4, 4},
        {3, 3, 1, 1, 1.0f / 8, 1.0f / 8, 0, 3, 3, 3, 3},  // box capped by the source
    };
    std::vector<uint8_t> data(1024);
    for (const Case& c : cases) {
        float m[4] = {c.m0, 0, 0, c.m3};
        IMG_ResampleJob job{};
        job.coefficients = m;
        job.colorType = IMG_RESAMPLE_GRAY;
        job.bitsPerValue = 8;
        job.sourceWidth = c.srcW;
        job.sourceRowBytes = c.srcW;
        job.sourceHeight = c.srcH;
        job.sourceData = data.data();
        job.destWidth = c.dstW;
        job.destHeight = c.dstH;
        job.mode = IMG_RESAMPLE_AVERAGE;
        job.boxLimit = c.limit;
        IMG_ResampleFrame f{};
        ASSERT_EQ(IMG_Resample_ComputeFrame(&job, &f), 0);
        EXPECT_EQ(f.boxWidth, c.boxW) << c.srcW;
        EXPECT_EQ(f.boxHeight, c.boxH) << c.srcW;
        EXPECT_EQ(f.lastColumnExtent, c.lastColumn) << c.srcW;
        EXPECT_EQ(f.lastRowExtent, c.lastRow) << c.srcW;
    }
}

// Whole steps select the stepping kernels: the stepping member and the point
// member agree only when truncation of products equals accumulation, so a
// step of 2.9999998 (not whole) shows as a difference from step 3 walking.
TEST(ResampleFrame, WholeAndFractionalSteps) {
    // A single row of 40 pixels is enough for ten samples at the largest step: step 3 ends at
    // pixel 27.
    Source s(IMG_RESAMPLE_GRAY, 8, 40, 1, 3);
    struct Case {
        float step;
        // True when both ways of walking must land on the same pixels. At step 2.5 the truncated
        // products give 0, 2, 5, 7, while walking by the truncated step gives 0, 2, 4, 6, so the
        // outputs must differ.
        bool whole;
    } cases[] = {{3.0f, true}, {-1.0f, true}, {2.5f, false}, {2.9999998f, false}, {0.00000005f, true}};
    for (const Case& c : cases) {
        float m[4] = {1.0f / c.step, 0, 0, 1};
        const int dw = 10;
        // A negative step needs an orientation that starts at the right end of the row. Started
        // from orientation 0 it would walk out of the source.
        IMG_ResampleJob job = JobFor(s, c.step < 0 ? 118 : 0, m, dw, 1, dw);
        job.outputKind = 2;
        std::vector<uint8_t> run(dw), step(dw);
        job.outputBuffer = run.data();
        ASSERT_EQ(IMG_Resample_Run(&job), 0);
        IMG_ResampleFrame f{};
        // Computing the frame here lets the stepping kernel be called directly, past the choice
        // that the run makes. That is how it can be tried on fractional steps too.
        ASSERT_EQ(IMG_Resample_ComputeFrame(&job, &f), 0);
        job.outputBuffer = step.data();
        ASSERT_EQ(IMG_ResampleStep_Byte(&job, &f), 0);
        // Walking the truncated step differs from the products at 2.9999998.
        EXPECT_EQ(run == step, c.whole) << c.step;
        // A step this close to zero counts as no movement, so all ten samples repeat the first
        // source pixel.
        if (c.step == 0.00000005f) { EXPECT_TRUE(std::all_of(run.begin(), run.end(), [&](uint8_t b) { return b == s.At(0, 0); })); }
    }
}

TEST(ResampleColourHelpers, ColourModeAndPixelSize) {
    uint8_t a[3] = {10, 20, 30}, b[3] = {10, 20, 30};
    EXPECT_EQ(IMG_ApplyColorMode(1, a), 0);
    EXPECT_EQ(IMG_ApplyColorMode(7, b), 0);
    // 245 is 255 - 10, repeated in all three channels. The input's 10 is both its first and its
    // smallest value, so this example does not tell which of the two the mode uses.
    EXPECT_EQ(std::vector<uint8_t>(a, a + 3), (std::vector<uint8_t>{245, 245, 245}));
    EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{0, 0, 0}));
    // The horizontal span is exactly 6 and must give 7, so the size is not simply the difference
    // rounded up. The vertical span of 10.1 gives 11.
    IMG_Point p0{-2.5f, 0.4f}, p1{3.5f, 10.5f};
    uint16_t w = 0, h = 0;
    EXPECT_EQ(IMG_PointsToPixelSize(&p0, &p1, &w, &h), 0);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 11);
}

// ------------------------------------------------------ the kernel examples

TEST(ResampleKernels, BitRowToBytesAndBits) {
    const uint8_t src[1] = {0xB8};  // 1 0 1 1 1 0 0 0
    // Step 2 picks pixels 0, 2, 4 and 6 of the source byte, which are 1, 1, 1, 0. The expectations
    // for both output depths follow from these four samples.
    float m[4] = {0.5f, 0, 0, 1};
    for (uint32_t polarity : {1u, 0u}) {
        IMG_ResampleJob job{};
        job.coefficients = m;
        job.colorType = IMG_RESAMPLE_INDEX_GRAY;
        job.bitsPerValue = 1;
        job.sourceWidth = 8;
        job.sourceRowBytes = 1;
        job.sourceHeight = 1;
        job.polarity = polarity;
        job.sourceData = src;
        job.outputDepth = 8;
        job.destWidth = 4;
        job.destRowBytes = 4;
        job.destHeight = 1;
        uint8_t bytes[4];
        job.outputBuffer = bytes;
        ASSERT_EQ(IMG_Resample_Run(&job), 0);
        const std::vector<uint8_t> expect = polarity == 1 ? std::vector<uint8_t>{0, 0, 0, 0xFF}
                                                          : std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0};
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), expect);
        uint8_t bits = 0x05;  // the last four bits keep what the buffer held
        // The second run reuses the job and changes only the depth, the row size and the target,
        // so both depths are checked on the same samples.
        job.outputDepth = 1;
        job.destRowBytes = 1;
        job.outputBuffer = &bits;
        ASSERT_EQ(IMG_Resample_Run(&job), 0);
        // With polarity 1 the samples 1110 go to the high nibble unchanged, and with polarity 0
        // they are inverted to 0001. The low nibble 0101 was in the buffer beforehand, which gives
        // 0xE5 and 0x15.
        EXPECT_EQ(bits, polarity == 1 ? 0xE5 : 0x15);
    }
}

TEST(ResampleKernels, AveragesOfTheExamples) {
    // BGR 4 x 1, step 2 horizontally.
    const uint8_t bgr[12] = {10, 20, 30, 20, 30, 40, 30, 40, 50, 40, 50, 60};
    float m[4] = {0.5f, 0, 0, 1};
    IMG_ResampleJob job{};
    job.coefficients = m;
    job.colorType = IMG_RESAMPLE_BGR;
    job.sourceWidth = 4;
    job.sourceRowBytes = 12;
    job.sourceHeight = 1;
    job.interleave = 1;
    job.polarity = 1;
    job.sourceData = bgr;
    job.destWidth = 2;
    job.destRowBytes = 6;
    job.destHeight = 1;
    job.mode = IMG_RESAMPLE_AVERAGE;
    uint8_t out[6];
    job.outputBuffer = out;
    ASSERT_EQ(IMG_Resample_Run(&job), 0);
    // Each output pixel averages two neighbours channel by channel: (10 + 20) / 2 = 15 for the
    // first byte and (30 + 40) / 2 = 35 for the fourth.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{15, 25, 35, 35, 45, 55}));

    // 1-bit 2 x 2, black then white, orientation 0: polarity forced to 0, one set bit -> 191.
    const uint8_t bits[2] = {0x80, 0x00};
    const uint8_t blackWhite[6] = {0, 0, 0, 255, 255, 255};
    IMG_ResamplePalette pal{1, 2, 6, blackWhite};
    float half[4] = {0.5f, 0, 0, 0.5f};
    IMG_ResampleJob b{};
    b.coefficients = half;
    b.colorType = IMG_RESAMPLE_INDEX_BGR;
    b.bitsPerValue = 1;
    b.sourceWidth = 2;
    b.sourceRowBytes = 1;
    b.sourceHeight = 2;
    b.polarity = 1;
    b.sourceData = bits;
    b.outputKind = 2;
    b.destWidth = 1;
    b.destRowBytes = 1;
    b.destHeight = 1;
    b.mode = IMG_RESAMPLE_AVERAGE;
    b.palette = &pal;
    uint8_t ink = 0;
    b.outputBuffer = &ink;
    ASSERT_EQ(IMG_Resample_Run(&b), 0);
    // The box covers all four pixels. The set bit is white and adds no ink, the three clear bits
    // are black and add 255 each, so the result is 765 / 4 = 191 with the fraction dropped.
    EXPECT_EQ(ink, 191);
    // The run writes the forced polarity back into the caller's job. Code that reuses a job after
    // such a run finds 0 here, not the value it had set.
    EXPECT_EQ(b.polarity, 0u);

    // 8-bit gray 200 through the inverting whole-step kernel.
    const uint8_t gray = 200;
    float one[4] = {1, 0, 0, 1};
    IMG_ResampleJob g{};
    g.coefficients = one;
    g.colorType = IMG_RESAMPLE_GRAY;
    g.bitsPerValue = 8;
    g.sourceWidth = g.sourceRowBytes = g.sourceHeight = 1;
    g.sourceData = &gray;
    g.destWidth = g.destHeight = 1;
    g.destRowBytes = 3;
    uint8_t rgb[3];
    g.outputBuffer = rgb;
    ASSERT_EQ(IMG_Resample_Run(&g), 0);
    // 255 - 200 = 55, copied to all three channels. The source has one value per pixel and the
    // destination three bytes, hence the row size of 3.
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 3), (std::vector<uint8_t>{55, 55, 55}));
}

TEST(ResampleKernels, DarkKeepingBoxes) {
    // 8 x 4 mask, two 4 x 4 boxes: the first holds one set bit, the second none.
    const uint8_t mask[4] = {0x00, 0x20, 0x00, 0x00};
    const uint8_t whiteBlack[6] = {255, 255, 255, 0, 0, 0};
    const uint8_t blackWhite[6] = {0, 0, 0, 255, 255, 255};
    IMG_ResamplePalette wb{1, 2, 6, whiteBlack}, bw{1, 2, 6, blackWhite};
    // A destination bit names a palette entry, and a box keeps the darker entry if even one of its
    // 16 pixels has it. Which bit value wins therefore depends on the palette; without one, a set
    // bit wins.
    struct Case {
        const IMG_ResamplePalette* palette;
        uint8_t expect;  // the two destination bits, high bits of the byte
    } cases[] = {
        {nullptr, 0x80},  // any set
        {&wb, 0x80},      // the black set bit is kept
        {&bw, 0x00},      // entry 0 darker: boxes with a clear (dark) bit stay entry 0
    };
    for (uint32_t o : {0u, 118u}) {
        for (const Case& c : cases) {
            // Orientation 118 walks each row from right to left, which needs a negative horizontal
            // coefficient. The vertical direction is the same in both orientations.
            float m[4] = {o == 0 ? 0.25f : -0.25f, 0, 0, 0.25f};
            IMG_ResampleJob job{};
            job.coefficients = m;
            job.colorType = IMG_RESAMPLE_INDEX_BGR;
            job.bitsPerValue = 1;
            job.sourceWidth = 8;
            job.sourceRowBytes = 1;
            job.sourceHeight = 4;
            job.polarity = 1;
            job.sourceData = mask;
            job.orientation = o;
            job.destWidth = 2;
            job.destRowBytes = 1;
            job.destHeight = 1;
            job.mode = IMG_RESAMPLE_KEEP_DARK;
            job.palette = c.palette;
            uint8_t out = 0;
            job.outputBuffer = &out;
            ASSERT_EQ(IMG_Resample_Run(&job), 0);
            // Mirroring exchanges the two destination bits: 0x80 moves to 0x40 and 0x40 to 0x80.
            // The masks drop whatever the shifts push elsewhere.
            const uint8_t expect = o == 0 ? c.expect : static_cast<uint8_t>(((c.expect >> 1) & 0x40) | ((c.expect << 1) & 0x80));
            // The destination is two pixels wide, so only the top two bits are compared; the other
            // six are not part of this test.
            EXPECT_EQ(out & 0xC0, expect) << o;
        }
    }
}

TEST(ResampleKernels, LastRowOfExtentZeroRepeatsThePreviousRow) {
    // Rows per row 1, destination one row taller than the walk: the last
    // row's extent is 0, so it repeats row 1, in memory and in the file.
    Source s(IMG_RESAMPLE_GRAY, 8, 4, 2, 9);
    float m[4] = {1, 0, 0, 1};
    Memory mem;
    IMG_ResampleJob job = JobFor(s, 0, m, 4, 3, 4);
    // With step 1 the third destination row starts at source row 2, and the source has only rows 0
    // and 1. Its extent is 2 - 2 = 0, so there is nothing to average.
    job.outputKind = 2;
    job.mode = IMG_RESAMPLE_AVERAGE;
    std::vector<uint8_t> out(12, 0);
    job.outputBuffer = out.data();
    ASSERT_EQ(IMG_Resample_Run(&job), 0);
    // Compares destination row 1, bytes 4 to 7, with row 2, bytes 8 to 11.
    EXPECT_TRUE(std::equal(out.begin() + 4, out.begin() + 8, out.begin() + 8));
    FILE* f = IMG_Memory_CreateTempFile(mem.context);
    uint8_t row[4];
    job.memory = &mem.context;
    // The memory target is cleared so that the file becomes the only target. The row buffer holds
    // a single row, yet the repeated row must reach the file as well, giving 12 bytes in total.
    job.outputBuffer = nullptr;
    job.outputFile = f;
    job.rowBuffer = row;
    ASSERT_EQ(IMG_Resample_Run(&job), 0);
    EXPECT_EQ(mem.ReadAll(f), out);
    IMG_Memory_CloseFile(mem.context, f);
}

// --------------------------------------------- members against the reference

struct Member {
    const char* name;
    uint32_t colorType;
    uint8_t bits;
    int32_t outputKind;
    uint8_t outputDepth;
    int32_t fourByte;
    // The two kernels of one conversion. The step kernel walks by whole source pixels and is
    // called directly only at whole steps; the point kernel finds each sample from a product and
    // also covers fractional steps.
    IMG_ResampleKernel step, point;
    int outBytesPerPixel;  // 0: one bit per pixel
    // The destination bytes of a source pixel.
    std::function<void(const Source&, int x, int y, uint8_t* out)> value;
};

// Pairs the job settings that select each conversion with a lambda giving the expected bytes of
// one source pixel. The lambdas read through Source::At and share no code with the kernels, so an
// addressing mistake in a kernel cannot hide in the expectation.
std::vector<Member> PointMembers() {
    auto bgr = [](const Source& s, int x, int y, uint8_t* o) {
        for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(s.At(x, y, c));
    };
    return {
        {"Bgr", 0, 8, 0, 8, 0, IMG_ResampleStep_Bgr, IMG_ResamplePoint_Bgr, 3, bgr},
        {"Bgr4", 0, 8, 0, 8, 1, IMG_ResampleStep_Bgr, IMG_ResamplePoint_Bgr, 4, bgr},
        {"BitToByte", 3, 1, 2, 8, 0, IMG_ResampleStep_BitToByte, IMG_ResamplePoint_BitToByte, 1,
         [](const Source& s, int x, int y, uint8_t* o) { o[0] = s.At(x, y) != 0 ? 0x00 : 0xFF; }},
        {"BitToBit", 3, 1, 2, 1, 0, IMG_ResampleStep_BitToBit, IMG_ResamplePoint_BitToBit, 0,
         [](const Source& s, int x, int y, uint8_t* o) { o[0] = static_cast<uint8_t>(s.At(x, y)); }},
        {"Nibble", 2, 4, 2, 8, 0, IMG_ResampleStep_Nibble, IMG_ResamplePoint_Nibble, 1,
         [](const Source& s, int x, int y, uint8_t* o) { o[0] = static_cast<uint8_t>(s.At(x, y)); }},
        {"Byte", 1, 8, 2, 8, 0, IMG_ResampleStep_Byte, IMG_ResamplePoint_Byte, 1,
         [](const Source& s, int x, int y, uint8_t* o) { o[0] = static_cast<uint8_t>(s.At(x, y)); }},
        {"ByteToBgr", 1, 8, 0, 8, 0, IMG_ResampleStep_ByteToBgr, IMG_ResamplePoint_ByteToBgr, 3,
         [](const Source& s, int x, int y, uint8_t* o) { o[0] = o[1] = o[2] = static_cast<uint8_t>(255 - s.At(x, y)); }},
    };
}

struct Sized {
    int dw, dh, rowBytes;
};

// Orientations that swap the axes take the destination width from the source height. The row size
// gets one byte more than the pixels need, for example 2 + 1 = 3 for 13 one-bit pixels, so a
// kernel that ignores the row size or writes into the padding is caught.
Sized SizeFor(const Member& mb, const Source& s, uint32_t o, float scale) {
    const int dw = Fit(Swaps(o) ? s.height : s.width, scale);
    const int dh = Fit(Swaps(o) ? s.width : s.height, scale);
    const int rb = mb.outBytesPerPixel == 0 ? (dw + 7) / 8 : dw * mb.outBytesPerPixel;
    return {dw, dh, rb + 1};
}

// Works out the source position of each destination pixel afresh from its row and column. No
// position is carried over from the pixel before, so drift in a kernel's walk shows as a
// difference. Bytes without a pixel stay 0, as in the zeroed buffers it is compared with.
std::vector<uint8_t> PointReference(const Member& mb, const Source& s, uint32_t o, const float m[4], const Sized& z) {
    std::vector<uint8_t> out(static_cast<size_t>(z.rowBytes) * z.dh, 0);
    float steps[4];
    Steps(o, m, steps);
    for (int i = 0; i < z.dh; ++i) {
        for (int j = 0; j < z.dw; ++j) {
            int x, y;
            PointSource(o, s, steps, i, j, &x, &y);
            uint8_t v[4];
            mb.value(s, x, y, v);
            uint8_t* row = out.data() + static_cast<size_t>(i) * z.rowBytes;
            if (mb.outBytesPerPixel == 0) {
                // The leftmost pixel is the high bit of its byte: pixel 10 sets 0x80 >> 2 = 0x20
                // in byte 1.
                if (v[0] != 0) row[j / 8] |= static_cast<uint8_t>(0x80 >> (j % 8));
            } else {
                // The fourth byte of a four-byte pixel is not written by the kernels, and the
                // lambda leaves v[3] unset, so only three bytes are copied and the fourth keeps
                // its 0.
                const int n = mb.outBytesPerPixel == 4 ? 3 : mb.outBytesPerPixel;
                std::memcpy(row + j * mb.outBytesPerPixel, v, n);
            }
        }
    }
    return out;
}

TEST(ResampleMembers, PointSamplingEqualsTheReferenceInEveryOrientation) {
    Memory mem;
    for (const Member& mb : PointMembers()) {
        for (uint32_t inter : {1u, 0u}) {
            // The non-interleaved layout is tried for the three-channel source only; the other
            // members have a single value per pixel.
            if (inter == 0 && mb.colorType != 0) continue;
            // A width of 13 fills no whole number of bytes at 1 or 4 bits per pixel, so walks from
            // the right edge must begin inside a byte.
            Source s(mb.colorType, mb.bits, 13, 7, 40 + inter, inter);
            for (uint32_t o : kOrientations) {
                // The first three scales give whole steps of 1, 2 and 3; 0.4 and 0.75 give 2.5 and
                // 1.33. Between them the runs exercise both families of kernels.
                for (float scale : {1.0f, 0.5f, 1.0f / 3.0f, 0.4f, 0.75f}) {
                    SCOPED_TRACE(::testing::Message() << mb.name << " interleave " << inter << " o " << o << " scale " << scale);
                    float m[4];
                    Coefficients(o, scale, m);
                    const Sized z = SizeFor(mb, s, o, scale);
                    IMG_ResampleJob job = JobFor(s, o, m, z.dw, z.dh, z.rowBytes);
                    job.outputKind = mb.outputKind;
                    job.outputDepth = mb.outputDepth;
                    job.fourBytePixels = mb.fourByte;
                    std::vector<uint8_t> run(static_cast<size_t>(z.rowBytes) * z.dh, 0);
                    job.outputBuffer = run.data();
                    ASSERT_EQ(IMG_Resample_Run(&job), 0);
                    const std::vector<uint8_t> ref = PointReference(mb, s, o, m, z);
                    EXPECT_EQ(run, ref);

                    IMG_ResampleFrame f{};
                    ASSERT_EQ(IMG_Resample_ComputeFrame(&job, &f), 0);
                    const bool whole = std::fabs(1.0f / scale - std::trunc(1.0f / scale)) < 1.1920928955078125e-7f;
                    if (whole) {  // both families apply and agree
                        // Each kernel gets its own zeroed buffer, so the second cannot pass on
                        // bytes left by the first.
                        std::vector<uint8_t> a(run.size(), 0), b(run.size(), 0);
                        job.outputBuffer = a.data();
                        ASSERT_EQ(mb.step(&job, &f), 0);
                        job.outputBuffer = b.data();
                        ASSERT_EQ(mb.point(&job, &f), 0);
                        EXPECT_EQ(a, ref);
                        EXPECT_EQ(b, ref);
                    }

                    // The same job written to a file, byte for byte.
                    FILE* file = IMG_Memory_CreateTempFile(mem.context);
                    ASSERT_NE(file, nullptr);
                    std::vector<uint8_t> row(z.rowBytes, 0);
                    job.memory = &mem.context;
                    job.outputBuffer = nullptr;
                    job.outputFile = file;
                    job.rowBuffer = row.data();
                    if (mb.outBytesPerPixel == 0 || mb.fourByte != 0) {
                        // Bytes a kernel never writes keep the row buffer's: start it as the memory run did.
                        std::fill(row.begin(), row.end(), 0);
                    }
                    ASSERT_EQ(IMG_Resample_Run(&job), 0);
                    // The reference includes the padding byte of each row, so the file must hold
                    // full rows of rowBytes and not just the pixels.
                    EXPECT_EQ(mem.ReadAll(file), ref);
                    IMG_Memory_CloseFile(mem.context, file);
                }
            }
        }
    }
}

TEST(ResampleMembers, FileToFileEqualsMemoryToMemory) {
    Memory mem;
    Source s(IMG_RESAMPLE_BGR, 8, 11, 6, 77);
    // One source file serves all the runs below. Each run must find its own position in it,
    // because the writes and the previous run leave the file position elsewhere.
    FILE* source = IMG_Memory_CreateTempFile(mem.context);
    ASSERT_NE(source, nullptr);
    const uint32_t lead = 5;  // the raster starts after other bytes of the file
    const uint8_t head[lead] = {1, 2, 3, 4, 5};
    IMG_Memory_Write(mem.context, head, 1, lead, source);
    IMG_Memory_Write(mem.context, s.data.data(), 1, s.data.size(), source);
    for (uint32_t o : kOrientations) {
        for (float scale : {1.0f, 0.5f, 0.4f}) {
            SCOPED_TRACE(::testing::Message() << "o " << o << " scale " << scale);
            float m[4];
            Coefficients(o, scale, m);
            const int dw = Fit(Swaps(o) ? s.height : s.width, scale);
            const int dh = Fit(Swaps(o) ? s.width : s.height, scale);
            IMG_ResampleJob job = JobFor(s, o, m, dw, dh, 3 * dw);
            // Rows are packed without padding here, so the memory result and the file can be
            // compared as a whole.
            std::vector<uint8_t> memOut(3 * static_cast<size_t>(dw) * dh);
            job.outputBuffer = memOut.data();
            // The memory run comes first because the same job is then redirected to the files. Its
            // output is the expected content.
            ASSERT_EQ(IMG_Resample_Run(&job), 0);
            FILE* out = IMG_Memory_CreateTempFile(mem.context);
            std::vector<uint8_t> row(3 * dw);
            job.memory = &mem.context;
            job.outputBuffer = nullptr;
            job.outputFile = out;
            job.rowBuffer = row.data();
            job.sourceFile = source;
            // With a source file set, this field carries the byte offset of the raster in the file
            // instead of an address. Here it is 5, the length of the leading bytes, and without it
            // each sample would be read five bytes too early.
            job.sourceData = reinterpret_cast<const uint8_t*>(uintptr_t{lead});
            job.mode = IMG_RESAMPLE_AVERAGE;  // not consulted
            ASSERT_EQ(IMG_Resample_RunToFile(&job), 0);
            EXPECT_EQ(mem.ReadAll(out), memOut);
            IMG_Memory_CloseFile(mem.context, out);
        }
    }
    IMG_Memory_CloseFile(mem.context, source);
}

// Box modes from the formulas: boxes of ceil(|step|) from each sample start,
// walked in the steps' directions, the last column and row cut to what is
// left of the source.
struct BoxMember {
    const char* name;
    uint32_t colorType;
    uint8_t bits;
    int32_t outputKind;
    // Set for the 1-bit to BGR member alone; the other members leave it at 0.
    uint8_t paletteColoursOut;
    int bytes;  // bytes per destination pixel
    // Adds the pixel's values to sums.
    std::function<void(const Source&, int x, int y, uint32_t* sums)> add;
};

TEST(ResampleMembers, BoxAveragesEqualTheReferenceInEveryOrientation) {
    std::vector<uint8_t> pal3(256 * 3), pal1(256);
    // The product wraps at 256, which gives neighbouring entries and channels different values, so
    // a wrong index or channel changes the averages.
    for (size_t i = 0; i < pal3.size(); ++i) pal3[i] = static_cast<uint8_t>(i * 7 + 3);
    for (size_t i = 0; i < pal1.size(); ++i) pal1[i] = static_cast<uint8_t>(255 - i);
    pal3[0] = 40;  // entries 0 and 1 neither black nor white
    pal3[3] = 200;
    IMG_ResamplePalette p3{1, 256, 768, pal3.data()}, p1{2, 256, 256, pal1.data()};
    auto entry3 = [&](uint32_t index, uint32_t* sums) {
        for (int c = 0; c < 3; ++c) sums[c] += pal3[3 * index + c];
    };
    // Each lambda adds what one source pixel contributes to its box, after any palette lookup.
    // Averaging indices instead of colours would therefore fail. The ink member adds 255 minus the
    // entry's first byte: 255 - 40 = 215 for a clear bit and 255 - 200 = 55 for a set one.
    const std::vector<BoxMember> members = {
        {"Bgr", 0, 8, 0, 0, 3, [](const Source& s, int x, int y, uint32_t* u) { for (int c = 0; c < 3; ++c) u[c] += s.At(x, y, c); }},
        {"Gray", 1, 8, 2, 0, 1, [](const Source& s, int x, int y, uint32_t* u) { u[0] += s.At(x, y); }},
        {"IndexGray", 3, 8, 2, 0, 1, [&](const Source& s, int x, int y, uint32_t* u) { u[0] += pal1[s.At(x, y)]; }},
        {"IndexToBgr", 2, 8, 0, 0, 3, [&](const Source& s, int x, int y, uint32_t* u) { entry3(s.At(x, y), u); }},
        {"NibbleToBgr", 2, 4, 0, 0, 3, [&](const Source& s, int x, int y, uint32_t* u) { entry3(s.At(x, y), u); }},
        {"BitToBgr", 2, 1, 0, 1, 3, [&](const Source& s, int x, int y, uint32_t* u) { entry3(s.At(x, y), u); }},
        {"BitToInk", 2, 1, 2, 0, 1,
         [&](const Source& s, int x, int y, uint32_t* u) { u[0] += 255u - pal3[3 * s.At(x, y)]; }},
    };
    for (const BoxMember& mb : members) {
        Source s(mb.colorType, mb.bits, 14, 9, 5);
        for (uint32_t o : kOrientations) {
            for (float scale : {0.5f, 0.4f, 1.0f / 3.0f, 1.0f}) {
                SCOPED_TRACE(::testing::Message() << mb.name << " o " << o << " scale " << scale);
                float m[4];
                Coefficients(o, scale, m);
                const int dw = Fit(Swaps(o) ? s.height : s.width, scale);
                const int dh = Fit(Swaps(o) ? s.width : s.height, scale);
                const int rb = dw * mb.bytes;
                IMG_ResampleJob job = JobFor(s, o, m, dw, dh, rb);
                job.outputKind = mb.outputKind;
                job.paletteColoursOut = mb.paletteColoursOut;
                job.mode = IMG_RESAMPLE_AVERAGE;
                // Colour type 3 looks up one byte per entry, the other indexed types three. The
                // direct colour members get a palette as well, and their expected sums do not use
                // it.
                job.palette = mb.colorType == 3 ? &p1 : &p3;
                std::vector<uint8_t> run(static_cast<size_t>(rb) * dh);
                job.outputBuffer = run.data();
                ASSERT_EQ(IMG_Resample_Run(&job), 0);

                float st[4];
                Steps(o, m, st);
                // Reduces a step to its direction, with values near zero counting as no movement.
                // g[0] and g[1] are then the x and y moves per box column, g[2] and g[3] those per
                // box row.
                auto sgn = [](float v) { return std::fabs(v) < 1.1920928955078125e-7f ? 0 : (v < 0 ? -1 : 1); };
                const int g[4] = {sgn(st[0]), sgn(st[1]), sgn(st[2]), sgn(st[3])};
                // A destination column moves along one source axis only, so the larger of the two
                // magnitudes is the step: 2.5 gives a box of 3. The cap is the source side that
                // the columns run along, which is the height when the axes are swapped.
                const int boxW = std::min<int>(static_cast<int>(std::ceil(std::max(std::fabs(st[0]), std::fabs(st[1])))),
                                               Swaps(o) ? s.height : s.width);
                const int boxH = std::min<int>(static_cast<int>(std::ceil(std::max(std::fabs(st[2]), std::fabs(st[3])))),
                                               Swaps(o) ? s.width : s.height);
                // Subtracts the distance to the last sample from the source side. Six columns at
                // step 2.5 would end at trunc(12.5) = 12, leaving 14 - 12 = 2 pixels, fewer than
                // the box of 3. A full box there would read past the edge.
                int lastW = s.width - std::abs(static_cast<int>(st[0] * (dw - 1.0f) + st[2] * (dh - 1.0f)));
                int lastH = s.height - std::abs(static_cast<int>(st[1] * (dw - 1.0f) + st[3] * (dh - 1.0f)));
                // The two extents were measured along source x and y. When the axes are swapped,
                // destination columns run along y, so the values must change places before they
                // are used as box width and height.
                if (Swaps(o)) std::swap(lastW, lastH);
                std::vector<uint8_t> ref(run.size());
                for (int i = 0; i < dh; ++i) {
                    // A lone row or column is also the first one, so it keeps the ordinary box,
                    // already capped by the source.
                    const int h = i == dh - 1 && i > 0 ? lastH : boxH;
                    for (int j = 0; j < dw; ++j) {
                        const int w = j == dw - 1 && j > 0 ? lastW : boxW;
                        // Guards the division below: an extent of 0 has no average, and the sizes
                        // used here must not produce one.
                        ASSERT_GT(w * h, 0);
                        int x, y;
                        PointSource(o, s, st, i, j, &x, &y);
                        uint32_t sums[3] = {0, 0, 0};
                        for (int v = 0; v < h; ++v) {
                            for (int u = 0; u < w; ++u) mb.add(s, x + g[0] * u + g[2] * v, y + g[1] * u + g[3] * v, sums);
                        }
                        // Integer division drops the fraction, so an average of 191.25 is stored
                        // as 191. Rounding to nearest here would disagree with the kernels.
                        for (int c = 0; c < mb.bytes; ++c) ref[static_cast<size_t>(i) * rb + j * mb.bytes + c] =
                            static_cast<uint8_t>(sums[c] / static_cast<uint32_t>(w * h));
                    }
                }
                EXPECT_EQ(run, ref);
            }
        }
    }
}

}  // namespace
