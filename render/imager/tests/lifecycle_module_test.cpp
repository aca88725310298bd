// The rendering library as the graphics driver meets it: loaded by name
// through the platform loader, its lifecycle exports resolved by name, a
// handle built with the real output and resource stand-ins and torn down.
#include "lifecycle_blocks.h"
#include "render/imager/ZB_Lifecycle.h"

namespace {

template <typename Fn>
Fn Resolve(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

TEST(LifecycleModule, DriverLoadsInitialisesAndFinalises) {
    std::string scratch = lctest::ScratchDir();
    HMODULE library = LoadLibraryA("tavozd.dll");
    ASSERT_NE(library, nullptr) << "tavozd.so in TAVO_MODULE_DIR";
    auto initialize = Resolve<ZB_InitializeFunc>(library, "ZB_Initialize");
    auto finalize = Resolve<ZB_FinalizeFunc>(library, "ZB_Finalize");
    auto errorFinalize = Resolve<ZB_FinalizeFunc>(library, "ZB_ErrorFinalize");
    auto getMemSize = Resolve<ZB_GetMemSizeFunc>(library, "ZB_GetMemSize");
    ASSERT_NE(initialize, nullptr);
    ASSERT_NE(finalize, nullptr);
    ASSERT_NE(errorFinalize, nullptr);
    ASSERT_NE(getMemSize, nullptr);
    // Only what the module marks is exported.
    EXPECT_EQ(GetProcAddress(library, "DCM_Controller_Create"), nullptr);

    int32_t displayList = 0, page = 0;
    EXPECT_EQ(getMemSize(4961, 7016, &displayList, &page), 0);
    EXPECT_EQ(displayList, 0xFF0000);
    EXPECT_EQ(page, 0x500000);

    for (ZB_FinalizeFunc end : {finalize, errorFinalize}) {
        lctest::Blocks b(scratch);
        ZB_Handle* h = initialize(&b.init, &b.output, &b.sink, b.colour.get(), b.reserved, &b.resource);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(lctest::Loaded(u"spoolout.dll"));
        EXPECT_TRUE(lctest::Loaded(u"zbres.dll"));
        EXPECT_EQ(end(h), 0);
        EXPECT_FALSE(lctest::Loaded(u"spoolout.dll"));
        EXPECT_FALSE(lctest::Loaded(u"zbres.dll"));
        EXPECT_EQ(end(nullptr), -1);
    }
    lctest::Blocks bad(scratch);
    bad.init.inputResolutionY = 300;
    EXPECT_EQ(initialize(&bad.init, &bad.output, &bad.sink, bad.colour.get(), bad.reserved, &bad.resource), nullptr);
    EXPECT_FALSE(lctest::Loaded(u"spoolout.dll"));
    EXPECT_FALSE(lctest::Loaded(u"zbres.dll"));
    EXPECT_TRUE(lctest::FilesIn(scratch).empty());
    EXPECT_TRUE(FreeLibrary(library));
}

}  // namespace
