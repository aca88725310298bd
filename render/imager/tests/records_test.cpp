// The API records against byte images written from the offset tables (not
// from the structures), and the two records the controller derives from
// them: the sink specifications and the prepared colour block.
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/DCM_Controller.h"
#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/ZB_Records.h"

namespace {

// Stores the low byte first: 0x123456 becomes 56 34 12 00. The records are then read in the
// machine's own byte order, so the expected values hold on a little-endian machine. The vector
// must already reach to at + 4.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Reads byte by byte, so it works at any offset and does not depend on the record's declared
// fields.
uint32_t Get32(const void* record, size_t at) {
    const auto* p = static_cast<const uint8_t*>(record) + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const void* record, size_t at) {
    const auto* p = static_cast<const uint8_t*>(record) + at;
    return uint16_t(p[0] | p[1] << 8);
}
// The low word comes first, so a pointer field can be compared as one number.
uint64_t Get64(const void* record, size_t at) { return Get32(record, at) | uint64_t(Get32(record, at + 4)) << 32; }

template <typename T>
T FromBytes(const std::vector<uint8_t>& bytes) {
    // The image must be exactly as long as the record: the copy below reads sizeof(T) bytes, and a
    // failed expectation does not stop it.
    EXPECT_EQ(bytes.size(), sizeof(T));
    T record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// The driver's sink block with trapping on, as bytes at the documented offsets.
std::vector<uint8_t> DriverSinkBlock() {
    std::vector<uint8_t> b(236, 0);
    Put32(b, 0, 236);
    const uint32_t mono[4] = {0, 1, 1, 1}, colour[4] = {3, 4, 1, 1};
    // Two runs of four classes, mono at 8 to 20 and colour at 24 to 36.
    for (int i = 0; i < 4; ++i) Put32(b, 8 + 4 * i, mono[i]), Put32(b, 24 + 4 * i, colour[i]);
    Put32(b, 40, 8);
    const uint32_t monoFormat[4] = {1, 1, 0, 0}, colourFormat[4] = {3, 3, 0, 1};
    // The formats follow the same pattern, mono from 48 and colour from 72, each run behind two
    // words of its own set.
    for (int i = 0; i < 4; ++i) Put32(b, 48 + 4 * i, monoFormat[i]), Put32(b, 72 + 4 * i, colourFormat[i]);
    Put32(b, 64, 8);
    Put32(b, 68, 0x1000008);
    Put32(b, 88, 9);
    Put32(b, 92, 0x77);
    Put32(b, 96, 9);    // trapping first
    // Filters and parameters are parallel lists of 16 words, so the parameter of the filter at 96
    // sits 64 bytes further on, at 160.
    Put32(b, 160, 5);   // its parameter
    Put32(b, 224, 2);
    Put32(b, 228, 64);
    Put32(b, 232, 0x55);
    return b;
}

TEST(Records, InitAndOutputRecordsReadTheirDocumentedOffsets) {
    std::vector<uint8_t> init(296, 0);
    Put32(init, 4, 0x123456);
    Put16(init, 16, 600), Put16(init, 18, 300), Put16(init, 20, 1200), Put16(init, 26, 200);
    Put16(init, 28, 7200), Put16(init, 30, 21260);
    init[32] = '/';
    // Bytes 32 to 291 make a 260-byte prefix; marking both ends catches a wrong length as well as
    // a wrong start.
    init[291] = 'x';
    Put16(init, 292, 3);
    auto i = FromBytes<ZB_InitBlock>(init);
    EXPECT_EQ(i.dlAreaSize, 0x123456u);
    EXPECT_EQ(i.outputResolutionX, 600);
    EXPECT_EQ(i.outputResolutionY, 300);
    EXPECT_EQ(i.inputResolutionX, 1200);
    EXPECT_EQ(i.imageResolutionY, 200);
    EXPECT_EQ(i.maxPageWidth, 7200);
    EXPECT_EQ(i.maxPageHeight, 21260);
    EXPECT_EQ(i.tempPrefix[0], '/');
    EXPECT_EQ(i.tempPrefix[259], 'x');
    EXPECT_EQ(i.orientationRule, 3);

    std::vector<uint8_t> out(552, 0);
    Put32(out, 8, 0xFFFFFFFE), Put32(out, 12, 0xFFFFFFFF);  // handle -2
    // 16 + 260 = 276, so the second path starts right behind the first.
    out[16] = 'L', out[276] = 'F';
    Put16(out, 536, 1);
    Put32(out, 540, uint32_t(-7));
    Put16(out, 544, 2);
    auto o = FromBytes<ZB_OutputDescriptor>(out);
    EXPECT_EQ(o.handle, -2);
    EXPECT_EQ(o.libraryPath[0], 'L');
    EXPECT_EQ(o.filePath[0], 'F');
    EXPECT_EQ(o.append, 1);
    EXPECT_EQ(o.seekOffset, -7);
    EXPECT_EQ(o.seekOrigin, 2);

    std::vector<uint8_t> page(20, 0);
    Put16(page, 4, 1), Put16(page, 6, 4961), Put16(page, 8, 7016), Put16(page, 10, 4);
    float w = 4960.5f;
    // The float goes in as its raw bits. 4960.5 has an exact binary form, so the plain equality
    // check below holds.
    std::memcpy(&page[12], &w, 4);
    auto p = FromBytes<ZB_PageRecord>(page);
    EXPECT_EQ(p.colourPage, 1);
    EXPECT_EQ(p.width, 4961);
    EXPECT_EQ(p.height, 7016);
    EXPECT_EQ(p.orientation, 4);
    EXPECT_EQ(p.widthExact, 4960.5f);

    std::vector<uint8_t> params(48, 0);
    Put16(params, 4, 1);
    params[6] = 255;
    Put32(params, 16, 2100), Put32(params, 20, 2970);
    Put16(params, 24, 2);
    params[26] = 0x42;
    Put16(params, 28, 9), Put16(params, 30, 1), Put16(params, 34, 2);
    Put32(params, 44, 0xABCD);
    auto q = FromBytes<ZB_PageParams>(params);
    EXPECT_EQ(q.rotate, 1);
    EXPECT_EQ(q.paperCode, 255);
    EXPECT_EQ(q.customWidth, 2100);
    EXPECT_EQ(q.customHeight, 2970);
    EXPECT_EQ(q.customUnit, 2);
    EXPECT_EQ(q.extraPageCode, 0x42);
    EXPECT_EQ(q.pageSetting, 9);
    EXPECT_EQ(q.pageFlag, 1);
    EXPECT_EQ(q.duplexSide, 2);
    EXPECT_EQ(q.formatterExtra, 0xABCDu);

    std::vector<uint8_t> job(12, 0);
    Put32(job, 4, 4);
    std::memcpy(&job[8], "@PJL", 4);
    // Read in place and not through FromBytes, because the length varies: an 8-byte head, then the
    // payload directly behind it.
    const auto* data = reinterpret_cast<const ZB_JobData*>(job.data());
    EXPECT_EQ(data->length, 4u);
    EXPECT_EQ(std::memcmp(ZB_JobData_Bytes(data), "@PJL", 4), 0);
}

class ControllerRecords : public ::testing::Test {
protected:
    DCM_Controller controller{};
};

TEST_F(ControllerRecords, SinkSpecificationsHaveTheConsumersLayout) {
    auto block = FromBytes<ZB_SinkSpecBlock>(DriverSinkBlock());
    ES_SinkSpec first, second;
    // Filled with a non-zero pattern so that a word the call leaves unwritten cannot pass for a
    // zero.
    std::memset(&first, 0xEE, sizeof first);
    std::memset(&second, 0xEE, sizeof second);
    // Set beforehand so that the reset to 0 checked further down can be seen.
    controller.monoFlag = 1;
    controller.pageColourWord = 9;
    EXPECT_EQ(DCM_ReadSinkSpec(&controller, &block, &controller, &first, &second), 0);

    // Field order of the edge-sink side: type, word, 16 filters, 16 params,
    // encoder, parameter, mono set, colour set, controller, spec word.
    EXPECT_EQ(Get32(&first, 0), 9u);
    // Words 0 to 143 of the result follow the driver block from offset 88 on: 4 matches 92, 72
    // matches 160 and 140 matches 228.
    EXPECT_EQ(Get32(&first, 4), 0x77u);
    EXPECT_EQ(Get32(&first, 8), 9u);
    EXPECT_EQ(Get32(&first, 12), 0u);
    EXPECT_EQ(Get32(&first, 72), 5u);
    EXPECT_EQ(Get32(&first, 136), 2u);
    EXPECT_EQ(Get32(&first, 140), 64u);
    // Each set is six words in a row from the driver block, mono from offset 40 and colour from
    // 64: two leading words, then the four formats.
    const uint32_t monoSet[6] = {8, 0, 1, 1, 0, 0}, colourSet[6] = {8, 0x1000008, 3, 3, 0, 1};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(Get32(&first, 144 + 4 * k), monoSet[k]) << k;
        EXPECT_EQ(Get32(&first, 168 + 4 * k), colourSet[k]) << k;
    }
    EXPECT_EQ(Get64(&first, 192), reinterpret_cast<uint64_t>(&controller));
    EXPECT_EQ(Get32(&first, 200), 0x55u);
    EXPECT_EQ(Get32(&first, 204), 0u);

    // The background files' fixed specification: ALLA sink, ALLA codec.
    const uint32_t background[6] = {8, 255, 2, 4, 2, 1};
    // In the fixed specification the only non-zero word before the sets is the encoder at 136.
    for (size_t at = 0; at < 144; at += 4) EXPECT_EQ(Get32(&second, at), at == 136 ? 1u : 0u) << at;
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(Get32(&second, 144 + 4 * k), background[k]) << k;
        EXPECT_EQ(Get32(&second, 168 + 4 * k), background[k]) << k;
    }
    // The controller pointer and the spec word stay zero here, unlike in the first specification.
    for (size_t at = 192; at < 208; at += 4) EXPECT_EQ(Get32(&second, at), 0u) << at;

    EXPECT_EQ(controller.monoFlag, 0u);
    EXPECT_EQ(controller.pageColourWord, 0u);
    EXPECT_EQ(controller.colourSelect, 0u);
    EXPECT_EQ(controller.encoderParam, 64u);
    // Nine words: four classes, four formats, then the second word of the set, which is 0 for mono
    // and 0x1000008 for colour.
    const uint32_t monoRender[9] = {0, 1, 1, 1, 1, 1, 0, 0, 0};
    const uint32_t colourRender[9] = {3, 4, 1, 1, 3, 3, 0, 1, 0x1000008};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(Get32(&controller.monoRender, 4 * k), monoRender[k]) << k;
        EXPECT_EQ(Get32(&controller.colourRender, 4 * k), colourRender[k]) << k;
    }
}

TEST_F(ControllerRecords, ColourPreparationSetsClassFlagsAndPageWord) {
    // colourSelect 0 lets the mono flag decide, 1 forces the mono classes and 2 the colour
    // classes. In the fourth row the mono class 2 gives output class 1; in the fifth, colour class
    // 4 gives 3 although the page is flagged mono. Colour classes 7 and 1 are refused.
    struct Case {
        uint32_t colourSelect, monoFlag, monoBits;
        uint32_t monoFirst, colourFirst;
        int32_t result;
        uint16_t outputClass;  // 0xFFFF: the caller's value stays
        uint32_t pageWord;     // 0: unchanged (stays 0)
    } cases[] = {
        {0, 0, 8, 0, 3, 0, 3, 2},  // driver values: colour classes decide at creation
        {0, 1, 8, 0, 3, 0, 4, 1},  // mono page, contone: ink-form gray
        {0, 1, 1, 0, 3, 0, 4, 1},  // mono page, one bit: ink-form gray
        {1, 0, 8, 2, 3, 0, 1, 2},  // every page mono: mono classes
        {2, 1, 8, 0, 4, 0, 3, 2},  // every page colour, whatever the flag
        {0, 0, 8, 0, 7, -1, 0xFFFF, 0},
        {0, 0, 8, 0, 1, -1, 0xFFFF, 0},
    };
    auto block = std::make_unique<ZB_ColorBlock>();
    std::memset(block.get(), 0x5A, sizeof *block);
    block->size = 14392;
    // The three values show that just the bit of value 2 is cleared: 0xFFFFFFFF becomes
    // 0xFFFFFFFD, 2 becomes 0 and 0x803 becomes 0x801.
    block->classFlags[0] = 0xFFFFFFFF, block->classFlags[1] = 2, block->classFlags[2] = 0x803;
    block->outputClass = 0x77;
    auto out = std::make_unique<ZB_ColorBlock>();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colourSelect << "/" << c.monoFlag << "/" << c.colourFirst);
        controller.colourSelect = c.colourSelect;
        controller.monoFlag = c.monoFlag;
        controller.monoBits = c.monoBits;
        controller.monoRender.classes[0] = c.monoFirst;
        controller.colourRender.classes[0] = c.colourFirst;
        // The controller lives across the rows, so the word is cleared each time; otherwise a
        // refused row would show the result of the row before.
        controller.pageColourWord = 0;
        EXPECT_EQ(DCM_PrepareColorBlock(&controller, block.get(), out.get()), c.result);
        // These two hold for refused rows as well: the output is already filled when the classes
        // are judged, so -1 does not mean an untouched block.
        EXPECT_EQ(Get32(out.get(), 0), 0u);
        EXPECT_EQ(Get16(out.get(), 52), 1);
        bool prepared = c.result == 0;
        // On refusal the caller's 0x77 comes through; the 0xFFFF in the table is not compared.
        EXPECT_EQ(Get16(out.get(), 54), prepared ? c.outputClass : 0x77);
        EXPECT_EQ(Get32(out.get(), 4), prepared ? 0xFFFFFFFDu : 0xFFFFFFFFu);
        EXPECT_EQ(Get32(out.get(), 8), prepared ? 0u : 2u);
        EXPECT_EQ(Get32(out.get(), 12), prepared ? 0x801u : 0x803u);
        EXPECT_EQ(controller.pageColourWord, c.pageWord);
        // Everything else passes through.
        EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(out.get()) + 56,
                              reinterpret_cast<uint8_t*>(block.get()) + 56, sizeof *block - 56),
                  0);
    }
}

TEST(ColourObject, KeepsItsPointerWordsAcrossUpdates) {
    // The work memory is built inside this buffer, so the vector has to outlive it.
    std::vector<uint8_t> area(1 << 20);
    void* const areas[1] = {area.data()};
    const uint32_t sizes[1] = {uint32_t(area.size())};
    DCM_WorkMemory* memory = DCM_WorkMemory_Init(areas, sizes, 1, "/nonexistent/");
    ASSERT_NE(memory, nullptr);
    auto block = std::make_unique<ZB_ColorBlock>();
    std::memset(block.get(), 0x11, sizeof *block);
    // Not a real controller. The address is only stored and compared, so creating and updating a
    // colour object must not read through it.
    auto* owner = reinterpret_cast<DCM_Controller*>(0x1000);

    EXPECT_EQ(CST_Create(nullptr, memory, owner), nullptr);
    EXPECT_EQ(CST_Create(block.get(), nullptr, owner), nullptr);
    CST_ColorObject* object = CST_Create(block.get(), memory, owner);
    ASSERT_NE(object, nullptr);
    // The last three of the six kept words, at their byte offsets; the two
    // profile-record words behind them start empty.
    EXPECT_EQ(Get64(object, 10320), reinterpret_cast<uint64_t>(memory));
    EXPECT_EQ(Get64(object, 10328), reinterpret_cast<uint64_t>(owner));
    // The object holds its own address, so copying its bytes elsewhere would leave a pointer to
    // the old place.
    EXPECT_EQ(Get64(object, 10336), reinterpret_cast<uint64_t>(object));
    EXPECT_EQ(Get64(object, 10344), 0u);
    EXPECT_EQ(Get64(object, 10352), 0u);

    // A different fill from the first one, so old and new contents can be told apart.
    std::memset(block.get(), 0x22, sizeof *block);
    EXPECT_EQ(CST_Update(object, block.get()), 0);
    // The new contents have arrived here, while the pointer words below keep their values; had the
    // fill run over them they would read as repeated 0x22 bytes.
    EXPECT_EQ(Get32(object, 100), 0x22222222u);
    EXPECT_EQ(Get64(object, 10320), reinterpret_cast<uint64_t>(memory));
    EXPECT_EQ(Get64(object, 10336), reinterpret_cast<uint64_t>(object));
    EXPECT_EQ(Get64(object, 10344), 0u);
    EXPECT_EQ(CST_Update(object, nullptr), -1);
    EXPECT_EQ(CST_Update(nullptr, block.get()), -1);
    // The object goes before the work memory it points to. Destroying null counts as success,
    // whereas updating with null is an error.
    EXPECT_EQ(CST_Destroy(object), 0);
    EXPECT_EQ(CST_Destroy(nullptr), 0);
    DCM_WorkMemory_Destroy(memory);
}

}  // namespace
