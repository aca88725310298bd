// ZB_Initialize / ZB_Finalize in process, with the real output and resource
// stand-ins: the areas, what the controller binds, and that every failure
// leaves nothing loaded, open or on disk.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "lifecycle_blocks.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/ZB_Lifecycle.h"

namespace {

using lctest::Blocks;
using lctest::Loaded;
using lctest::SetText;

// The same names as in lifecycle_blocks.h, as UTF-16 for the module lookup. If they differed,
// Loaded() would ask about the wrong library.
constexpr const char16_t* kOut = u"spoolout.dll";
constexpr const char16_t* kRes = u"zbres.dll";

ZB_Handle* Init(Blocks& b) {
    return ZB_Initialize(&b.init, &b.output, &b.sink, b.colour.get(), b.reserved, &b.resource);
}

// SetUp records the state before the test and ExpectNothingLeft compares against it, so a test
// calls the latter once its handles are finalized.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        // A library left loaded by an earlier test stops this one at once, instead of being blamed
        // on it at the end.
        ASSERT_FALSE(Loaded(kOut));
        ASSERT_FALSE(Loaded(kRes));
        descriptors = lctest::OpenDescriptors();
    }
    // Nothing may outlive a handle or a failed initialisation.
    void ExpectNothingLeft() {
        EXPECT_FALSE(Loaded(kOut));
        EXPECT_FALSE(Loaded(kRes));
        // Listing the descriptors opens one itself, but it does so in both counts, so the
        // comparison holds.
        EXPECT_EQ(lctest::OpenDescriptors(), descriptors);
        EXPECT_TRUE(lctest::FilesIn(scratch).empty());
    }
    // A new folder for each test, so a file found in it can only come from that test. The folder
    // itself is not counted.
    std::string scratch = lctest::ScratchDir();
    int descriptors = 0;
};

TEST_F(Lifecycle, AreaSizesFollowTheInitBlockAndZeroMeansDefault) {
    struct Case {
        uint32_t dl, work, render;            // init block
        uint32_t wantDl, wantWork, wantRender;
        uint16_t maxPageWidth;                // 0 keeps the driver's value
    } cases[] = {
        {0, 0, 0, 0x1800000, 0x800000, 0x800000, 0},
        {0x300000, 0x100000, 0x900000, 0x300000, 0x100000, 0x900000, 0},
        // The smallest work area holds only a narrow page's lines and the
        // ALLA page stream, not the KORA stream's codec.
        {0, 102400 + 64, 0, 0x1800000, 102400 + 64, 0x800000, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dl);
        Blocks b(scratch);
        b.init.dlAreaSize = c.dl;
        b.init.workAreaSize = c.work;
        b.init.renderAreaSize = c.render;
        if (c.maxPageWidth) {
            // A width of 0 in the table keeps the 7200 pixels of Blocks. The narrow case also
            // changes formatter and encoder, since the standard ones need more work memory than it
            // gives.
            b.init.maxPageWidth = c.maxPageWidth;
            b.sink.formatterType = 0;
            b.sink.encoderType = 1;
            b.sink.encoderParam = 0;
        }
        ZB_Handle* h = Init(b);
        ASSERT_NE(h, nullptr);
        IMG_MemoryContext* m = h->imgJob->context.memory;
        // The job record and the memory context are carved out of the display-list area, so heap
        // plus both records must add up to the whole area. The render area below has no such
        // deduction.
        EXPECT_EQ(uint32_t(m->dlHeap->sizeBytes) + sizeof(IMG_Job) + sizeof(IMG_MemoryContext), c.wantDl);
        EXPECT_EQ(uint32_t(m->renderHeap->sizeBytes), c.wantRender);
        // The work heap covers the area less its records.
        auto* work = static_cast<DCM_WorkMemory*>(h->workArea);
        // The heap counts in units of 16 bytes. For a work area of 0x800000 bytes, 524257 to
        // 524288 units pass, which leaves less than 512 bytes for records and rounding.
        int64_t heapBytes = int64_t(work->heap->totalUnits) * 16;
        EXPECT_LE(heapBytes, int64_t(c.wantWork));
        EXPECT_GT(heapBytes, int64_t(c.wantWork) - 512);
        // The job sits at the very start of the display-list area, so both pointers are the same
        // address.
        EXPECT_EQ(static_cast<void*>(h->imgJob), h->dlArea);
        EXPECT_EQ(h->spare, nullptr);
        EXPECT_EQ(ZB_Finalize(h), 0);
    }
    ExpectNothingLeft();
}

TEST_F(Lifecycle, LibraryOutputBindsBothLibrariesUntilFinalize) {
    Blocks b(scratch);
    // Both paths are set here: the library takes precedence, and the check further down shows that
    // the file was not even created.
    SetText(b.output.filePath, sizeof b.output.filePath, scratch + "ignored.prn");
    ZB_Handle* h = Init(b);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(Loaded(kOut));
    EXPECT_TRUE(Loaded(kRes));
    DCM_Controller* c = h->controller;
    EXPECT_EQ(c->imgJob, h->imgJob);
    EXPECT_EQ(c->libraryOutput, 1u);
    EXPECT_EQ(c->fileOutput, 0u);
    EXPECT_EQ(c->perPageOutput, 0u);
    // With a library, the handle from the caller's block is used as it is, for the data and for
    // the header.
    EXPECT_EQ(c->location.output, 0x1234);
    EXPECT_EQ(c->location.second, -1);
    EXPECT_EQ(c->headerHandle, 0x1234);
    // Compares addresses, so the writer must be the library's own export and not the built-in one.
    EXPECT_EQ(reinterpret_cast<void*>(c->writer), reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(kOut), "SO_WriteSpool")));
    ASSERT_NE(c->getBuffer, nullptr);
    ASSERT_NE(c->getNumber, nullptr);
    EXPECT_NE(c->getBuffer(100, 1000), nullptr);  // the codec's colour parameter block
    // From 3048 tenths of a millimetre at 600 dpi: 3048 * 6000 / 254 = 72000, then (72000 + 5) /
    // 10 = 7200.
    EXPECT_EQ(c->maxPageWidth, 7200);
    // From 9000 tenths: 54000000 / 254 = 212598 after truncation, then (212598 + 5) / 10 = 21260.
    EXPECT_EQ(c->maxPageHeight, 21260);
    EXPECT_EQ(c->encoderParam, 64u);
    EXPECT_EQ(c->formatterType, 9u);
    EXPECT_EQ(c->pageColourWord, 2u);  // colour classes 3, 4, 1, 1
    EXPECT_FALSE(std::filesystem::exists(scratch + "ignored.prn"));
    EXPECT_EQ(ZB_Finalize(h), 0);
    ExpectNothingLeft();
}

TEST_F(Lifecycle, FileOutputWritesThroughTheBuiltInWriterAndIsClosed) {
    struct Case {
        uint16_t append;
        int32_t seekOffset;
        uint16_t seekOrigin;
        std::string want;  // file content after one write of "NEW"
    } cases[] = {
        {0, 0, 0, "NEW"},          // truncated
        {1, 0, 2, "oldNEW"},       // kept, written at the end
        {1, 1, 0, "oNEW"},         // kept, written from offset 1
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.want);
        // Each round starts from the same three bytes; the braces close the stream before
        // ZB_Initialize opens the file.
        std::string path = scratch + "out.prn";
        { std::ofstream(path, std::ios::binary) << "old"; }
        Blocks b(scratch);
        // The library path must be empty for the file path to be used, as a library would take
        // precedence.
        SetText(b.output.libraryPath, sizeof b.output.libraryPath, "");
        SetText(b.output.filePath, sizeof b.output.filePath, path);
        b.output.append = k.append;
        // Offset 0 from origin 2 is the end of the file, so "NEW" follows "old". Offset 1 from
        // origin 0 keeps the "o" and writes over the rest, which gives "oNEW".
        b.output.seekOffset = k.seekOffset;
        b.output.seekOrigin = k.seekOrigin;
        ZB_Handle* h = Init(b);
        ASSERT_NE(h, nullptr);
        DCM_Controller* c = h->controller;
        EXPECT_EQ(c->fileOutput, 1u);
        EXPECT_EQ(c->libraryOutput, 0u);
        EXPECT_EQ(c->writer, &ES_WriteFile);
        EXPECT_GE(c->location.output, 0);
        // The opened handle is held in the controller's own copy of the descriptor, which is why
        // the caller's block can keep its 0x1234.
        EXPECT_EQ(c->location.output, c->output.handle);
        EXPECT_EQ(c->headerHandle, c->output.handle);  // the file, which carries header and trailer
        EXPECT_EQ(b.output.handle, 0x1234);  // the caller's record is not written
        char bytes[] = "NEW";
        DWORD written = 0;
        EXPECT_TRUE(c->writer(reinterpret_cast<HANDLE>(c->location.output), bytes, 3, &written));
        EXPECT_EQ(written, 3u);
        // Must come before the file is read back, since it closes the output.
        EXPECT_EQ(ZB_Finalize(h), 0);
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), k.want);
        // ExpectNothingLeft wants an empty folder, and the output file is meant to survive
        // ZB_Finalize, so the test removes it.
        std::filesystem::remove(path);
    }
    ExpectNothingLeft();
}

TEST_F(Lifecycle, NeitherPathMeansPerPageOutput) {
    Blocks b(scratch);
    // Blocks leaves the file path empty, so clearing the library path leaves no destination at
    // all; the output handle then stays at -1.
    SetText(b.output.libraryPath, sizeof b.output.libraryPath, "");
    ZB_Handle* h = Init(b);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->controller->perPageOutput, 1u);
    EXPECT_EQ(h->controller->location.output, -1);
    EXPECT_EQ(h->controller->writer, &ES_WriteFile);
    // Ends the handle by the error path, which must release as much as ZB_Finalize does.
    EXPECT_EQ(ZB_ErrorFinalize(h), 0);
    ExpectNothingLeft();
}

// Each entry spoils an otherwise valid set of blocks, so the null result can be put down to that
// entry. The cases fail at different depths: some on a plain value, others when a library is
// already loaded and has to be let go again.
TEST_F(Lifecycle, EveryFailureReturnsNullAndReleasesEverything) {
    std::string noDir = scratch + "missing/out.prn";
    struct Case {
        const char* what;
        std::function<void(Blocks&)> spoil;
    } cases[] = {
        {"work area 50000", [](Blocks& b) { b.init.workAreaSize = 50000; }},
        {"display-list area 50000", [](Blocks& b) { b.init.dlAreaSize = 50000; }},
        {"render area 50000", [](Blocks& b) { b.init.renderAreaSize = 50000; }},
        {"input 300 x 600", [](Blocks& b) { b.init.inputResolutionX = 300; }},
        {"image 300 x 600", [](Blocks& b) { b.init.imageResolutionX = 300; }},
        {"image over output", [](Blocks& b) { b.init.imageResolutionX = b.init.imageResolutionY = 1200; }},
        {"input resolution 0", [](Blocks& b) { b.init.inputResolutionX = b.init.inputResolutionY = 0; }},
        {"output resolution 1201", [](Blocks& b) { b.init.outputResolutionY = 1201; }},
        {"no such output library",
         [](Blocks& b) { SetText(b.output.libraryPath, sizeof b.output.libraryPath, "nosuch.dll"); }},
        {"output library without SO_WriteSpool",
         [](Blocks& b) { SetText(b.output.libraryPath, sizeof b.output.libraryPath, "zbres.dll"); }},
        {"output file in a missing folder",
         [&](Blocks& b) {
             // Without this the library would be chosen and the missing folder never tried.
             SetText(b.output.libraryPath, sizeof b.output.libraryPath, "");
             SetText(b.output.filePath, sizeof b.output.filePath, noDir);
         }},
        {"no such resource library",
         [](Blocks& b) { SetText(b.resource.path, sizeof b.resource.path, "nosuch.dll"); }},
        {"resource library without its exports",
         [](Blocks& b) { SetText(b.resource.path, sizeof b.resource.path, "spoolout.dll"); }},
        {"empty resource path", [](Blocks& b) { b.resource.path[0] = 0; }},
        {"unterminated resource path", [](Blocks& b) { std::memset(b.resource.path, 'a', sizeof b.resource.path); }},
        {"unterminated library path",
         [](Blocks& b) { std::memset(b.output.libraryPath, 'a', sizeof b.output.libraryPath); }},
        {"unterminated temporary prefix",
         [](Blocks& b) { std::memset(b.init.tempPrefix, 'a', sizeof b.init.tempPrefix); }},
        {"formatter type without an edge sink", [](Blocks& b) { b.sink.formatterType = 7; }},
        {"unknown filter type", [](Blocks& b) { b.sink.filterTypes[0] = 10; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so one spoiled value does not carry over to the next.
        Blocks b(scratch);
        c.spoil(b);
        EXPECT_EQ(Init(b), nullptr);
        // Run inside the loop, so that a leftover is reported under the case that caused it.
        ExpectNothingLeft();
    }
}

TEST_F(Lifecycle, FinalizeRemovesTemporaryFilesOfBothSides) {
    Blocks b(scratch);
    ZB_Handle* h = Init(b);
    ASSERT_NE(h, nullptr);
    IMG_MemoryContext* imager = h->imgJob->context.memory;
    FILE* dl = IMG_Memory_CreateTempFile(imager);
    // Switches the context to its other area, so that the second file is made on the render side;
    // the switch back below restores the area that was in use.
    IMG_Memory_UseRenderArea(imager);
    FILE* render = IMG_Memory_CreateTempFile(imager);
    IMG_Memory_UseDLArea(imager);
    FILE* sink = DCM_WorkMemory_CreateTempFile(h->controller->workMemory);
    ASSERT_NE(dl, nullptr);
    ASSERT_NE(render, nullptr);
    ASSERT_NE(sink, nullptr);
    // Three files also prove that the two memories do not pick the same name, although they share
    // the prefix.
    EXPECT_EQ(lctest::FilesIn(scratch).size(), 3u);
    // The test closes none of the three streams: ZB_Finalize has to close and delete them, which
    // the descriptor count and the folder listing then confirm.
    EXPECT_EQ(ZB_Finalize(h), 0);
    ExpectNothingLeft();
}

TEST_F(Lifecycle, NullRecordsAreRefused) {
    Blocks b(scratch);
    // One required record is null in each of these calls. The reserved argument is null in all of
    // them, which the last call shows not to be the reason for the refusal.
    EXPECT_EQ(ZB_Initialize(nullptr, &b.output, &b.sink, b.colour.get(), nullptr, &b.resource), nullptr);
    EXPECT_EQ(ZB_Initialize(&b.init, nullptr, &b.sink, b.colour.get(), nullptr, &b.resource), nullptr);
    EXPECT_EQ(ZB_Initialize(&b.init, &b.output, nullptr, b.colour.get(), nullptr, &b.resource), nullptr);
    EXPECT_EQ(ZB_Initialize(&b.init, &b.output, &b.sink, nullptr, nullptr, &b.resource), nullptr);
    EXPECT_EQ(ZB_Initialize(&b.init, &b.output, &b.sink, b.colour.get(), nullptr, nullptr), nullptr);
    // The reserved argument is not read: null is fine.
    ZB_Handle* h = ZB_Initialize(&b.init, &b.output, &b.sink, b.colour.get(), nullptr, &b.resource);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZB_Finalize(h), 0);
    ExpectNothingLeft();
}

TEST_F(Lifecycle, SizeWordsAreNotChecked) {
    Blocks b(scratch);
    // Wrong size words in all the blocks are accepted, so a caller cannot count on them to have a
    // mismatched layout refused.
    b.init.size = b.output.size = b.sink.size = b.resource.size = 0;
    b.colour->size = 12345;
    ZB_Handle* h = Init(b);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZB_Finalize(h), 0);
    ExpectNothingLeft();
}

TEST_F(Lifecycle, TwoHandlesAreIndependent) {
    Blocks b(scratch);
    ZB_Handle* first = Init(b);
    // The same blocks serve twice, so the first call must not have used them up or changed them in
    // a way that matters.
    ZB_Handle* second = Init(b);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->dlArea, second->dlArea);
    EXPECT_EQ(ZB_Finalize(first), 0);
    // Each handle holds its own reference to the libraries, so they are unloaded only with the
    // last one.
    EXPECT_TRUE(Loaded(kOut));  // still held by the second handle
    EXPECT_TRUE(Loaded(kRes));
    EXPECT_EQ(ZB_Finalize(second), 0);
    ExpectNothingLeft();
}

TEST(LifecycleCalls, FinalizeOfNullIsMinusOne) {
    EXPECT_EQ(ZB_Finalize(nullptr), -1);
    EXPECT_EQ(ZB_ErrorFinalize(nullptr), -1);
}

TEST(LifecycleCalls, GetMemSizeAnswersConstants) {
    // Both ends of the 16-bit range and a value between them give the same answer, so the page
    // size has no influence.
    const uint16_t sizes[][2] = {{0, 0}, {4961, 7016}, {65535, 65535}};
    for (const auto& s : sizes) {
        // Set to 0 first, so the expected values can only come from the call.
        int32_t displayList = 0;
        int32_t page = 0;
        EXPECT_EQ(ZB_GetMemSize(s[0], s[1], &displayList, &page), 0);
        EXPECT_EQ(displayList, 0xFF0000);
        EXPECT_EQ(page, 0x500000);
    }
    // The 7 must survive both refused calls: when one pointer is null, nothing is written through
    // the other.
    int32_t one = 7;
    EXPECT_EQ(ZB_GetMemSize(0, 0, nullptr, &one), -1);
    EXPECT_EQ(ZB_GetMemSize(0, 0, &one, nullptr), -1);
    EXPECT_EQ(one, 7);
}

}  // namespace
