// Helpers of the colour tests: a work memory, a job controller whose resource
// library is a table of test blocks, and a colour object made from a block.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "render/edgesink/colour/CST_ColorObject.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/ZB_Records.h"

namespace colour_test {

// Blocks the fake resource library serves, by (type, id).
inline std::map<std::pair<uint32_t, uint32_t>, const void*>& Served() {
    static std::map<std::pair<uint32_t, uint32_t>, const void*> blocks;
    return blocks;
}

inline const void* GetBuffer(uint32_t type, uint32_t id) {
    auto it = Served().find({type, id});
    return it == Served().end() ? nullptr : it->second;
}

// A grid whose node (i0, i1, i2) holds four distinct bytes, identity input curves.
inline std::unique_ptr<CST_GridTable> TestGrid() {
    auto g = std::make_unique<CST_GridTable>();
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 256; ++i) g->inputCurves[j][i] = static_cast<uint8_t>(i);
    }
    for (int i0 = 0; i0 < 17; ++i0) {
        for (int i1 = 0; i1 < 17; ++i1) {
            for (int i2 = 0; i2 < 17; ++i2) {
                const uint32_t b0 = static_cast<uint32_t>(i0 * 15), b1 = static_cast<uint32_t>(i1 * 13 + i2),
                               b2 = static_cast<uint32_t>(255 - i2 * 15), b3 = static_cast<uint32_t>((i0 + i1 + i2) * 5);
                g->nodes[i0 * 289 + i1 * 17 + i2] = b0 << 24 | b1 << 16 | b2 << 8 | b3;
            }
        }
    }
    return g;
}

class Colour : public ::testing::Test {
protected:
    void SetUp() override {
        area.resize(4u << 20);
        void* const areas[1] = {area.data()};
        const uint32_t sizes[1] = {static_cast<uint32_t>(area.size())};
        memory = DCM_WorkMemory_Init(areas, sizes, 1, "/nonexistent/");
        ASSERT_NE(memory, nullptr);
        controller = std::make_unique<DCM_Controller>();
        std::memset(controller.get(), 0, sizeof *controller);
        controller->getBuffer = &GetBuffer;
        block = std::make_unique<ZB_ColorBlock>();
        std::memset(block.get(), 0, sizeof *block);
        Served().clear();
    }
    void TearDown() override {
        CST_Destroy(object);
        DCM_WorkMemory_Destroy(memory);
        Served().clear();
    }
    // The object of the current block, its tables built.
    CST_ColorObject* Make() {
        CST_Destroy(object);
        object = CST_Create(block.get(), memory, controller.get());
        EXPECT_NE(object, nullptr);
        if (object != nullptr) { EXPECT_EQ(CST_StartJob(object), 0); }
        return object;
    }
    void SetFlags(uint32_t flags) {
        for (uint32_t& f : block->classFlags) f = flags;
    }
    std::array<uint8_t, 4> Pixel(uint8_t b, uint8_t g, uint8_t r, uint8_t x = 0, int32_t tag = 0) {
        std::array<uint8_t, 4> p = {b, g, r, x};
        CST_ConvertPixel(object, p.data(), tag);
        return p;
    }

    std::vector<uint8_t> area;
    DCM_WorkMemory* memory = nullptr;
    std::unique_ptr<DCM_Controller> controller;
    std::unique_ptr<ZB_ColorBlock> block;
    CST_ColorObject* object = nullptr;
};

}  // namespace colour_test
