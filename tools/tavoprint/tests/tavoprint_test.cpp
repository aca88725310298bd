// The host's units, and the sample job run through the rendering library
// loaded by name, checked with the KORA test reader.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "KoraReader.h"
#include "platform/tavo_sim.h"
#include "tools/tavoprint/JobBlocks.h"
#include "tools/tavoprint/JobPjl.h"
#include "tools/tavoprint/Options.h"
#include "tools/tavoprint/PrintJob.h"
#include "tools/tavoprint/tests/tavoprint_kit.h"

namespace {

using tavoprint_test::ReadFile;
using tavoprint_test::Scratch;

TEST(TavoOptions, ParsesEachOptionAndRefusesBadValues) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
    };
    // Values are matched exactly: 301 is refused although 300 passes, an empty value is refused,
    // and so is --pictures without its equals sign. --outputx=a begins with the name of a known
    // option and must still be unknown.
    const Case cases[] = {
        {{"--resolution=300"}, true},    {{"--resolution=301"}, false}, {{"--resolution="}, false},
        {{"--debug-output=bmp"}, true},  {{"--debug-output=png"}, false}, {{"--output="}, false},
        {{"--mono", "--output=x.prn"}, true}, {{"--frobnicate"}, false}, {{"--outputx=a"}, false},
        {{"--pictures=none"}, true},     {{"--pictures=png"}, true},    {{"--pictures=pdf"}, false},
        {{"--pictures"}, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"tavoprint"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Both are made new for each case, since the check on the error text below would otherwise
        // see a message left by an earlier refused argument.
        TavoOptions options;
        std::string error;
        EXPECT_EQ(ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, &error), c.ok) << c.args[0];
        // Success and an empty error text must go together: a refusal has to give a reason, and an
        // accepted argument must not leave one.
        EXPECT_EQ(error.empty(), c.ok) << c.args[0];
    }
    TavoOptions defaults;
    std::string error;
    const char* none[] = {"tavoprint"};
    ASSERT_TRUE(ParseOptions(1, none, &defaults, &error));
    EXPECT_EQ(defaults.outputPath, "tavo-sample.prn");
    EXPECT_EQ(defaults.resolution, 600);
    EXPECT_TRUE(defaults.colour);
    EXPECT_EQ(defaults.pictures, Pictures::Png);
    EXPECT_EQ(defaults.debugOutput, DebugOutput::None);

    TavoOptions set;
    const char* args[] = {"tavoprint", "--mono", "--resolution=300", "--debug-output=none", "--output=a/b.prn"};
    // The count of 5 includes the program name in the first place, as in main's own argument list.
    ASSERT_TRUE(ParseOptions(5, args, &set, &error));
    EXPECT_FALSE(set.colour);
    EXPECT_EQ(set.resolution, 300);
    EXPECT_EQ(set.debugOutput, DebugOutput::None);
    EXPECT_EQ(set.outputPath, "a/b.prn");
}

TEST(JobBlocks, HoldTheDriversValues) {
    // Rounded half up on the first decimal: 4960.6 -> 4961, 7015.7 -> 7016.
    EXPECT_EQ(DevicePixels(3048, 600), 7200);
    // Lengths are in tenths of a millimetre, 254 to the inch: 9000 * 600 / 254 = 21259.8, which
    // rounds to 21260. The 3048 above is exactly twelve inches and needs no rounding.
    EXPECT_EQ(DevicePixels(9000, 600), 21260);
    EXPECT_EQ(DevicePixels(2100, 600), 4961);
    EXPECT_EQ(DevicePixels(2970, 600), 7016);
    // The case that rounds down: 2100 * 300 / 254 = 2480.3.
    EXPECT_EQ(DevicePixels(2100, 300), 2480);

    JobSettings s;
    // Differs from the 600 expected of the output below, so that a mix-up of the two resolutions
    // shows.
    s.inputResolution = 300;
    s.tempPrefix = "/tmp/zbABCDEF";
    s.printerHandle = 0x1234;
    s.outputLibrary = "spoolout.dll";
    s.resourceLibrary = "zbres.dll";
    JobBlocks b;
    std::string error;
    ASSERT_TRUE(JobBlocks_Build(s, &b, &error)) << error;

    // The sink specification as the driver's 59 words, in order.
    uint32_t expected[59] = {236, 0, 0, 1, 1, 1, 3, 4, 1, 1, 8, 0, 1, 1, 0, 0, 8, 0x1000008, 3, 3, 0, 1, 9, 0};
    // The initialiser gives the first 24 words and the language sets the rest to zero, so just
    // these two later words need setting. The first word, 236, is the size of the 59 words in
    // bytes.
    expected[56] = 2;
    expected[57] = 64;
    uint32_t words[59];
    // Copied out as plain words so that the layout is checked too: a field added, dropped or moved
    // in the structure shifts the values, and the loop names the first word that differs.
    std::memcpy(words, &b.sink, sizeof words);
    for (int i = 0; i < 59; ++i) EXPECT_EQ(words[i], expected[i]) << "sink word " << i;

    EXPECT_EQ(b.init.size, 296u);
    EXPECT_EQ(b.init.outputResolutionX, 600);
    EXPECT_EQ(b.init.inputResolutionY, 300);
    // The same 21260 that DevicePixels gives for 9000 at 600 dpi above.
    EXPECT_EQ(b.init.maxPageHeight, 21260);
    EXPECT_STREQ(b.init.tempPrefix, "/tmp/zbABCDEF");
    EXPECT_EQ(b.output.handle, 0x1234);
    EXPECT_EQ(b.colour->size, 0u);
    EXPECT_EQ(b.colour->outputClass, 3);
    EXPECT_EQ(b.colour->tableSelect[2], 0x1818u);

    // A prefix this long must make the build fail with a message that mentions it, rather than be
    // cut short.
    s.tempPrefix = std::string(260, 'x');
    EXPECT_FALSE(JobBlocks_Build(s, &b, &error));
    EXPECT_NE(error.find("prefix"), std::string::npos);

    ZB_PageRecord record;
    ZB_PageParams params;
    JobBlocks_BuildPage(b.init, kPaperA4, true, &record, &params);
    EXPECT_EQ(record.colourPage, 1);
    EXPECT_EQ(record.width, 4961);
    EXPECT_EQ(record.height, 7016);
    EXPECT_EQ(params.paperCode, 9);
    // The margins come off widthExact and not off the whole-pixel width of 4961; the tolerance of
    // 0.01 leaves room for float rounding but not for a rounded width.
    EXPECT_NEAR(params.printableWidth, record.widthExact - 2 * 118.11f, 0.01f);
}

// The header's date and time lines come from the platform clock: frozen for
// the test, so the header a job carries can be written again and compared.
struct FrozenClock {
    FrozenClock() {
        // SYSTEMTIME has the day of the week third, so the day is the 2 after the 0: 2 January
        // 2024, 03:04:05, which the header writes as 01/02/2024.
        const SYSTEMTIME t{2024, 1, 0, 2, 3, 4, 5, 0};
        // With no bias, local time and UTC are the same, so the expected header does not depend on
        // the zone of the machine.
        tavo_sim_SetTimeZoneBias(0);
        // A constructor cannot use gtest's ASSERT macros, which return from the function, so the
        // outcome is kept for the test to assert.
        frozen = tavo_sim_SetFixedTime(&t) != 0;
    }
    ~FrozenClock() {
        // Run from the destructor so that the real clock and zone come back even when a failed
        // ASSERT leaves the test early; later tests in the process would otherwise inherit the
        // frozen time.
        tavo_sim_SetFixedTime(nullptr);
        tavo_sim_SetTimeZoneBias(TAVO_SIM_HOST_ZONE);
    }
    bool frozen = false;
};

const char kUel[] = "\x1b%-12345X";

// The sample database's records for each run. RESOLUTION is a fixed text of
// the sample's record: the device prints at 600 dpi whatever the input units.
TEST(JobPjl, HeaderCarriesTheJobsSettings) {
    const std::string dir = Scratch("jobpjl");
    ASSERT_TRUE(tavo_sim_SetSystemRoot((dir + "/system").c_str()));
    // Must be in place before the header is built, because the expected text holds the frozen date
    // and time.
    FrozenClock clock;
    ASSERT_TRUE(clock.frozen);
    // The part common to both cases. The DNAME text has to agree with documentName set in the
    // loop.
    const std::string start = std::string(kUel) +
                              "@PJL COMMENT DATE=01/02/2024\n@PJL COMMENT TIME=03:04:05\n"
                              "@PJL COMMENT DNAME=tavo sample\n";
    struct Case {
        uint16_t resolution;
        bool colour;
        const char* records;
    };
    const Case cases[] = {
        {600, true,
         "@PJL SET RESOLUTION=600\n@PJL SET COPIES=1\n@PJL SET DUPLEX=OFF\n@PJL SET RENDERMODE=COLOR\n"
         "@PJL ENTER LANGUAGE=KORA\n"},
        {300, false,
         "@PJL SET RESOLUTION=600\n@PJL SET COPIES=1\n@PJL SET DUPLEX=OFF\n@PJL SET RENDERMODE=GRAYSCALE\n"
         "@PJL ENTER LANGUAGE=KORA\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.resolution) + (c.colour ? " colour" : " mono"));
        JobPjlSettings settings;
        settings.resolution = c.resolution;
        settings.colour = c.colour;
        settings.documentName = "tavo sample";
        JobPjlTexts texts;
        std::string error;
        ASSERT_TRUE(JobPjl_Build(settings, JobPjl_DatabasePath(), &texts, &error)) << error;
        // Compared as a whole, so a missing, extra or reordered record fails as well as a wrong
        // value.
        EXPECT_EQ(texts.header, start + c.records);
        EXPECT_EQ(texts.trailer, std::string(kUel) + "@EOJO\n");
    }
}

// A database that is missing or not a database is a reason, not a crash, and
// leaves the texts as they were; a good build afterwards still works.
TEST(JobPjl, MissingOrBadDatabaseIsAnError) {
    const std::string dir = Scratch("jobpjl-bad");
    ASSERT_TRUE(tavo_sim_SetSystemRoot((dir + "/system").c_str()));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the build opens it.
    std::ofstream(dir + "/BAD.DDD", std::ios::binary) << "not a device database";
    // Three ways to fail: a file that does not exist, a file with the wrong content, and a folder
    // in place of a file.
    const std::string paths[] = {dir + "/TAVO.DDD", dir + "/BAD.DDD", dir};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // Marker texts, so that a failed build that clears or half fills the result is noticed.
        JobPjlTexts texts{"kept", "kept"};
        std::string error;
        EXPECT_FALSE(JobPjl_Build(JobPjlSettings{}, path, &texts, &error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(texts.header, "kept");
        EXPECT_EQ(texts.trailer, "kept");
    }
    JobPjlTexts texts;
    std::string error;
    EXPECT_TRUE(JobPjl_Build(JobPjlSettings{}, JobPjl_DatabasePath(), &texts, &error)) << error;
}

// The sample job through the library: PJL header, a KORA stream of two framed
// pages, the trailer; and every call succeeded.
void checkSampleJob(const char* name, const std::vector<const char*>& extra) {
    const std::string dir = Scratch(name);
    ASSERT_TRUE(tavo_sim_SetSystemRoot((dir + "/system").c_str()));
    std::vector<const char*> argv = {"tavoprint", "--debug-output=none"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    TavoOptions options;
    std::string error;
    ASSERT_TRUE(ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, &error)) << error;
    // Set after parsing to replace the default tavo-sample.prn, which would land in the working
    // directory.
    options.outputPath = dir + "/sample.prn";

    // Stays frozen over both the run and the second build of the header below; with a running
    // clock their time lines could differ by a second.
    FrozenClock clock;
    ASSERT_TRUE(clock.frozen);
    PrintJobResult result;
    PrintJob_Run(options, nullptr, &result);
    EXPECT_EQ(result.failed, 0) << result.log.FailureSummary();
    ASSERT_FALSE(result.jobFile.empty());
    const std::vector<uint8_t> job = ReadFile(result.jobFile);
    // ReadFile gives an empty vector for a file it cannot open, so two missing files would compare
    // equal here; the size check further down catches that.
    EXPECT_EQ(ReadFile(options.outputPath), job);

    JobPjlSettings pjlSettings;
    pjlSettings.resolution = options.resolution;
    pjlSettings.colour = options.colour;
    pjlSettings.documentName = "tavo sample";
    JobPjlTexts pjl;
    ASSERT_TRUE(JobPjl_Build(pjlSettings, JobPjl_DatabasePath(), &pjl, &error)) << error;
    const std::string& header = pjl.header;
    const std::string& trailer = pjl.trailer;
    // Must hold before the iterator arithmetic below: in a shorter job the header and trailer
    // ranges would overlap or run outside the vector.
    ASSERT_GE(job.size(), header.size() + trailer.size());
    EXPECT_EQ(std::string(job.begin(), job.begin() + header.size()), header);
    EXPECT_EQ(std::string(job.end() - trailer.size(), job.end()), trailer);

    const std::vector<uint8_t> stream(job.begin() + header.size(), job.end() - trailer.size());
    const kora_test::Job kora = kora_test::Read(stream);
    ASSERT_TRUE(kora.ok) << kora.error;
    EXPECT_EQ(kora.jobs, 1);
    EXPECT_TRUE(kora.ended);
    // An ASSERT on the count, so the loop cannot pass by having no pages to look at.
    ASSERT_EQ(kora.pages.size(), 2u);
    for (const kora_test::Page& page : kora.pages) {
        EXPECT_TRUE(page.ended);
        ASSERT_FALSE(page.rasters.empty());
        EXPECT_GT(page.rasters[0].data.size(), 0u);
    }
}

// No extra arguments: the parser's defaults already are 600 dpi and colour.
TEST(TavoPrint, SampleJobColour600) { checkSampleJob("colour600", {}); }

TEST(TavoPrint, SampleJobMono300) { checkSampleJob("mono300", {"--mono", "--resolution=300"}); }

// The second run through each debug output leaves one picture per page (PDF:
// one document of two pages; BMP: a pixel and a tag file per page).
TEST(TavoPrint, DebugOutputsShowEveryPage) {
    struct Case {
        const char* option;
        size_t files;
        const char* magic;
    };
    const Case cases[] = {{"--debug-output=pdf", 1, "%PDF-1.3"}, {"--debug-output=bmp", 4, "BM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // Skips the 15 characters of "--debug-output=", leaving "pdf" or "bmp" as the folder's
        // name.
        const std::string dir = Scratch(c.option + 15);
        ASSERT_TRUE(tavo_sim_SetSystemRoot((dir + "/system").c_str()));
        // The PNG pictures beside the job are checked on their own.
        const char* argv[] = {"tavoprint", c.option, "--pictures=none"};
        TavoOptions options;
        std::string error;
        ASSERT_TRUE(ParseOptions(3, argv, &options, &error)) << error;
        options.outputPath = dir + "/sample.prn";
        PrintJobResult result;
        PrintJob_Run(options, nullptr, &result);
        EXPECT_EQ(result.log.FailureSummary(), "");
        ASSERT_EQ(result.pictures.size(), c.files);
        for (const std::string& picture : result.pictures) {
            const std::vector<uint8_t> bytes = ReadFile(picture);
            // The length is capped at the file's size, so an empty or very short picture fails the
            // comparison instead of being read past its end.
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min(bytes.size(), std::strlen(c.magic))), c.magic)
                << picture;
        }
        if (c.files == 1) {
            const std::vector<uint8_t> pdf = ReadFile(result.pictures[0]);
            // The view is given its length because PDF data may hold zero bytes. The space after
            // the 2 keeps a count such as 20 from matching.
            EXPECT_NE(std::string_view(reinterpret_cast<const char*>(pdf.data()), pdf.size()).find("/Count 2 "),
                      std::string_view::npos);
        }
        // The failure state belongs to the whole test, so once the PDF case has failed the BMP
        // folder is kept too.
        tavoprint_test::RemoveIfPassed(dir);
    }
}

}  // namespace
