// The sample job's pixels checked against independent readers: every page's
// SQ21 plane in the KORA job, decoded by the test-side SQ21 reader, equals the
// BMP debug output of the same page, pixel for pixel and tag for tag;
// poppler's raster of the PDF debug output equals it too; and libpng reads
// the host's PNG pictures as the same pages scaled down.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "KoraReader.h"
#include "SQ21Reader.h"
#include "platform/tavo_sim.h"
#include "tools/tavoprint/Options.h"
#include "tools/tavoprint/PagePictures.h"
#include "tools/tavoprint/PlaneReader.h"
#include "tools/tavoprint/PrintJob.h"
#include "tools/tavoprint/tests/tavoprint_kit.h"

namespace {

using tavoprint_test::ReadFile;
using tavoprint_test::Scratch;

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// A picture as rows of `channels` bytes a pixel, top row first.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    std::vector<uint8_t> pixels;
    std::string error;  // empty when read
    const uint8_t* At(int32_t x, int32_t y) const {
        return &pixels[(static_cast<size_t>(y) * width + x) * channels];
    }
};

// An uncompressed 8- or 24-bit BMP, either row order (8-bit: palette indices).
Picture readBmp(const std::string& path) {
    Picture p;
    const std::vector<uint8_t> b = ReadFile(path);
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        p.error = path + ": not a BMP";
        return p;
    }
    const uint32_t offset = le32(b, 10);
    const auto w = static_cast<int32_t>(le32(b, 18));
    const auto h = static_cast<int32_t>(le32(b, 22));
    const int bits = b[28] | b[29] << 8;
    if (le32(b, 30) != 0 || (bits != 8 && bits != 24) || w <= 0 || h == 0) {
        p.error = path + ": unsupported BMP form";
        return p;
    }
    p.width = w;
    p.height = h < 0 ? -h : h;
    p.channels = bits / 8;
    const size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    if (offset + stride * p.height > b.size()) {
        p.error = path + ": truncated";
        return p;
    }
    const size_t row = static_cast<size_t>(w) * p.channels;
    p.pixels.resize(row * p.height);
    for (int32_t y = 0; y < p.height; ++y) {
        const int32_t stored = h < 0 ? y : p.height - 1 - y;
        std::memcpy(&p.pixels[row * y], &b[offset + stride * stored], row);
    }
    return p;
}

// A binary PPM (P6, maxval 255) as poppler writes it.
Picture readPpm(const std::string& path) {
    Picture p;
    const std::vector<uint8_t> b = ReadFile(path);
    size_t at = 0;
    auto token = [&]() {
        while (at < b.size() && (std::isspace(b[at]) || b[at] == '#')) {
            if (b[at] == '#') {
                while (at < b.size() && b[at] != '\n') ++at;
            } else {
                ++at;
            }
        }
        std::string t;
        while (at < b.size() && !std::isspace(b[at])) t += static_cast<char>(b[at++]);
        return t;
    };
    if (token() != "P6") {
        p.error = path + ": not a P6 PPM";
        return p;
    }
    p.width = std::atoi(token().c_str());
    p.height = std::atoi(token().c_str());
    const std::string maxval = token();
    ++at;  // the one white space before the samples
    p.channels = 3;
    const size_t bytes = static_cast<size_t>(p.width) * p.height * 3;
    if (maxval != "255" || p.width <= 0 || p.height <= 0 || at + bytes > b.size()) {
        p.error = path + ": unsupported or truncated PPM";
        return p;
    }
    p.pixels.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    return p;
}

// Runs a program without a shell; its exit status, -1 when it could not run.
int runProgram(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The KORA stream between the PJL header's language switch and the trailer's
// exit language.
std::vector<uint8_t> koraStream(const std::vector<uint8_t>& job, std::string* error) {
    const std::string text(job.begin(), job.end());
    const std::string enter = "@PJL ENTER LANGUAGE=KORA\n";
    const size_t start = text.find(enter);
    const size_t end = text.rfind("\x1b%-12345X");
    if (start == std::string::npos || end == std::string::npos || end < start + enter.size()) {
        *error = "no PJL framing around the KORA stream";
        return {};
    }
    return {job.begin() + static_cast<std::ptrdiff_t>(start + enter.size()),
            job.begin() + static_cast<std::ptrdiff_t>(end)};
}

// One print of the sample with a debug output, kept for all the tests.
struct SampleRun {
    std::string dir;
    PrintJobResult result;
    kora_test::Job kora;
    std::string error;  // empty when the run and its KORA job are sound
};

SampleRun printSample(const char* name, DebugOutput debug, const std::vector<const char*>& extra) {
    SampleRun r;
    r.dir = Scratch(name);
    if (!tavo_sim_SetSystemRoot((r.dir + "/system").c_str())) {
        r.error = "system root";
        return r;
    }
    std::vector<const char*> argv = {"tavoprint"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    TavoOptions options;
    if (!ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, &r.error)) return r;
    options.debugOutput = debug;
    // The pictures are checked on their own, without a debug output.
    options.pictures = debug == DebugOutput::None ? Pictures::Png : Pictures::None;
    options.outputPath = r.dir + "/sample.prn";
    PrintJob_Run(options, nullptr, &r.result);
    if (r.result.failed != 0) {
        r.error = "failed calls: " + r.result.log.FailureSummary();
        return r;
    }
    const std::vector<uint8_t> stream = koraStream(ReadFile(r.result.jobFile), &r.error);
    if (!r.error.empty()) return r;
    r.kora = kora_test::Read(stream);
    if (!r.kora.ok) r.error = "KORA: " + r.kora.error;
    return r;
}

// SQ21 pixel types of the pages the sample prints: one gray byte, or the tag
// byte first and three colour bytes.
constexpr int32_t kGrayPixels = 0;
constexpr int32_t kTaggedColourPixels = 55;

// The fifth reference the printer decodes each pixel type with.
int32_t decoderRefMode(int32_t pixelType) { return pixelType == kGrayPixels ? 8 : 1; }

// The page's plane decoded as work pixels; its width and height.
struct DecodedPage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelType = 0;
    sq21_test::Plane plane;
};

DecodedPage decodePage(const kora_test::Page& page) {
    DecodedPage d;
    d.width = static_cast<int32_t>(page.Value(0x9A, 0));
    d.height = static_cast<int32_t>(page.Value(0x9A, 1));
    const kora_test::Raster& raster = page.rasters.at(0);
    // The block header's plane code: 8 for a gray page, 0 for colour.
    d.pixelType = (raster.blockHeader[1] & 0x3F) == 8 ? kGrayPixels : kTaggedColourPixels;
    d.plane = sq21_test::ReadPlane(raster.data, d.width, d.height, d.pixelType, decoderRefMode(d.pixelType));
    return d;
}

// The colour bytes a picture should show for row y of the decoded page,
// three a pixel: three equal bytes for gray (inverted when `invertGray`),
// else work bytes 1-3 (byte 0 is the tag).
void expectedRow(const DecodedPage& d, int32_t y, bool invertGray, uint8_t* out) {
    const int B = sq21_test::WorkBytes(d.pixelType);
    const uint8_t* w = &d.plane.pixels[static_cast<size_t>(y) * d.width * B];
    if (d.pixelType == kGrayPixels) {
        for (int32_t x = 0; x < d.width; ++x, out += 3) {
            out[0] = out[1] = out[2] = invertGray ? static_cast<uint8_t>(255 - w[x]) : w[x];
        }
    } else {
        for (int32_t x = 0; x < d.width; ++x, out += 3, w += B) std::memcpy(out, w + 1, 3);
    }
}

// Compares the decoded page with a 24-bit picture (the colour bytes in the
// plane's order): each byte must lie within `tolerance` of the range the
// page's pixels span around it (the pixel alone, or with `slack` 1 its 3 x 3
// neighbourhood, so that a picture blending neighbours still matches); and,
// when given, the tag picture (object class per pixel, images class 2)
// exactly. Returns the number of differing pixels and describes the first few.
int64_t comparePage(const DecodedPage& d, const Picture& raster, const Picture* tags, bool invertGray,
                    int tolerance, int slack, std::string* first) {
    int64_t bad = 0;
    const int B = sq21_test::WorkBytes(d.pixelType);
    const size_t w = static_cast<size_t>(d.width);
    const bool tagged = tags != nullptr && d.pixelType != kGrayPixels;
    // The expected rows around the one compared, each in slot row % span.
    const int32_t span = 2 * slack + 1;
    std::vector<uint8_t> want(span * w * 3);
    std::vector<int32_t> slotRow(span, -1);
    auto wantRow = [&](int32_t y) { return &want[(y % span) * w * 3]; };
    for (int32_t y = 0; y < d.height; ++y) {
        for (int32_t ny = std::max(0, y - slack); ny <= std::min(d.height - 1, y + slack); ++ny) {
            if (slotRow[ny % span] != ny) {
                expectedRow(d, ny, invertGray, wantRow(ny));
                slotRow[ny % span] = ny;
            }
        }
        const uint8_t* row = raster.At(0, y);
        const uint8_t* work = &d.plane.pixels[y * w * B];
        const uint8_t* tagRow = tagged ? tags->At(0, y) : nullptr;
        const uint8_t* wanted = wantRow(y);
        // A row of equal colours needs no pixel by pixel look, but its tags.
        const bool rowSame = tolerance == 0 && raster.channels == 3 && std::memcmp(row, wanted, w * 3) == 0;
        if (rowSame && !tagged) continue;
        for (int32_t x = 0; x < d.width; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * raster.channels;
            const uint8_t* px = work + static_cast<size_t>(x) * B;
            // The pixel's own colour lies in every range around it: the
            // neighbourhood is only looked at where it alone does not match.
            bool same = rowSame;
            if (!rowSame) {
                const uint8_t* c = wanted + x * 3;
                same = true;
                for (int k = 0; k < 3; ++k) same = same && p[k] >= c[k] - tolerance && p[k] <= c[k] + tolerance;
            }
            if (!same && slack > 0) {
                int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
                for (int32_t ny = std::max(0, y - slack); ny <= std::min(d.height - 1, y + slack); ++ny) {
                    for (int32_t nx = std::max(0, x - slack); nx <= std::min(d.width - 1, x + slack); ++nx) {
                        const uint8_t* n = wantRow(ny) + nx * 3;
                        for (int k = 0; k < 3; ++k) {
                            lo[k] = std::min<int>(lo[k], n[k]);
                            hi[k] = std::max<int>(hi[k], n[k]);
                        }
                    }
                }
                same = true;
                for (int k = 0; k < 3; ++k) same = same && p[k] >= lo[k] - tolerance && p[k] <= hi[k] + tolerance;
            }
            if (tagged) same = same && px[0] == (tagRow[static_cast<size_t>(x) * tags->channels] == 2 ? 0xFF : 0x00);
            if (!same && ++bad <= 3) {
                char text[160];
                std::snprintf(text, sizeof text, "(%d,%d) plane %02x %02x %02x %02x picture %02x %02x %02x; ", x, y,
                              px[0], B > 1 ? px[1] : 0, B > 1 ? px[2] : 0, B > 1 ? px[3] : 0, p[0], p[1], p[2]);
                *first += text;
            }
        }
    }
    return bad;
}

// The sample printed with the BMP debug output: each KORA page decodes to the
// pixels and tags of its BMP pictures.
void checkPlanesAgainstBmp(const char* name, const std::vector<const char*>& extra) {
    const SampleRun run = printSample(name, DebugOutput::Bmp, extra);
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.kora.pages.size(), 2u);
    // ras_001, ras_002, tag_001, tag_002 (sorted).
    ASSERT_EQ(run.result.pictures.size(), 4u);
    for (size_t k = 0; k < run.kora.pages.size(); ++k) {
        SCOPED_TRACE("page " + std::to_string(k + 1));
        const kora_test::Page& page = run.kora.pages[k];
        ASSERT_EQ(page.rasters.size(), 1u);
        const DecodedPage d = decodePage(page);
        ASSERT_TRUE(d.plane.ok) << d.plane.error;
        EXPECT_EQ(d.plane.bytes, page.rasters[0].data.size()) << "the block holds exactly one plane";
        Picture raster = readBmp(run.result.pictures[k]);
        const Picture tags = readBmp(run.result.pictures[2 + k]);
        // The sample draws something on every page: not one flat colour.
        EXPECT_TRUE(std::any_of(raster.pixels.begin(), raster.pixels.end(),
                                [&](uint8_t b) { return b != raster.pixels[0]; }));
        // The BMP stores blue first; the plane carries red first.
        if (d.pixelType != kGrayPixels) {
            for (size_t i = 0; i + 2 < raster.pixels.size(); i += 3) std::swap(raster.pixels[i], raster.pixels[i + 2]);
        }
        ASSERT_EQ(raster.error, "");
        ASSERT_EQ(tags.error, "");
        ASSERT_EQ(raster.width, d.width);
        ASSERT_EQ(raster.height, d.height);
        ASSERT_EQ(tags.width, d.width);
        ASSERT_EQ(tags.height, d.height);
        std::string first;
        // The BMP output shows gray lines of colour space 0 (ink) inverted.
        EXPECT_EQ(comparePage(d, raster, &tags, true, 0, 0, &first), 0) << first;
    }
    tavoprint_test::RemoveIfPassed(run.dir);
}

TEST(SamplePixels, KoraPlanesEqualTheBmpPicturesColour600) { checkPlanesAgainstBmp("bmp600", {}); }

TEST(SamplePixels, KoraPlanesEqualTheBmpPicturesMono300) {
    checkPlanesAgainstBmp("bmp300", {"--mono", "--resolution=300"});
}

// poppler passes the image through its colour management (DeviceRGB taken as
// sRGB), which moves dark values by a few steps, and its image drawing
// blends across edges by up to a pixel.
constexpr int kPopplerTolerance = 12;

// poppler renders the PDF debug output at one device pixel a pixel (the page
// box is 1/300 inch a unit); the raster equals the KORA page's plane.
TEST(SamplePixels, PopplerRasterOfThePdfEqualsTheKoraPlanes) {
    const SampleRun run = printSample("pdf600", DebugOutput::Pdf, {});
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.kora.pages.size(), 2u);
    ASSERT_EQ(run.result.pictures.size(), 1u);
    const std::string prefix = run.dir + "/poppler";
    const int resolution = 600;
    for (size_t k = 0; k < run.kora.pages.size(); ++k) {
        SCOPED_TRACE("page " + std::to_string(k + 1));
        const std::string page = std::to_string(k + 1);
        ASSERT_EQ(runProgram({"pdftoppm", "-r", std::to_string(72 * resolution / 300), "-f", page, "-l", page,
                       "-singlefile", run.result.pictures[0], prefix}),
                  0)
            << "pdftoppm (poppler-utils) failed";
        Picture ppm = readPpm(prefix + ".ppm");
        ASSERT_EQ(ppm.error, "");
        const DecodedPage d = decodePage(run.kora.pages[k]);
        ASSERT_TRUE(d.plane.ok) << d.plane.error;
        ASSERT_EQ(ppm.width, d.width);
        ASSERT_EQ(ppm.height, d.height);
        // The PDF holds the colour bytes in the plane's order (red first) and
        // gray as light, the plane as ink.
        std::string first;
        EXPECT_EQ(comparePage(d, ppm, nullptr, true, kPopplerTolerance, 1, &first), 0) << first;
        std::filesystem::remove(prefix + ".ppm");
    }
    tavoprint_test::RemoveIfPassed(run.dir);
}

// A PNG as libpng reads it, without transformations: 8-bit gray or RGB.
Picture readPng(const std::string& path) {
    Picture p;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        p.error = path + ": missing";
        return p;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        p.error = path + ": not a readable PNG";
        p.pixels.clear();
        return p;
    }
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    const int type = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 8 && (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_RGB)) {
        p.width = static_cast<int32_t>(png_get_image_width(png, info));
        p.height = static_cast<int32_t>(png_get_image_height(png, info));
        p.channels = type == PNG_COLOR_TYPE_GRAY ? 1 : 3;
        png_bytepp rows = png_get_rows(png, info);
        const size_t row = static_cast<size_t>(p.width) * p.channels;
        p.pixels.resize(row * p.height);
        for (int32_t y = 0; y < p.height; ++y) std::memcpy(&p.pixels[row * y], rows[y], row);
    } else {
        p.error = path + ": not 8-bit gray or RGB";
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return p;
}

// The default run writes a PNG of each page beside the job: 1/8 of the
// printer's pixels each way, each pixel the mean of its cell of the decoded
// page in light values (gray ink inverted, colour in red-green-blue order).
// The host reads the planes with its own reader, which must give the test
// reader's pixels exactly, and refuse planes that are cut short or of
// another size.
TEST(SamplePixels, PngPicturesAreTheDecodedPagesScaledDown) {
    const SampleRun run = printSample("png", DebugOutput::None, {});
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.kora.pages.size(), 2u);
    ASSERT_EQ(run.result.pngs.size(), 2u);
    EXPECT_TRUE(run.result.pictures.empty());
    const int32_t f = kPictureFactor;
    ASSERT_EQ(f, 8);
    for (size_t k = 0; k < run.kora.pages.size(); ++k) {
        SCOPED_TRACE("page " + std::to_string(k + 1));
        EXPECT_EQ(run.result.pngs[k], run.dir + "/sample-page-00" + std::to_string(k + 1) + ".png");
        const DecodedPage d = decodePage(run.kora.pages[k]);
        ASSERT_TRUE(d.plane.ok) << d.plane.error;
        const bool gray = d.pixelType == kGrayPixels;
        EXPECT_EQ(gray, k == 1) << "the sample is a colour page and a gray page";

        const std::vector<uint8_t>& data = run.kora.pages[k].rasters.at(0).data;
        const size_t rowBytes = static_cast<size_t>(d.width) * (gray ? 1 : 4);
        std::vector<uint8_t> rows;
        std::string error;
        EXPECT_TRUE(PlaneReader_Read(
            data, d.width, d.height, gray,
            [&](int32_t y, const uint8_t* row) {
                EXPECT_EQ(rows.size(), rowBytes * y);
                rows.insert(rows.end(), row, row + rowBytes);
            },
            &error))
            << error;
        EXPECT_TRUE(rows == d.plane.pixels) << "the host's plane reader differs from the test reader";
        // The rows as runs, which the pictures read, spelled out.
        std::vector<uint8_t> spelled;
        EXPECT_TRUE(PlaneReader_ReadRuns(
            data, d.width, d.height, gray,
            [&](int32_t y, const PlaneRun* runs, size_t count) {
                EXPECT_EQ(spelled.size(), rowBytes * y);
                int32_t x = 0;
                for (size_t i = 0; i < count; ++i) {
                    EXPECT_TRUE(runs[i].end > x && (i == 0 || runs[i].pixel != runs[i - 1].pixel));
                    for (; x < runs[i].end; ++x) {
                        for (int b = 0; b < (gray ? 1 : 4); ++b) spelled.push_back(uint8_t(runs[i].pixel >> 8 * b));
                    }
                }
                EXPECT_EQ(x, d.width);
            },
            &error))
            << error;
        EXPECT_TRUE(spelled == d.plane.pixels) << "the run reader differs from the test reader";
        if (gray) {  // the faster page to read again
            const auto ignore = [](int32_t, const uint8_t*) {};
            const std::vector<uint8_t> cut(data.begin(), data.end() - 1);
            EXPECT_FALSE(PlaneReader_Read(cut, d.width, d.height, gray, ignore, &error));
            EXPECT_FALSE(PlaneReader_Read(data, d.width, d.height + 1, gray, ignore, &error));
            EXPECT_NE(error.find("end code before the last pixel"), std::string::npos) << error;
            EXPECT_FALSE(PlaneReader_Read({}, d.width, d.height, gray, ignore, &error));
            const auto ignoreRuns = [](int32_t, const PlaneRun*, size_t) {};
            EXPECT_FALSE(PlaneReader_ReadRuns(cut, d.width, d.height, gray, ignoreRuns, &error));
            EXPECT_FALSE(PlaneReader_ReadRuns(data, d.width, d.height + 1, gray, ignoreRuns, &error));
            EXPECT_NE(error.find("end code before the last pixel"), std::string::npos) << error;
        }

        const Picture png = readPng(run.result.pngs[k]);
        ASSERT_EQ(png.error, "");
        ASSERT_EQ(png.channels, gray ? 1 : 3);
        ASSERT_EQ(png.width, (d.width + f - 1) / f);
        ASSERT_EQ(png.height, (d.height + f - 1) / f);
        int64_t bad = 0;
        std::string first;
        for (int32_t py = 0; py < png.height; ++py) {
            for (int32_t px = 0; px < png.width; ++px) {
                uint32_t sum[3] = {0, 0, 0}, n = 0;
                const int B = gray ? 1 : 4;
                for (int32_t y = py * f; y < std::min(d.height, py * f + f); ++y) {
                    for (int32_t x = px * f; x < std::min(d.width, px * f + f); ++x) {
                        // Work bytes: ink, or tag, red, green, blue (as the
                        // BMP and PDF debug outputs show them).
                        const uint8_t* w = &d.plane.pixels[(static_cast<size_t>(y) * d.width + x) * B];
                        sum[0] += gray ? 255u - w[0] : w[1];
                        sum[1] += gray ? 0u : w[2];
                        sum[2] += gray ? 0u : w[3];
                        ++n;
                    }
                }
                for (int i = 0; i < png.channels; ++i) {
                    const auto want = static_cast<uint8_t>((sum[i] + n / 2) / n);
                    if (png.At(px, py)[i] != want && ++bad <= 3) {
                        char text[80];
                        std::snprintf(text, sizeof text, "(%d,%d) channel %d: %u not %u; ", px, py, i,
                                      png.At(px, py)[i], want);
                        first += text;
                    }
                }
            }
        }
        EXPECT_EQ(bad, 0) << first;
    }
    tavoprint_test::RemoveIfPassed(run.dir);
}

}  // namespace
