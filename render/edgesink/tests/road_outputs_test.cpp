// The raster outputs through the whole road, from the library's calls to the
// spooler's job file: DRASTER, ALLA-Sep and the one-bit PDF (error diffusion
// and Sep2Contone). A page prints and reads back; with the two new page
// languages a page whose output fails leaves nothing in the job and no
// temporary file, and the next page prints.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "render/edgesink/formatter/tests/DrasterReader.h"
#include "render/imager/tests/exports_fixture.h"
#include "outside/output/SO_Output.h"
#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winspool.h"

namespace {

uint32_t BE32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | uint32_t{b[at + 3]};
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
    EXPECT_EQ(page.lines.size(), page.height);
    int32_t inked = 0;
    for (const auto& line : page.lines) {
        for (uint8_t v : line) inked += v != 0xFF ? 1 : 0;
    }
    EXPECT_GT(inked, 0);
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
    size_t total = 36;
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(BE32(job, 20 + 4 * i) % 4, 0u);
        total += BE32(job, 20 + 4 * i);
    }
    EXPECT_EQ(total, job.size());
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
