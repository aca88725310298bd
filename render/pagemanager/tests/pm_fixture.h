// Shared fixture of the page-manager tests: a real memory context over two
// areas with a private temporary folder, a display-list generator on an open
// page, and the diagnostic texts the units produce.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_DLGenerator.h"
#include "render/pagemanager/PM_PageManager.h"
#include "render/pagemanager/tests/DLReader.h"

namespace pmtest {

// Makes a new private folder on each call, under TAVO_TEST_TMP if set, else the system's temporary
// folder. mkdtemp overwrites the six X's in place, so the pattern is copied to a writable,
// null-terminated buffer. The closing slash lets file names be appended directly.
inline std::string ScratchPrefix() {
    const char* root = std::getenv("TAVO_TEST_TMP");
    std::filesystem::path base = root != nullptr ? root : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(base);
    std::string pattern = (base / "pmdlXXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) ADD_FAILURE() << "mkdtemp in " << base;
    return std::string(buffer.data()) + "/";
}

// Memory context over malloc'd areas, plus the diagnostics seen.
class Memory {
public:
    // Both sizes should be multiples of 16, the alignment asked of aligned_alloc; the defaults are
    // 8 MiB and 1 MiB.
    explicit Memory(size_t dlBytes = 8u << 20, size_t renderBytes = 1u << 20) {
        prefix = ScratchPrefix();
        dl = std::aligned_alloc(16, dlBytes);
        render = std::aligned_alloc(16, renderBytes);
        void* areas[2] = {dl, render};
        uint32_t sizes[2] = {(uint32_t)dlBytes, (uint32_t)renderBytes};
        context = IMG_Memory_Create(areas, sizes, 2, prefix.c_str());
        // The hook holds this object's address, so the object must stay in place until the
        // destructor clears the hook.
        PM_SetDiagnosticHook([](void* data, const char* text) { static_cast<Memory*>(data)->texts.push_back(text); },
                             this);
    }
    // The order matters: the hook goes first so no late text reaches a dying object, and the
    // context goes before the areas it works in. The error_code overload keeps a failed removal
    // from throwing out of the destructor.
    ~Memory() {
        PM_SetDiagnosticHook(nullptr, nullptr);
        IMG_Memory_Destroy(context);
        std::free(dl);
        std::free(render);
        std::error_code ec;
        std::filesystem::remove_all(prefix, ec);
    }
    // Compares whole texts, so padding and the final newline must match too.
    bool Saw(const std::string& text) const {
        for (const auto& t : texts)
            if (t == text) return true;
        return false;
    }
    // Counts regular files directly in the scratch folder; subfolders are not searched.
    size_t FilesLeft() const {
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(prefix)) n += e.is_regular_file();
        return n;
    }

    IMG_MemoryContext* context = nullptr;
    std::vector<std::string> texts;
    std::string prefix;

private:
    void* dl = nullptr;
    void* render = nullptr;
};

// ROP words as the interface packs them.
constexpr int32_t ROP_COPY = 12;                // ROP2 copy
constexpr int32_t ROP_XOR = 6;                  // ROP2 xor pen
// Sets bit 16 to mark a three-operand code: Rop3(0x5A) gives 0x1005A.
constexpr int32_t Rop3(int32_t code) { return 0x10000 | code; }

// A display-list generator with a page of 1000 x 1000 open.
class Generator : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mem.context, nullptr);
        gen = PM_Generator_Create(mem.context, &renderer, nullptr, kMax, kMax, 0);
        ASSERT_NE(gen, nullptr);
        ASSERT_EQ(PM_Generator_StartPage(gen, kPage, kPage, 1, 0), 0);
    }
    // Runs even when SetUp stopped at a failed assertion, hence the null check.
    void TearDown() override {
        if (gen != nullptr) {
            PM_Generator_EndPage(gen);
            PM_Generator_Destroy(gen);
        }
    }
    // The cast fits only the type 0 generator that SetUp creates.
    PM_DLGeneratorState* St() { return static_cast<PM_DLGeneratorState*>(gen->state); }
    void Begin(int32_t rop = ROP_COPY, uint32_t colour = 0x11223300, PM_Pattern* pattern = nullptr, int32_t tag = 0) {
        ASSERT_EQ(PM_Generator_BeginObject(gen, tag, colour, pattern, rop), 0);
    }
    void End() { ASSERT_EQ(PM_Generator_EndObject(gen), 0); }
    // Arguments must fit 16 bits. The result is returned unchecked, so a test can also expect a
    // refusal.
    int32_t FillRun(int32_t row, int32_t x0, int32_t x1) {
        PM_Run run{(int16_t)row, (int16_t)x0, (int16_t)x1};
        return PM_Generator_FillRun(gen, &run);
    }
    // Must be called before TearDown ends the page. A read error fails the test and prints the
    // page's description.
    dlr::Page Finish() {
        PM_DLPage* page = nullptr;
        EXPECT_EQ(PM_Generator_FinishPage(gen, &page), 0);
        dlr::Page read = dlr::Read(page);
        EXPECT_EQ(read.error, "") << dlr::Describe(read);
        return read;
    }

    static constexpr int32_t kMax = 2000;
    static constexpr int32_t kPage = 1000;
    // Outlives the generator, which TearDown destroys before members are destructed.
    Memory mem;
    PM_Renderer renderer{};  // only fallbacks would use it
    PM_Generator* gen = nullptr;
};

}  // namespace pmtest
