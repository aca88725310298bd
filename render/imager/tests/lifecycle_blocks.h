// Helpers of the lifecycle tests: the blocks as the graphics driver builds
// them, a private scratch folder, and what a test looks at to see that
// nothing stayed behind (loaded modules, open descriptors, files).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/winload.h"
#include "render/imager/ZB_Records.h"

namespace lctest {

inline constexpr const char* kOutputLibrary = "spoolout.dll";
inline constexpr const char* kResourceLibrary = "zbres.dll";

// A fresh folder below TAVO_TEST_TMP, ending with a separator.
inline std::string ScratchDir() {
    const char* root = std::getenv("TAVO_TEST_TMP");
    std::filesystem::path base = root != nullptr ? root : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(base);
    std::string pattern = (base / "lifecycleXXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) ADD_FAILURE() << "mkdtemp in " << base;
    return std::string(buffer.data()) + "/";
}

inline std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

inline int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

inline bool Loaded(const char16_t* module) { return GetModuleHandleW(module) != nullptr; }

inline void SetText(char* field, size_t bytes, const std::string& text) {
    std::memset(field, 0, bytes);
    std::memcpy(field, text.data(), std::min(text.size(), bytes - 1));
}

// Device pixels of a length in tenths of a millimetre, rounded half up on the
// first decimal, as the driver computes the page limits.
inline uint16_t DevicePixels(uint32_t tenthsMm, uint32_t dpi) {
    uint32_t tenTimes = tenthsMm * dpi * 10 / 254;
    return static_cast<uint16_t>((tenTimes + 5) / 10);
}

// The blocks of one ZB_Initialize call, filled with the driver's values.
struct Blocks {
    ZB_InitBlock init{};
    ZB_OutputDescriptor output{};
    ZB_SinkSpecBlock sink{};
    std::unique_ptr<ZB_ColorBlock> colour = std::make_unique<ZB_ColorBlock>();
    uint8_t reserved[268]{};
    ZB_ResourceLibrary resource{};

    explicit Blocks(const std::string& scratch) {
        init.size = sizeof init;
        init.outputResolutionX = init.outputResolutionY = 600;
        init.inputResolutionX = init.inputResolutionY = 600;
        init.imageResolutionX = init.imageResolutionY = 600;
        init.maxPageWidth = DevicePixels(3048, 600);
        init.maxPageHeight = DevicePixels(9000, 600);
        SetText(init.tempPrefix, sizeof init.tempPrefix, scratch + "job");
        init.orientationRule = 1;

        output.size = sizeof output;
        output.handle = 0x1234;
        SetText(output.libraryPath, sizeof output.libraryPath, kOutputLibrary);

        sink.size = sizeof sink;
        sink.colourSelect = 0;
        const uint32_t mono[4] = {0, 1, 1, 1};
        const uint32_t colourClasses[4] = {3, 4, 1, 1};
        std::memcpy(sink.monoClasses, mono, sizeof mono);
        std::memcpy(sink.colourClasses, colourClasses, sizeof colourClasses);
        sink.monoSet = {8, 0, {1, 1, 0, 0}};
        sink.colourSet = {8, 0x1000008, {3, 3, 0, 1}};
        sink.formatterType = 9;
        sink.encoderType = 2;
        sink.encoderParam = 64;

        std::memset(colour.get(), 0, sizeof *colour);

        uint32_t reservedSize = sizeof reserved;
        std::memcpy(reserved, &reservedSize, 4);

        resource.size = sizeof resource;
        SetText(resource.path, sizeof resource.path, kResourceLibrary);
    }
};

}  // namespace lctest
