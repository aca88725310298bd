// The imager memory context: areas and their limits, switching the current
// heap and table, and the file services over real files.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/tests/memory_scratch.h"

namespace {

using memtest::Area;
using memtest::FilesIn;
using memtest::MakeArea;
using memtest::ScratchDir;

// Runs the memory context over two caller-owned areas and a scratch directory. The context sits at
// the front of the display-list area, with that area's heap behind it, and each area has its own
// heap and file table. Allocation and temporary files go to whichever area is current, so a block
// must be freed while its own area is selected. Destroy removes the temporary files left in both
// tables. This helper looks at a block's first byte only, and the end of the area is exclusive.
bool Inside(const void* p, const Area& area, size_t bytes) {
    auto* c = static_cast<const unsigned char*>(p);
    return c >= area.get() && c < area.get() + bytes;
}

TEST(MemoryContext, CreateChecksCountAndAreaSizes) {
    // The context is carved out of the first area, so that area must hold it on top of the 102400
    // bytes its heap needs; the render area needs the 102400 alone.
    constexpr uint32_t kContext = sizeof(IMG_MemoryContext);
    struct Case {
        int32_t count;
        uint32_t dlBytes;
        uint32_t renderBytes;
        bool created;
    };
    const Case cases[] = {
        {2, kContext + 102400, 102400, true},  {3, kContext + 102400, 102400, true},
        {1, kContext + 102400, 102400, false}, {4, kContext + 102400, 102400, false},
        {2, kContext + 102399, 102400, false}, {2, kContext + 102400, 102399, false},
        {2, 0xFFFFFFFFu, 102400, false},  // beyond the heaps' signed byte count
        {2, kContext + 102400, 0x80000000u, false},
    };
    // The buffers have just the minimum size. The cases with huge sizes claim far more than is
    // there, so Create has to refuse them from the numbers, before it touches the memory.
    Area dl = MakeArea(kContext + 102400);
    Area render = MakeArea(102400);
    for (const Case& c : cases) {
        // A third area may be null with size 0. The arrays end there, so a count of 4 must be
        // turned down before a fourth entry is read.
        void* areas[3] = {dl.get(), render.get(), nullptr};
        uint32_t sizes[3] = {c.dlBytes, c.renderBytes, 0};
        // The directory does not exist and creation still succeeds: the prefix is not opened until
        // a file is wanted.
        IMG_MemoryContext* memory = IMG_Memory_Create(areas, sizes, c.count, "/nonexistent/");
        EXPECT_EQ(memory != nullptr, c.created) << c.count << " " << c.dlBytes << " " << c.renderBytes;
        if (memory == nullptr) continue;
        EXPECT_EQ((void*)memory, dl.get());
        EXPECT_EQ((void*)memory->dlHeap, (void*)(memory + 1));
        // The size reported is what remains for the heap, without the context.
        EXPECT_EQ(IMG_Memory_DLAreaSize(memory), 102400);
        IMG_Memory_Destroy(memory);
    }
    void* areas[2] = {dl.get(), render.get()};
    uint32_t sizes[2] = {kContext + 102400, 102400};
    // Areas that passed above are refused here because of the 245-character prefix alone.
    EXPECT_EQ(IMG_Memory_Create(areas, sizes, 2, std::string(245, 'p').c_str()), nullptr);
}

// Members are initialised in declaration order, so the buffers must stay ahead of the arrays that
// point to them, and memory must come last. The context lives inside dl and is not owned by the
// pointer.
struct ContextFixture : ::testing::Test {
    static constexpr uint32_t kDL = 1 << 20;
    static constexpr uint32_t kRender = 512 << 10;
    std::string dir = ScratchDir();
    Area dl = MakeArea(kDL);
    Area render = MakeArea(kRender);
    void* areas[2] = {dl.get(), render.get()};
    uint32_t sizes[2] = {kDL, kRender};
    IMG_MemoryContext* memory = IMG_Memory_Create(areas, sizes, 2, (dir + "z").c_str());
};

TEST_F(ContextFixture, CurrentAreaDecidesWhereBlocksAndFilesGo) {
    ASSERT_NE(memory, nullptr);
    void* dlBlock = IMG_Memory_Alloc(memory, 100);
    void* dlTop = IMG_Memory_AllocTop(memory, 100);
    EXPECT_TRUE(Inside(dlBlock, dl, kDL));
    EXPECT_TRUE(Inside(dlTop, dl, kDL));
    FILE* dlFile = IMG_Memory_CreateTempFile(memory);
    ASSERT_NE(dlFile, nullptr);

    IMG_Memory_UseRenderArea(memory);
    void* renderBlock = IMG_Memory_Alloc(memory, 100);
    EXPECT_TRUE(Inside(renderBlock, render, kRender));
    // Still the display-list size although the render area is current: this query does not follow
    // the switch.
    EXPECT_EQ(IMG_Memory_DLAreaSize(memory), (int32_t)(kDL - sizeof(IMG_MemoryContext)));
    // The render table makes its own "data" name: the display-list file holds it already.
    FILE* renderFile = IMG_Memory_CreateTempFile(memory);
    ASSERT_NE(renderFile, nullptr);
    EXPECT_EQ(FilesIn(dir).size(), 2u);
    IMG_Memory_Free(memory, renderBlock);
    EXPECT_EQ(IMG_Memory_CloseFile(memory, renderFile), 0);

    // Needed before the two frees below, which act on the current heap and would otherwise hand
    // display-list blocks to the render heap.
    IMG_Memory_UseDLArea(memory);
    EXPECT_EQ(memory->currentHeap, memory->dlHeap);
    EXPECT_EQ(memory->currentFiles, memory->dlFiles);
    IMG_Memory_Free(memory, dlBlock);
    IMG_Memory_FreeTop(memory, dlTop);
    // Freeing the only top block returns its units to the middle, so the high end shrinks to
    // nothing.
    EXPECT_EQ(memory->dlHeap->highUnits, 0);
    // Closing the render file deleted it; the display-list file remains until Destroy.
    EXPECT_EQ(FilesIn(dir).size(), 1u);
    IMG_Memory_Destroy(memory);
    EXPECT_TRUE(FilesIn(dir).empty());
}

TEST_F(ContextFixture, DestroyRemovesFilesOfBothTables) {
    ASSERT_NE(IMG_Memory_CreateTempFile(memory), nullptr);
    IMG_Memory_UseRenderArea(memory);
    ASSERT_NE(IMG_Memory_CreateTempFile(memory), nullptr);
    // Makes the render table the one not in use, to show that Destroy does not stop at the current
    // table.
    IMG_Memory_UseDLArea(memory);
    EXPECT_EQ(FilesIn(dir).size(), 2u);
    IMG_Memory_Destroy(memory);
    EXPECT_TRUE(FilesIn(dir).empty());
}

TEST_F(ContextFixture, HeapOperationsActOnTheCurrentHeap) {
    int calls = 0;
    IMG_Memory_SetLowMemoryHandler(memory, 1048576000, [](void* d, int32_t) { ++*static_cast<int*>(d); },
                                   &calls);
    // The limit is given in bytes and kept in 16-byte units: 1048576000 / 16 = 65536000. That is
    // far more than this heap holds, so it does not restrict the allocations below.
    EXPECT_EQ(memory->dlHeap->highLimit, 65536000);
    EXPECT_EQ(memory->renderHeap->lowMemoryHandler, nullptr);
    IMG_Memory_Lock(memory);
    EXPECT_EQ(IMG_Memory_AllocTop(memory, 16), nullptr);
    IMG_Memory_UseRenderArea(memory);
    EXPECT_NE(IMG_Memory_AllocTop(memory, 16), nullptr);  // the render heap is not locked
    IMG_Memory_UseDLArea(memory);
    IMG_Memory_Unlock(memory);
    EXPECT_NE(IMG_Memory_AllocTop(memory, 16), nullptr);

    void* block = nullptr;
    int32_t bytes = 0;
    IMG_Memory_LendFree(memory, &block, &bytes);
    EXPECT_TRUE(Inside(block, dl, kDL));
    // What is lent is the untouched middle between the low and high ends, counted in 16-byte
    // units.
    EXPECT_EQ(bytes, (memory->dlHeap->totalUnits - memory->dlHeap->lowUnits - memory->dlHeap->highUnits) * 16);
    EXPECT_EQ(IMG_Memory_Alloc(memory, 16), nullptr);
    IMG_Memory_UseRenderArea(memory);
    EXPECT_NE(IMG_Memory_Alloc(memory, 16), nullptr);  // renderer work goes on meanwhile
    IMG_Memory_UseDLArea(memory);
    IMG_Memory_ReturnLent(memory);
    EXPECT_NE(IMG_Memory_Alloc(memory, 16), nullptr);
    // The refusals while locked or lent are not shortages, so the handler was not called for them.
    EXPECT_EQ(calls, 0);
}

TEST_F(ContextFixture, StreamServicesReadWriteSeekAndDescriptor) {
    FILE* f = IMG_Memory_CreateTempFile(memory);
    ASSERT_NE(f, nullptr);
    const int32_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(IMG_Memory_Write(memory, data, sizeof(int32_t), 4, f), 4u);
    // Eight bytes back from the end of 16 is offset 8, where the third value starts.
    EXPECT_EQ(IMG_Memory_Seek(memory, f, -8, IMG_SEEK_END), 0);
    int32_t back[2] = {};
    EXPECT_EQ(IMG_Memory_Read(memory, back, sizeof(int32_t), 2, f), 2u);
    EXPECT_EQ(back[0], 3);
    EXPECT_EQ(back[1], 4);
    EXPECT_EQ(IMG_Memory_Seek(memory, f, 4, IMG_SEEK_START), 0);
    // Relative to the 4 set just before, this lands on offset 8 again, hence the value 3.
    EXPECT_EQ(IMG_Memory_Seek(memory, f, 4, IMG_SEEK_CURRENT), 0);
    EXPECT_EQ(IMG_Memory_Read(memory, back, sizeof(int32_t), 1, f), 1u);
    EXPECT_EQ(back[0], 3);
    // An unknown origin and a position before the start of the file both fail.
    EXPECT_EQ(IMG_Memory_Seek(memory, f, 0, 7), -1);
    EXPECT_EQ(IMG_Memory_Seek(memory, f, -1, IMG_SEEK_START), -1);
    // The descriptor reads the same bytes.
    ASSERT_EQ(std::fflush(f), 0);
    int32_t first = 0;
    // pread goes past the stream's buffer, so it sees the data only because of the flush above. It
    // reads at offset 0 whatever the stream position.
    EXPECT_EQ(pread(IMG_Memory_FileNo(memory, f), &first, sizeof first, 0), (ssize_t)sizeof first);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(IMG_Memory_CloseFile(memory, f), 0);

    // A path opened unchanged is nobody's temporary file.
    std::string path = dir + "spool.bin";
    FILE* g = IMG_Memory_OpenFile(memory, path.c_str(), "wb");
    ASSERT_NE(g, nullptr);
    // CloseStream closes without deleting, and Destroy must not remove the file either, as it is
    // in no table.
    EXPECT_EQ(IMG_Memory_CloseStream(memory, g), 0);
    IMG_Memory_Destroy(memory);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(IMG_Memory_OpenFile(memory, (dir + "missing/x").c_str(), "rb"), nullptr);
}

}  // namespace
