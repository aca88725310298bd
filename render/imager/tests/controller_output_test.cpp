// Job header and trailer through the real output library stand-in and the
// platform spooler, and into a job file the library opens itself: the job
// file is read back. A write the output refuses is reported, never passed for
// success.
#include <fstream>
#include <iterator>

#include "exports_fixture.h"
#include "outside/output/SO_Output.h"
#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winspool.h"

namespace {

std::vector<uint8_t> JobData(const std::string& text) {
    std::vector<uint8_t> bytes(sizeof(ZB_JobData) + text.size());
    ZB_JobData head{static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(text.size())};
    std::memcpy(bytes.data(), &head, sizeof head);
    std::memcpy(bytes.data() + sizeof head, text.data(), text.size());
    return bytes;
}
const ZB_JobData* AsJobData(const std::vector<uint8_t>& bytes) {
    return reinterpret_cast<const ZB_JobData*>(bytes.data());
}

class JobOutput : public extest::Exports {
protected:
    void SetUp() override {
        ASSERT_TRUE(tavo_sim_SetSystemRoot((scratch + "system").c_str()));
        tavo_sim_RemoveAllPrinters();
        ASSERT_TRUE(tavo_sim_AddPrinter(u"Kora", u"LPT1:", u"Tavo"));
        ASSERT_TRUE(OpenPrinterW(u"Kora", &printer, nullptr));
        DOC_INFO_1W doc{};
        ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
        blocks.output.handle = static_cast<int64_t>(reinterpret_cast<intptr_t>(printer));
        ASSERT_TRUE(Open());
        // The library loaded the output stand-in; its test control steers it.
        HMODULE output = GetModuleHandleW(u"spoolout.dll");
        ASSERT_NE(output, nullptr);
        control = tavo_proc<SO_TestControlFn>(output, "SO_TestControl");
        ASSERT_NE(control, nullptr);
        control(SO_TEST_RESET, 0);
    }
    void TearDown() override {
        if (control != nullptr) control(SO_TEST_RESET, 0);
        extest::Exports::TearDown();
        if (printer != nullptr) {
            EndDocPrinter(printer);
            ClosePrinter(printer);
        }
        tavo_sim_RemoveAllPrinters();
    }
    // The job file as it stands.
    std::string JobFile() {
        char path[1024];
        if (!tavo_sim_GetLastJob(u"Kora", nullptr, path, sizeof path)) return "<none>";
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    HANDLE printer = nullptr;
    SO_TestControlFn control = nullptr;
};

TEST_F(JobOutput, HeaderBytesReachTheJobAtOnce) {
    const auto header = JobData("\x1b%-12345X@PJL JOB\r\n");
    ASSERT_EQ(ZB_SendJobHeader(handle, AsJobData(header)), 0);
    EXPECT_EQ(JobFile(), "\x1b%-12345X@PJL JOB\r\n");
    EXPECT_EQ(control(SO_TEST_CALL_COUNT, 0), 1);
}

TEST_F(JobOutput, OnlyTheLastTrailerIsWrittenAtEndJob) {
    const auto header = JobData("HEAD;");
    const auto first = JobData("first trailer;");
    const auto second = JobData("@PJL EOJ\r\n");
    ASSERT_EQ(ZB_SendJobHeader(handle, AsJobData(header)), 0);
    ASSERT_EQ(ZB_SendJobTrailer(handle, AsJobData(first)), 0);
    ASSERT_EQ(ZB_SendJobTrailer(handle, AsJobData(second)), 0);
    EXPECT_EQ(JobFile(), "HEAD;");  // a trailer waits for the end of the job
    ZB_EndJob(handle, 0, 0, 0);     // result: the imager's job end in this build
    EXPECT_EQ(JobFile(), "HEAD;@PJL EOJ\r\n");

    // An empty trailer leaves none.
    const auto none = JobData("");
    ASSERT_EQ(ZB_SendJobTrailer(handle, AsJobData(none)), 0);
    EXPECT_EQ(controller->trailerLength, 0u);
    ZB_EndJob(handle, 0, 0, 0);
    EXPECT_EQ(JobFile(), "HEAD;@PJL EOJ\r\n");
}

TEST_F(JobOutput, AHeaderIsWrittenInFullOrFails) {
    const std::string text = "@PJL JOB NAME=\"x\"\r\n";
    const auto header = JobData(text);
    struct Case {
        const char* name;
        LONG mode, param;
        int32_t result;
        LONG calls;
    } cases[] = {
        {"refused", SO_TEST_FAIL_ERROR, ERROR_ACCESS_DENIED, -1, 1},
        {"taken in pieces of 4", SO_TEST_SHORT_WRITE, 4, 0, 5},
        {"nothing taken", SO_TEST_SHORT_WRITE, 0, -1, 1},
    };
    std::string want;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control(SO_TEST_RESET, 0);
        control(c.mode, c.param);
        EXPECT_EQ(ZB_SendJobHeader(handle, AsJobData(header)), c.result);
        EXPECT_EQ(control(SO_TEST_CALL_COUNT, 0), c.calls);
        if (c.result == 0) want += text;
        EXPECT_EQ(JobFile(), want);
    }
    // An invalid-handle failure of the library goes to the spooler instead.
    control(SO_TEST_RESET, 0);
    control(SO_TEST_FAIL_INVALID_HANDLE, 1);
    const auto retried = JobData("again");
    const std::string before = JobFile();
    EXPECT_EQ(ZB_SendJobHeader(handle, AsJobData(retried)), 0);
    EXPECT_EQ(JobFile(), before + "again");
}

// One job of one page with a filled rectangle: header, page, trailer. Every
// call must succeed.
void PrintOnePageJob(lctest::Blocks& b, const ZB_JobData* head, const ZB_JobData* tail) {
    ZB_Handle* h = ZB_Initialize(&b.init, &b.output, &b.sink, b.colour.get(), b.reserved, &b.resource);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZB_SendJobHeader(h, head), 0);
    EXPECT_EQ(ZB_SendJobTrailer(h, tail), 0);
    EXPECT_EQ(ZB_StartJob(h, 0, 0, 0), 0);
    ZB_PageRecord record = extest::PageRecord(600, 400);
    const ZB_PageParams params = extest::PageParams(600, 400);
    EXPECT_EQ(ZB_StartPage(h, &record, nullptr, &params), 0);
    EXPECT_EQ(ZB_SetDrawMode(h, 2), 0);
    EXPECT_EQ(ZB_DrawRectangle(h, 150, 150, 300, 250, 1), 0);
    EXPECT_EQ(ZB_ShowPage(h), 0);
    EXPECT_EQ(ZB_EndPage(h, nullptr), 0);
    EXPECT_EQ(ZB_EndJob(h, 0, 0, 0), 0);
    EXPECT_EQ(ZB_Finalize(h), 0);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kHeadText = "\x1b%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE=KORA\r\n";
const std::string kTailText = "\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X";

// File mode: header, page and trailer all go into the file the library
// opened, in that order, whatever handle the caller's descriptor held; none
// of it reaches the caller's handle (standard output for handle 1).
TEST(JobFile, HeaderAndTrailerGoIntoTheOpenedFileAroundThePages) {
    const std::string scratch = lctest::ScratchDir();
    const std::string path = scratch + "job.prn";
    const auto head = JobData(kHeadText);
    const auto tail = JobData(kTailText);
    for (int64_t callerHandle : {int64_t{-1}, int64_t{1}}) {
        SCOPED_TRACE(callerHandle);
        lctest::Blocks b(scratch);
        lctest::SetText(b.output.libraryPath, sizeof b.output.libraryPath, "");
        lctest::SetText(b.output.filePath, sizeof b.output.filePath, path);
        b.output.handle = callerHandle;
        testing::internal::CaptureStdout();
        PrintOnePageJob(b, AsJobData(head), AsJobData(tail));
        EXPECT_EQ(testing::internal::GetCapturedStdout().find("@PJL"), std::string::npos);

        const std::string job = ReadAll(path);
        ASSERT_GT(job.size(), kHeadText.size() + kTailText.size());
        EXPECT_EQ(job.substr(0, kHeadText.size()), kHeadText);
        EXPECT_EQ(job.substr(job.size() - kTailText.size()), kTailText);
        // The page lies between them.
        EXPECT_EQ(job.find("@PJL", kHeadText.size()), job.size() - kTailText.size() + 9);
        std::filesystem::remove(path);
    }
}

// A spooler port that takes a few bytes per WritePrinter call still gets the
// whole job, byte for byte the job of a port that takes everything at once.
TEST(JobSpooler, APortTakingPartOfEveryBufferGetsTheWholeJob) {
    const std::string scratch = lctest::ScratchDir();
    ASSERT_TRUE(tavo_sim_SetSystemRoot((scratch + "system").c_str()));
    tavo_sim_RemoveAllPrinters();
    ASSERT_TRUE(tavo_sim_AddPrinter(u"Kora", u"LPT1:", u"Tavo"));
    const auto head = JobData(kHeadText);
    const auto tail = JobData(kTailText);
    std::string jobs[2];
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        HANDLE printer = nullptr;
        ASSERT_TRUE(OpenPrinterW(u"Kora", &printer, nullptr));
        DOC_INFO_1W doc{};
        ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
        lctest::Blocks b(scratch);
        b.output.handle = static_cast<int64_t>(reinterpret_cast<intptr_t>(printer));
        if (pass == 1) tavo_sim_ShortWritePrinter(1000000, 7);
        PrintOnePageJob(b, AsJobData(head), AsJobData(tail));
        tavo_sim_ShortWritePrinter(0, 0);
        EXPECT_TRUE(EndDocPrinter(printer));
        char path[1024];
        ASSERT_TRUE(tavo_sim_GetLastJob(u"Kora", nullptr, path, sizeof path));
        jobs[pass] = ReadAll(path);
        ClosePrinter(printer);
    }
    tavo_sim_RemoveAllPrinters();
    ASSERT_GT(jobs[0].size(), kHeadText.size() + kTailText.size());
    EXPECT_EQ(jobs[0].substr(0, kHeadText.size()), kHeadText);
    EXPECT_TRUE(jobs[1] == jobs[0]) << jobs[1].size() << " bytes against " << jobs[0].size();
}

}  // namespace
