// The one-bit outputs and the other new formatters on the whole road: the
// library's exports with a sink block naming them, the real resource
// library (its halftone screens and SQ21 parameters), one page with a
// filled rectangle, the job file read back with the formats' own readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "render/edgesink/codec/tests/TessanReader.h"
#include "render/edgesink/codec/tests/jbig_kit.h"
#include "render/edgesink/formatter/tests/TagReader.h"
#include "render/imager/ZB_Exports.h"
#include "render/imager/tests/lifecycle_blocks.h"

namespace {

constexpr uint16_t kW = 300;
constexpr uint16_t kH = 200;

std::vector<uint8_t> PrintPage(lctest::Blocks& b, const std::string& path) {
    lctest::SetText(b.output.libraryPath, sizeof b.output.libraryPath, "");
    lctest::SetText(b.output.filePath, sizeof b.output.filePath, path);
    b.output.handle = -1;
    ZB_Handle* h = ZB_Initialize(&b.init, &b.output, &b.sink, b.colour.get(), b.reserved, &b.resource);
    EXPECT_NE(h, nullptr);
    if (h == nullptr) return {};
    EXPECT_EQ(ZB_StartJob(h, 0, 0, 0), 0);
    ZB_PageRecord record{};
    record.size = sizeof record;
    record.colourPage = 2;
    record.width = record.widthExact = kW;
    record.height = record.heightExact = kH;
    record.orientation = 1;
    ZB_PageParams params{};
    params.size = sizeof params;
    params.paperCode = 4;
    params.printableWidth = kW;
    params.printableHeight = kH;
    EXPECT_EQ(ZB_StartPage(h, &record, nullptr, &params), 0);
    EXPECT_EQ(ZB_SetDrawMode(h, 2), 0);
    EXPECT_EQ(ZB_DrawRectangle(h, 50, 40, 200, 120, 1), 0);
    EXPECT_EQ(ZB_ShowPage(h), 0);
    EXPECT_EQ(ZB_EndPage(h, nullptr), 0);
    EXPECT_EQ(ZB_EndJob(h, 0, 0, 0), 0);
    EXPECT_EQ(ZB_Finalize(h), 0);
    return jbig_test::ReadFile(path);
}

void OneBitSets(lctest::Blocks& b) {
    b.sink.colourSelect = 1;  // every page mono
    b.sink.monoSet = {1, 0, {1, 1, 0, 0}};
    b.sink.colourSet = {1, 0, {4, 4, 0, 2}};
    b.sink.filterTypes[0] = 4096;
    b.sink.filterParams[0] = 0;  // the library's 8 x 8 screen
}

// Rows of the page as planes: the rectangle's rows differ from the rows above it.
void ExpectRectangleRows(const std::vector<std::vector<uint8_t>>& rows) {
    ASSERT_EQ(rows.size(), kH);
    EXPECT_EQ(rows[0], rows[8]);  // an 8-row screen over an empty band
    EXPECT_NE(rows[0], rows[80]);
}

TEST(OneBitRoad, TessanTagStream) {
    const std::string scratch = lctest::ScratchDir();
    lctest::Blocks b(scratch);
    OneBitSets(b);
    b.sink.formatterType = 8;
    b.sink.encoderType = 4096;
    const std::vector<uint8_t> job = PrintPage(b, scratch + "tessan.prn");
    tag_test::Reader reader(job, false);
    const auto records = reader.All();
    ASSERT_TRUE(reader.error.empty()) << reader.error;
    ASSERT_GE(records.size(), 5u);
    EXPECT_EQ(records.front().op, 'A');
    EXPECT_EQ(records.back().op, 'B');
    std::vector<std::vector<uint8_t>> rows;
    const std::vector<uint8_t> empty(1, 0xEE);  // a marker: empty lines carry no bits
    for (const tag_test::Record& r : records) {
        if (r.op == 'T') rows.insert(rows.end(), r.count, empty);
        if (r.op != 'R') continue;
        std::string why;
        const auto line = tessan_test::Decode(r.attrs.at(0).value, tessan_test::kAnyLength, &why);
        ASSERT_TRUE(line.has_value()) << why;
        rows.push_back(*line);
    }
    ExpectRectangleRows(rows);
}

TEST(OneBitRoad, JbigTagStreamDecodesWithTheStandardTool) {
    const std::string scratch = lctest::ScratchDir();
    lctest::Blocks b(scratch);
    OneBitSets(b);
    b.sink.formatterType = 10;
    b.sink.encoderType = 4097;
    const std::vector<uint8_t> job = PrintPage(b, scratch + "jbig.prn");
    std::string error;
    const auto images = jbig_test::ImagesOf(job, &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(images.size(), 1u);
    std::string why;
    const auto pbm = jbig_test::Decode(scratch, images[0], &why);
    ASSERT_TRUE(pbm.has_value()) << why;
    EXPECT_GE(pbm->width, kW);  // the page width as the imager rounds it
    ExpectRectangleRows(pbm->rows);
}

TEST(OneBitRoad, KvnAndKestraJobs) {
    const std::string scratch = lctest::ScratchDir();
    {
        lctest::Blocks b(scratch);
        b.sink.colourSelect = 1;
        b.sink.monoSet = {8, 0, {0, 1, 0, 0}};
        b.sink.colourSet = {8, 0, {3, 3, 0, 1}};
        b.sink.formatterType = 0x6002;
        b.sink.encoderType = 1;
        b.sink.encoderParam = 0;  // the ALLA plane mode
        const std::vector<uint8_t> job = PrintPage(b, scratch + "kvn.prn");
        const std::string text(job.begin(), job.end());
        EXPECT_EQ(text.find("\033%-12345X@JOMO=PRINTER\n"), 0u);
        EXPECT_NE(text.find("@RESO=600\n"), std::string::npos);
        ASSERT_GE(job.size(), 6u);
        EXPECT_EQ(text.substr(text.size() - 6), "FBEDEB");
    }
    {
        lctest::Blocks b(scratch);
        b.sink.formatterType = 0x2000;
        const std::vector<uint8_t> job = PrintPage(b, scratch + "kestra.prn");
        EXPECT_FALSE(job.empty());
    }
}

}  // namespace
