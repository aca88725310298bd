// Rig of the text tests: a real imager memory context over private areas.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/tests/memory_scratch.h"

namespace texttest {

// Gives each test a fresh imager memory context over two areas of 8 MiB and destroys it
// afterwards; the areas are members, so they outlive the context.
class MemoryRig : public ::testing::Test {
protected:
    static constexpr uint32_t kArea = 8u << 20;
    void SetUp() override {
        prefix = memtest::ScratchDir();
        void* areas[2] = {dl.get(), render.get()};
        uint32_t sizes[2] = {kArea, kArea};
        memory = IMG_Memory_Create(areas, sizes, 2, prefix.c_str());
        ASSERT_NE(memory, nullptr);
    }
    void TearDown() override {
        // TearDown runs even after a failed assertion in SetUp, when the context may be null.
        if (memory != nullptr) IMG_Memory_Destroy(memory);
    }
    memtest::Area dl = memtest::MakeArea(kArea), render = memtest::MakeArea(kArea);
    std::string prefix;
    IMG_MemoryContext* memory = nullptr;
};

}  // namespace texttest
