// The raster outputs through the whole road, from the library's calls to the
// spooler's job file: DRASTER, ALLA-Sep and the one-bit PDF (error diffusion
// and Sep2Contone). A page prints and reads back; with the two new page
// languages a page whose output fails leaves nothing in the job and no
// temporary file, and the next page prints.
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "render/edgesink/codec/ES_ALLADecoder.h"
#include "render/edgesink/codec/tests/ALLATestKit.h"
#include "render/edgesink/formatter/tests/AllaSepReader.h"
#include "render/edgesink/formatter/tests/DrasterReader.h"
#include "render/edgesink/tests/road_kit.h"
#include "render/imager/tests/exports_fixture.h"
#include "outside/output/SO_Output.h"
#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winspool.h"

namespace {

using road_test::Decoded;
using road_test::ExpectRectanglePage;

uint32_t BE32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | uint32_t{b[at + 3]};
}

// ALLA code of a width x height image read back with the library's ALLA
// decoder under the given set (plane >= 0: one plane of four-plane code);
// each pixel its decoded value. Empty when the code does not decode.
Decoded DecodeAlla(const std::vector<uint8_t>& code, const ES_ImageFormat& format, uint32_t tagWord, int32_t width,
                   int32_t height, int32_t plane = -1) {
    alla_test::WorkMemory wm;
    alla_test::Lines lines(width);
    alla_test::Input input;
    input.data = code;
    const ES_ALLALinePort lp = lines.Port();
    const ES_ALLAInputPort ip = input.Port();
    Decoded page;
    ES_ALLADecoder* d = ES_ALLADecoder_Create(8, tagWord, &format, 8, tagWord, &format, &lp, &ip, nullptr, wm.wm);
    if (d == nullptr) return page;
    if (plane >= 0) ES_ALLADecoder_SetPlane(d, plane);
    ES_ALLADecoder_StartPage(d, 0);
    if (ES_ALLADecoder_BeginImage(d, width, height, &format) == 0) {
        for (int32_t y = 0; y < height; ++y) {
            ES_EdgeLine* line = ES_ALLADecoder_GetLine(d);
            if (line == nullptr) break;
            for (int32_t x = 0; x < width; ++x) {
                uint32_t v = 0xDEADBEEF;  // no run covers the pixel
                for (int32_t i = 0; i < line->runCount; ++i) {
                    const ES_EdgeRun& r = line->runs[i];
                    if (x < r.x0 || x > r.x1) continue;
                    if ((r.flags & ES_RUN_PIXELS) == 0) {
                        v = static_cast<uint32_t>(r.value);
                        break;
                    }
                    // Pixel-backed: the set's bytes a pixel.
                    const uint32_t n = format.bytesPerPixel;
                    const uint8_t* p = line->pixels + static_cast<size_t>(x) * n;
                    v = 0;
                    for (uint32_t k = 0; k < n; ++k) v |= uint32_t{p[k]} << (8 * k);
                    break;
                }
                page.pixels.push_back(v);
            }
            ES_ALLADecoder_PutLine(d, line);
        }
        if (ES_ALLADecoder_EndImage(d) != 0 || page.pixels.size() != static_cast<size_t>(width) * height) {
            page.pixels.clear();
        } else {
            page.width = width;
            page.height = height;
        }
    }
    ES_ALLADecoder_Destroy(d);
    return page;
}

// A KVN job read from the format: the text job header, "EA" 0x91, per
// image the prologue ("Ec" mode 0 paper, "Aa" six floats, "ARAL" 02 00 00
// 00 CC, "AJ" 01), the image header ("Cq" eight floats, width, height,
// 01 02, format code, 01 08, coding, the coded length), the coded bytes and
// "FBED"; "EB" at the end. Every byte accounted for.
struct KvnImage {
    uint8_t mode = 0, formatCode = 0, coding = 0;
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> data;
};
struct KvnJob {
    std::vector<KvnImage> images;
    std::string error;
};
KvnJob ReadKvn(const std::vector<uint8_t>& b) {
    KvnJob job;
    const std::string text(b.begin(), b.end());
    const std::string endOfHeader = "%MQKVN-1.6.1%\n%WINNT-5.0,KVNDRV-1701.0%\n";
    if (text.rfind("\033%-12345X@JOMO=PRINTER\n", 0) != 0) return job.error = "no job header", job;
    size_t at = text.find(endOfHeader);
    if (at == std::string::npos) return job.error = "job header not ended", job;
    at += endOfHeader.size();
    auto take = [&](const std::vector<uint8_t>& want, const char* what) {
        if (at + want.size() > b.size() || !std::equal(want.begin(), want.end(), b.begin() + static_cast<long>(at))) {
            job.error = std::string("no ") + what + " at " + std::to_string(at);
            return false;
        }
        at += want.size();
        return true;
    };
    auto u8 = [&]() { return at < b.size() ? b[at++] : uint8_t{0}; };
    auto be16 = [&]() { return static_cast<uint16_t>(u8() << 8 | u8()); };
    if (!take({0x45, 0x41, 0x91}, "EA")) return job;
    while (at + 2 <= b.size() && !(b[at] == 0x45 && b[at + 1] == 0x42)) {
        KvnImage image;
        if (!take({0x45, 0x63}, "Ec")) return job;
        image.mode = u8();
        if (!take({0x00}, "0 after the mode")) return job;
        (void)u8();  // paper code
        if (!take({0x41, 0x61}, "Aa")) return job;
        at += 24;
        if (!take({0x41, 0x52, 0x41, 0x4C, 0x02, 0x00, 0x00, 0x00, 0xCC, 0x41, 0x4A, 0x01}, "ARAL AJ")) return job;
        if (!take({0x43, 0x71}, "Cq")) return job;
        at += 32;
        image.width = be16();
        image.height = be16();
        if (!take({0x01, 0x02}, "01 02")) return job;
        image.formatCode = u8();
        if (!take({0x01, 0x08}, "01 08")) return job;
        image.coding = u8();
        const uint32_t n = uint32_t{be16()} << 16 | be16();
        if (at + n > b.size()) return job.error = "coded data cut short", job;
        image.data.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        at += n;
        if (!take({0x46, 0x42, 0x45, 0x44}, "FBED")) return job;
        job.images.push_back(std::move(image));
    }
    if (!take({0x45, 0x42}, "EB")) return job;
    if (at != b.size()) job.error = "bytes after EB";
    return job;
}

class Road : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = lctest::ScratchDir();
        ASSERT_TRUE(tavo_sim_SetSystemRoot((scratch + "system").c_str()));
        tavo_sim_RemoveAllPrinters();
        ASSERT_TRUE(tavo_sim_AddPrinter(u"Kora", u"LPT1:", u"Tavo"));
        ASSERT_TRUE(OpenPrinterW(u"Kora", &printer, nullptr));
        DOC_INFO_1W doc{};
        ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    }
    void TearDown() override {
        if (control != nullptr) control(SO_TEST_RESET, 0);
        if (printer != nullptr) {
            EndDocPrinter(printer);
            ClosePrinter(printer);
        }
        tavo_sim_RemoveAllPrinters();
    }
    std::vector<uint8_t> JobFile() {
        char path[1024];
        if (!tavo_sim_GetLastJob(u"Kora", nullptr, path, sizeof path)) return {};
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    int32_t TempFiles() const {
        int32_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(scratch)) {
            if (e.path().filename().string().find("tmpsif_") != std::string::npos) ++n;
        }
        return n;
    }
    ZB_Handle* Open(lctest::Blocks& b) {
        b.output.handle = static_cast<int64_t>(reinterpret_cast<intptr_t>(printer));
        ZB_Handle* h = ZB_Initialize(&b.init, &b.output, &b.sink, b.colour.get(), b.reserved, &b.resource);
        HMODULE output = GetModuleHandleW(u"spoolout.dll");
        if (output != nullptr) control = tavo_proc<SO_TestControlFn>(output, "SO_TestControl");
        if (control != nullptr) control(SO_TEST_RESET, 0);
        return h;
    }
    // One page with a filled rectangle; the first failing call's result, else 0.
    static int32_t PrintPage(ZB_Handle* h) {
        ZB_PageRecord record = extest::PageRecord(600, 400);
        const ZB_PageParams params = extest::PageParams(600, 400);
        if (const int32_t r = ZB_StartPage(h, &record, nullptr, &params); r != 0) return r;
        if (const int32_t r = ZB_SetDrawMode(h, 2); r != 0) return r;
        if (const int32_t r = ZB_DrawRectangle(h, 150, 150, 300, 250, 1); r != 0) return r;
        const int32_t shown = ZB_ShowPage(h);
        const int32_t ended = ZB_EndPage(h, nullptr);
        return shown != 0 ? shown : ended;
    }
    // A job of a page the output refuses, then a page that prints.
    std::vector<uint8_t> FailThenPrint(lctest::Blocks& b) {
        ZB_Handle* h = Open(b);
        EXPECT_NE(h, nullptr);
        if (h == nullptr || control == nullptr) return {};
        EXPECT_EQ(ZB_StartJob(h, 0, 0, 0), 0);
        control(SO_TEST_FAIL_ERROR, ERROR_ACCESS_DENIED);
        EXPECT_NE(PrintPage(h), 0);
        control(SO_TEST_RESET, 0);
        EXPECT_TRUE(JobFile().empty());
        EXPECT_EQ(TempFiles(), 0);
        EXPECT_EQ(PrintPage(h), 0);
        EXPECT_EQ(ZB_EndJob(h, 0, 0, 0), 0);
        EXPECT_EQ(ZB_Finalize(h), 0);
        control = nullptr;  // gone with the output library
        EXPECT_EQ(TempFiles(), 0);
        return JobFile();
    }
    std::string scratch;
    HANDLE printer = nullptr;
    SO_TestControlFn control = nullptr;
};

TEST_F(Road, DrasterPagePrints) {
    lctest::Blocks b(scratch);
    b.sink.formatterType = ES_EDGESINK_DRASTER;
    b.sink.encoderType = ES_ENCODER_DELTAROW;
    b.sink.encoderParam = 0;
    b.sink.monoSet = {8, 0, {2, 4, 2, 0}};
    b.sink.colourSet = {8, 0, {2, 4, 2, 0}};
    const std::vector<uint8_t> job = FailThenPrint(b);
    const draster_test::Job read = draster_test::ReadJob(job);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.pages.size(), 1u);
    const draster_test::Page& page = read.pages[0];
    ASSERT_EQ(page.lines.size(), page.height);
    Decoded decoded{static_cast<int32_t>(page.width), static_cast<int32_t>(page.height), {}};
    for (const auto& line : page.lines) {
        ASSERT_EQ(line.size(), 3u * page.width);
        for (uint32_t x = 0; x < page.width; ++x) {
            decoded.pixels.push_back(uint32_t{line[3 * x]} | uint32_t{line[3 * x + 1]} << 8 | uint32_t{line[3 * x + 2]} << 16);
        }
    }
    ExpectRectanglePage(decoded);
}

TEST_F(Road, AllaSepPagePrints) {
    lctest::Blocks b(scratch);
    b.sink.formatterType = ES_EDGESINK_ALLASEP;
    b.sink.encoderType = ES_ENCODER_ALLA;
    b.sink.encoderParam = 0;
    b.sink.monoSet = {8, 0, {4, 4, 0, 0}};
    b.sink.colourSet = {8, 0, {4, 4, 0, 0}};
    const std::vector<uint8_t> job = FailThenPrint(b);
    ASSERT_GE(job.size(), 36u);
    const auto width = static_cast<int32_t>(BE32(job, 4)), height = static_cast<int32_t>(BE32(job, 8));
    size_t at = 36;
    // Each plane on its own, then the four combined into one value a pixel.
    Decoded cmyk{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, 0)};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const uint32_t length = BE32(job, 20 + 4 * i);
        EXPECT_EQ(length % 4, 0u);
        ASSERT_LE(at + length, job.size());
        const std::vector<uint8_t> code(job.begin() + static_cast<std::ptrdiff_t>(at),
                                        job.begin() + static_cast<std::ptrdiff_t>(at + length));
        const Decoded plane = DecodeAlla(code, {4, 4, 0, 0}, 0, width, height, i);
        ASSERT_FALSE(plane.pixels.empty());
        for (size_t k = 0; k < plane.pixels.size(); ++k) {
            EXPECT_EQ(plane.pixels[k] & ~(0xFFu << (8 * i)), 0u) << k;  // only its own byte
            cmyk.pixels[k] |= plane.pixels[k];
        }
        at += length;
    }
    EXPECT_EQ(at, job.size());
    ExpectRectanglePage(cmyk);
}

// Tag word 2: each literal carries its tag code in every plane; the test
// reader settles the codes that read two ways.
TEST_F(Road, TaggedAllaSepPagePrints) {
    lctest::Blocks b(scratch);
    b.sink.formatterType = ES_EDGESINK_ALLASEP;
    b.sink.encoderType = ES_ENCODER_ALLA;
    b.sink.encoderParam = 0;
    b.sink.monoSet = {8, 2, {4, 4, 0, 0}};
    b.sink.colourSet = {8, 2, {4, 4, 0, 0}};
    const std::vector<uint8_t> job = FailThenPrint(b);
    ASSERT_GE(job.size(), 36u);
    EXPECT_EQ(BE32(job, 16), 0u);  // tagged
    const auto width = static_cast<int32_t>(BE32(job, 4)), height = static_cast<int32_t>(BE32(job, 8));
    std::array<std::vector<uint8_t>, 4> planes;
    size_t at = 36;
    for (auto& plane : planes) {
        const uint32_t length = BE32(job, 20 + 4 * (&plane - planes.data()));
        ASSERT_LE(at + length, job.size());
        plane.assign(job.begin() + static_cast<std::ptrdiff_t>(at), job.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    EXPECT_EQ(at, job.size());
    const allasep_test::Page read = allasep_test::Read(planes, width, height, true);
    ASSERT_TRUE(read.ok) << read.error;
    ExpectRectanglePage(Decoded{width, height, read.pixels});
    for (uint8_t tag : read.tags) ASSERT_EQ(tag, 0);  // no image on the page
}

TEST_F(Road, KvnPagePrints) {
    lctest::Blocks b(scratch);
    b.sink.formatterType = ES_EDGESINK_KVN;
    b.sink.encoderType = ES_ENCODER_ALLA;
    b.sink.encoderParam = 0;
    b.sink.monoSet = {8, 0, {0, 1, 0, 0}};
    b.sink.colourSet = {8, 0, {3, 3, 0, 1}};
    const std::vector<uint8_t> bytes = FailThenPrint(b);
    const KvnJob job = ReadKvn(bytes);
    ASSERT_EQ(job.error, "") << std::string(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 80));
    ASSERT_EQ(job.images.size(), 1u);
    const KvnImage& image = job.images[0];
    EXPECT_EQ(image.coding, 8);  // ALLA
    // The set the page took, as the formatter normalises it.
    const bool gray = image.mode == 1;
    EXPECT_EQ(image.formatCode, gray ? 3 : 4);
    const ES_ImageFormat format = gray ? ES_ImageFormat{0, 1, 0, 0} : ES_ImageFormat{3, 3, 0, 1};
    ExpectRectanglePage(DecodeAlla(image.data, format, 0, image.width, image.height));
}

TEST_F(Road, DiffusedPdfPagePrints) {
    lctest::Blocks b(scratch);
    b.sink.formatterType = ES_EDGESINK_PDF;
    b.sink.encoderType = ES_ENCODER_NULL;
    b.sink.encoderParam = 0;
    b.sink.filterTypes[0] = ES_FILTER_ERRORDIFFUSION;
    b.sink.filterTypes[1] = ES_FILTER_SEP2CONTONE;
    b.sink.monoSet = {1, 0, {0, 1, 0, 0}};
    b.sink.colourSet = {1, 0, {2, 3, 0, 0}};
    // The PDF document is written as it goes, so only a job that succeeds is whole.
    ZB_Handle* h = Open(b);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ZB_StartJob(h, 0, 0, 0), 0);
    EXPECT_EQ(PrintPage(h), 0);
    EXPECT_EQ(ZB_EndJob(h, 0, 0, 0), 0);
    EXPECT_EQ(ZB_Finalize(h), 0);
    control = nullptr;
    EXPECT_EQ(TempFiles(), 0);
    const std::vector<uint8_t> job = JobFile();
    const std::string text(job.begin(), job.end());
    EXPECT_EQ(text.rfind("%PDF-1.3", 0), 0u);
    EXPECT_NE(text.find("/BitsPerComponent 1"), std::string::npos);
    EXPECT_NE(text.find("%%EOF"), std::string::npos);
}

// With the temporary folder gone no page can be held: ShowPage fails, and
// EndJob does not call a job that printed nothing a success. (A job with a
// page that printed still ends with 0: FailThenPrint.)
TEST_F(Road, MissingTemporaryFolderFailsThePageAndTheJob) {
    struct Case {
        const char* name;
        uint32_t formatter, encoder;
        ES_PageSet set;
    } cases[] = {
        {"DRASTER", ES_EDGESINK_DRASTER, ES_ENCODER_DELTAROW, {8, 0, {2, 4, 2, 0}}},
        {"ALLA-Sep", ES_EDGESINK_ALLASEP, ES_ENCODER_ALLA, {8, 0, {4, 4, 0, 0}}},
        {"KVN", ES_EDGESINK_KVN, ES_ENCODER_ALLA, {8, 0, {3, 3, 0, 1}}},
        {"Kestra", ES_EDGESINK_KESTRA, ES_ENCODER_SQ21, {8, 0, {2, 4, 2, 1}}},
        {"KORA", ES_EDGESINK_KORA, ES_ENCODER_SQ21, {8, 0, {2, 4, 2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lctest::Blocks b(scratch);
        lctest::SetText(b.init.tempPrefix, sizeof b.init.tempPrefix, scratch + "no/such/folder/job");
        b.sink.formatterType = c.formatter;
        b.sink.encoderType = c.encoder;
        b.sink.encoderParam = 0;
        b.sink.monoSet = c.set;
        b.sink.colourSet = c.set;
        ZB_Handle* h = Open(b);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(ZB_StartJob(h, 0, 0, 0), 0);
        ZB_PageRecord record = extest::PageRecord(600, 400);
        const ZB_PageParams params = extest::PageParams(600, 400);
        // The page fails where it first needs a file: at its start or at its show.
        if (ZB_StartPage(h, &record, nullptr, &params) == 0) {
            EXPECT_NE(ZB_ShowPage(h), 0);
            (void)ZB_EndPage(h, nullptr);
        }
        EXPECT_NE(ZB_EndJob(h, 0, 0, 0), 0);
        EXPECT_EQ(ZB_Finalize(h), 0);
        control = nullptr;
        EXPECT_TRUE(JobFile().empty());
    }
}

}  // namespace
