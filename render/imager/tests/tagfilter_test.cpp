// Tag filter: one display-list object per outermost bracket, none while clips
// are drawn, failures of the interface passed up as -1.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/imager/IMG_TagFilter2Bit.h"
#include "render/imager/tests/memory_scratch.h"

namespace {

// Calls seen by the stand-in interface: class of each BeginObject, -1 for EndObject.
std::vector<int32_t> calls;
bool failBegin = false;

class TagFilter : public ::testing::Test {
protected:
    void SetUp() override {
        // Both globals outlive a single test, so they are cleared here before the next one records
        // into them.
        calls.clear();
        failBegin = false;
        prefix = memtest::ScratchDir();
        void* areas[2] = {dl.get(), render.get()};
        uint32_t sizes[2] = {kArea, kArea};
        context.memory = IMG_Memory_Create(areas, sizes, 2, prefix.c_str());
        ASSERT_NE(context.memory, nullptr);
        pmif.beginObject = [](IMG_PMIF, int32_t tagKind) {
            calls.push_back(tagKind);
            return failBegin ? -1 : 0;
        };
        pmif.endObject = [](IMG_PMIF) {
            calls.push_back(-1);
            return 0;
        };
        filter = IMG_TagFilter2Bit_Create(&context, &pmif);
        ASSERT_NE(filter, nullptr);
    }
    // This runs even when an assertion in SetUp has failed, hence the null check. The filter goes
    // first, while the memory made for its context still exists.
    void TearDown() override {
        if (filter != nullptr) filter->destroy(filter);
        IMG_Memory_Destroy(context.memory);
    }
    // The descriptor is a local and lives just for the length of the call.
    int32_t Begin(int32_t objectClass) {
        IMG_ObjectDescriptor descriptor{objectClass, IMG_DESCRIPTOR_FILL, nullptr, nullptr};
        return IMG_TagFilter_Begin(filter, &pmif, &descriptor);
    }
    int32_t End() { return IMG_TagFilter_End(filter, &pmif); }

    static constexpr uint32_t kArea = 1u << 20;
    memtest::Area dl = memtest::MakeArea(kArea);
    memtest::Area render = memtest::MakeArea(kArea);
    std::string prefix;
    IMG_Context context{};
    IMG_PageManagerInterface pmif{};
    IMG_TagFilter2Bit* filter = nullptr;
};

TEST_F(TagFilter, StartsEnabledWithSolidBrushTag) {
    EXPECT_EQ(filter->disabled, 0);
    EXPECT_EQ(filter->brushTag, 1);
    EXPECT_EQ(filter->fixedTag, 0u);
    EXPECT_EQ(filter->pmif, &pmif);
}

TEST_F(TagFilter, NestedBracketsMakeOneObject) {
    // A rectangle set of 12 rectangles, each painted through its own bracket.
    ASSERT_EQ(Begin(IMG_OBJECT_RECTANGLE_SET), 0);
    // If an inner End closed the outer object, or an inner Begin opened a new one, extra entries
    // would show up in the list. All 13 brackets must give one pair.
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(Begin(IMG_OBJECT_GRAPHICS), 0);
        ASSERT_EQ(End(), 0);
    }
    ASSERT_EQ(End(), 0);
    EXPECT_EQ(calls, (std::vector<int32_t>{IMG_OBJECT_RECTANGLE_SET, -1}));
}

TEST_F(TagFilter, ResetSeparatesFillAndStroke) {
    struct Step {
        int32_t objectClass;
    } steps[] = {{IMG_OBJECT_GRAPHICS}, {IMG_OBJECT_GRAPHICS}};
    // Both steps use the same class on purpose: two objects must appear even though nothing but
    // the Reset tells them apart.
    for (const Step& s : steps) {
        IMG_TagFilter_Reset(filter);
        ASSERT_EQ(Begin(s.objectClass), 0);
        ASSERT_EQ(End(), 0);
    }
    EXPECT_EQ(calls, (std::vector<int32_t>{1, -1, 1, -1}));
}

TEST_F(TagFilter, DisabledWhileClipsAreDrawn) {
    // While disabled, Begin and End still report success but do not reach the interface. Reset
    // switches the filter on again.
    IMG_TagFilter_Disable(filter);
    EXPECT_EQ(Begin(IMG_OBJECT_IMAGE), 0);
    EXPECT_EQ(End(), 0);
    EXPECT_TRUE(calls.empty());
    IMG_TagFilter_Reset(filter);
    ASSERT_EQ(Begin(IMG_OBJECT_IMAGE), 0);
    ASSERT_EQ(End(), 0);
    EXPECT_EQ(calls, (std::vector<int32_t>{IMG_OBJECT_IMAGE, -1}));
}

TEST_F(TagFilter, FailedBeginObjectIsNotCounted) {
    failBegin = true;
    EXPECT_EQ(Begin(IMG_OBJECT_TEXT), -1);
    EXPECT_EQ(filter->beginCount, 0u);
    failBegin = false;
    ASSERT_EQ(Begin(IMG_OBJECT_TEXT), 0);
    ASSERT_EQ(End(), 0);
    EXPECT_EQ(calls, (std::vector<int32_t>{IMG_OBJECT_TEXT, IMG_OBJECT_TEXT, -1}));
}

}  // namespace
