// The PDF debug output's one-bit mode: error diffusion then Sep2Contone in
// front of the null encoder. poppler's pdfimages must extract exactly the
// bits a reference diffusion (written here from the kernel) gives.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debugout_kit.h"

namespace {

using namespace debugout_test;

bool HavePdfimages() { return std::system("command -v pdfimages > /dev/null 2>&1") == 0; }

ES_SinkSpec DiffusedSpec() {
    ES_SinkSpec s{};
    s.edgeSinkType = ES_EDGESINK_PDF;
    s.encoderType = ES_ENCODER_NULL;
    s.filterType[0] = ES_FILTER_ERRORDIFFUSION;
    s.filterType[1] = ES_FILTER_SEP2CONTONE;
    s.monoSet = {1, 0, {0, 4, 2, 1}};
    s.colourSet = {1, 0, {2, 4, 2, 1}};
    return s;
}

// Floor division by a power of two, as the kernel's shifts round.
int64_t Down(int64_t v, int32_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

// The bits of one plane (rows of values 0-255): 1 where the diffused value reaches 128.
std::vector<std::vector<uint8_t>> Reference(const std::vector<std::vector<int32_t>>& plane, int32_t width) {
    std::vector<std::vector<uint8_t>> bits;
    std::vector<int64_t> above(width + 3, 0), row(width + 3, 0);
    for (const auto& in : plane) {
        std::vector<uint8_t> out(width);
        int64_t left = 0;
        for (int32_t x = 0; x < width; ++x) {
            const int64_t v = (int64_t{in[x]} << 16) + Down(left, 2) + Down(above[x], 4) + Down(above[x + 1], 8) +
                              Down(above[x + 2], 16) + Down(above[x + 3], 16);
            out[x] = v >= 0x800000 ? 1 : 0;
            left = out[x] ? v - 0xFF0000 : v;
            row[x] = left;
        }
        bits.push_back(out);
        above = row;
        std::fill(row.begin(), row.end(), 0);
    }
    return bits;
}

// A netpbm file as pdfimages writes it: P4 (bits, 1 = black) or P6 (bytes).
struct Pnm {
    std::string magic;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> data;
};

Pnm ReadPnm(const std::string& path) {
    Pnm r;
    const std::vector<uint8_t> b = ReadFile(path);
    size_t at = 0;
    auto token = [&]() {
        std::string t;
        while (at < b.size() && (std::isspace(b[at]) || b[at] == '#')) {
            if (b[at] == '#') {
                while (at < b.size() && b[at] != '\n') ++at;
            } else {
                ++at;
            }
        }
        while (at < b.size() && !std::isspace(b[at])) t += static_cast<char>(b[at++]);
        return t;
    };
    r.magic = token();
    r.width = std::atoi(token().c_str());
    r.height = std::atoi(token().c_str());
    if (r.magic != "P4") (void)token();
    ++at;
    if (at <= b.size()) r.data.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
    return r;
}

// A gray page and a colour page in one document; each image comes back from
// pdfimages bit for bit as the reference diffuses the page.
TEST(DebugOutputPDF, DiffusedPagesExtractBitForBit) {
    if (!HavePdfimages()) GTEST_SKIP() << "pdfimages not installed";
    WorkMemory memory("pdf_diffused");
    const int32_t width = 61, height = 23;
    const ES_StageReq tally{0, 0, 4, 2, 32, 3, 1, 1};
    ES_LinePool* pool = ES_LinePool_Create(memory.wm, width, 100, 4, &tally);
    ASSERT_NE(pool, nullptr);
    const std::string path = memory.dir + "diffused.pdf";
    const int fd = OpenFile(path);
    ASSERT_GE(fd, 0);
    ES_SinkSpec spec = DiffusedSpec();
    ES_EdgeSink* s = ES_EdgeSink_Create(&spec, pool, 1, ES_WriteFile, 300, 300, memory.wm);
    ASSERT_NE(s, nullptr);
    ES_OutputHandles out{fd, -1};
    const Page gray = MakePage(width, height, {0, 1, 0, 0}, 0x90);
    const Page colour = MakePage(width, height, {2, 3, 0, 0}, 0x40);
    ASSERT_EQ(s->ops.StartJob(s, &out, 0, 0), 0);
    ASSERT_EQ(RunPage(s, gray, &out, 1), 0);
    ASSERT_EQ(RunPage(s, colour, &out, 0), 0);
    ASSERT_EQ(s->ops.EndJob(s, 0, 0, 0), 0);
    ::close(fd);
    EXPECT_EQ(s->ops.Destroy(s), 0);
    EXPECT_EQ(ES_LinePool_Release(pool), 0);

    const std::string cmd = "cd '" + memory.dir + "' && pdfimages diffused.pdf img > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Page* pages[2] = {&gray, &colour};
    for (int32_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p == 0 ? "gray" : "colour");
        const int32_t channels = p == 0 ? 1 : 3;
        const Pnm img = ReadPnm(memory.dir + "img-00" + std::to_string(p) + (p == 0 ? ".pbm" : ".ppm"));
        ASSERT_EQ(img.width, width);
        ASSERT_EQ(img.height, height);
        for (int32_t k = 0; k < channels; ++k) {
            std::vector<std::vector<int32_t>> plane(height, std::vector<int32_t>(width));
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    // The PDF shows gray as light: ink is turned to light before the filter.
                    // Colour pages are written red first; the page's bytes are blue first.
                    const int32_t v = pages[p]->At(x, y)[p == 0 ? k : 2 - k];
                    plane[y][x] = p == 0 ? 255 - v : v;
                }
            }
            const auto want = Reference(plane, width);
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    int32_t got = 0;
                    if (img.magic == "P4") {
                        const size_t row = (width + 7) / 8;
                        got = ((img.data[y * row + x / 8] >> (7 - x % 8)) & 1) ? 0 : 1;  // PBM 1 is black
                    } else {
                        got = img.data[(y * width + x) * 3 + k] != 0 ? 1 : 0;
                    }
                    ASSERT_EQ(got, want[y][x]) << "plane " << k << " at " << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
