/*
 * Checks how the ES_Resource functions turn a selection into a type and id, and pass that pair to
 * the controller's getBuffer or getNumber callback. The first two tests plug in fakes that log
 * requests in a shared global, which has to be cleared before each call whose requests are
 * compared. The last test takes the callbacks from the real library and checks a few known values.
 */
#include "render/edgesink/formatter/ES_ResourceTables.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/winload.h"
#include "render/imager/DCM_Controller.h"

namespace {

// Every request the fake library receives, and one block per request.
struct Request {
    uint32_t type, id;
    bool operator==(const Request&) const = default;
};
std::vector<Request> g_requests;
// Also read as an SQ21 parameter block by the load test, so it must hold at least
// ES_RES_SQ21_PARAMETERS_BYTES.
uint8_t g_block[ES_RES_GRID_TABLE_BYTES];

const void* FakeBuffer(uint32_t type, uint32_t id) {
    g_requests.push_back({type, id});
    return id == 9999 ? nullptr : g_block;
}
// Returning id + 1 tells a library answer from an echoed id: encoderParam 64 must give a budget of
// 65.
uint16_t FakeNumber(uint32_t type, uint32_t id) {
    g_requests.push_back({type, id});
    return static_cast<uint16_t>(id + 1);
}

TEST(ResourceTables, RequestsByTypeAndId) {
    DCM_Controller c{};
    c.getBuffer = FakeBuffer;
    c.getNumber = FakeNumber;
    c.encoderParam = 64;
    struct Case {
        const char* what;
        const void* (*call)(DCM_Controller*);
        Request want;
    } cases[] = {
        {"colour SQ21 block", [](DCM_Controller* k) { return ES_Resource_SQ21Parameters(k, 0); }, {100, 1000}},
        {"mono SQ21 block", [](DCM_Controller* k) { return ES_Resource_SQ21Parameters(k, 1); }, {100, 1001}},
        {"grid: byte 0 of the selection", [](DCM_Controller* k) { return ES_Resource_GridTable(k, 0x0C0B); },
         {101, 11}},
        {"screen 5", [](DCM_Controller* k) { return ES_Resource_Screen(k, 5); }, {102, 3005}},
        {"curve set", [](DCM_Controller* k) { return ES_Resource_CurveSet(k); }, {103, 4000}},
        {"class table: byte 1 of the selection", [](DCM_Controller* k) { return ES_Resource_ClassTable(k, 0x0C0B); },
         {103, 4512}},
    };
    // Comparing the whole log also proves that one call makes exactly one request. For selection
    // 0x0C0B, byte 0 is 11 and gives grid id 11, while byte 1 is 12 and gives class id 4512.
    for (const Case& k : cases) {
        g_requests.clear();
        EXPECT_EQ(k.call(&c), g_block) << k.what;
        EXPECT_EQ(g_requests, std::vector<Request>{k.want}) << k.what;
    }
    g_requests.clear();
    EXPECT_EQ(ES_Resource_SQ21PageBudget(&c), 65);
    EXPECT_EQ(g_requests, (std::vector<Request>{{100, 64}}));
    c.encoderParam = 0;
    g_requests.clear();
    EXPECT_EQ(ES_Resource_SQ21PageBudget(&c), 0) << "no budget from the library";
    EXPECT_TRUE(g_requests.empty());
}

TEST(ResourceTables, LoadCopiesIntoTheController) {
    DCM_Controller c{};
    c.getBuffer = FakeBuffer;
    c.getNumber = FakeNumber;
    // Without this fill, block and controller copy could both be zero and the comparison would
    // pass with nothing copied.
    for (size_t i = 0; i < sizeof g_block; ++i) g_block[i] = static_cast<uint8_t>(i * 13);
    EXPECT_EQ(ES_Resource_LoadSQ21Parameters(&c, 1), c.codecParams);
    EXPECT_EQ(std::memcmp(c.codecParams, g_block, ES_RES_SQ21_PARAMETERS_BYTES), 0);
    // Without a block the previous copy stays.
    EXPECT_EQ(ES_Resource_GetBuffer(&c, 100, 9999), nullptr);
    c.getBuffer = [](uint32_t, uint32_t) -> const void* { return nullptr; };
    EXPECT_EQ(ES_Resource_LoadSQ21Parameters(&c, 0), nullptr);
    EXPECT_EQ(std::memcmp(c.codecParams, g_block, ES_RES_SQ21_PARAMETERS_BYTES), 0);
    // No controller, or one without the library: nothing, and no crash.
    DCM_Controller none{};
    // A nonzero id, so the budget of 0 below comes from the absent callback and not from the
    // encoderParam 0 case.
    none.encoderParam = 64;
    EXPECT_EQ(ES_Resource_SQ21Parameters(nullptr, 0), nullptr);
    EXPECT_EQ(ES_Resource_LoadSQ21Parameters(nullptr, 0), nullptr);
    EXPECT_EQ(ES_Resource_CurveSet(&none), nullptr);
    EXPECT_EQ(ES_Resource_SQ21PageBudget(&none), 0);
    EXPECT_EQ(ES_Resource_GetNumber(nullptr, 100, 64), 0);
}

// Against the resource library the package is run with.
TEST(ResourceTables, RealLibraryServesEveryRequest) {
    HMODULE module = LoadLibraryA("zbres.dll");
    ASSERT_NE(module, nullptr);
    DCM_Controller c{};
    c.getBuffer = reinterpret_cast<RES_GetBufferFunc>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "RES_GetBuffer")));
    c.getNumber = reinterpret_cast<RES_GetNumberFunc>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "RES_GetNumber")));
    ASSERT_NE(c.getBuffer, nullptr);
    ASSERT_NE(c.getNumber, nullptr);
    c.encoderParam = 64;
    EXPECT_EQ(ES_Resource_SQ21PageBudget(&c), 64);
    // P1 (reference-E mode) of kind 0 level 0: bytes 16-19 of each block.
    struct Case {
        int32_t mono;
        int32_t refEMode;
    } kinds[] = {{1, 8}, {0, 1}};
    // Both loads fill the same codecParams, so each block is checked before the next one replaces
    // it.
    for (const Case& k : kinds) {
        const auto* block = static_cast<const uint8_t*>(ES_Resource_LoadSQ21Parameters(&c, k.mono));
        ASSERT_NE(block, nullptr);
        int32_t p1 = 0;
        // Offset 12 + 4 = 16; memcpy reads the int32_t without assuming the byte block is aligned.
        std::memcpy(&p1, block + 12 + 4, sizeof p1);
        EXPECT_EQ(p1, k.refEMode) << "mono " << k.mono;
    }
    EXPECT_NE(ES_Resource_CurveSet(&c), nullptr);
    EXPECT_NE(ES_Resource_GridTable(&c, 0x0B0B), nullptr);
    EXPECT_NE(ES_Resource_ClassTable(&c, 0x0B0B), nullptr);
    // Comes last because the controller's callbacks point into this module.
    FreeLibrary(module);
}

}  // namespace
