// tavoprint: opens the rendering library the way the graphics driver does
// (loaded by name, exports resolved by name, blocks filled with the driver's
// values), builds a rendering handle and closes it again, saying what it did.
// Exit status 0 when every step succeeded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "platform/winerror.h"
#include "platform/winload.h"
#include "render/imager/ZB_Lifecycle.h"
#include "render/imager/ZB_Records.h"

namespace {

constexpr uint16_t kResolution = 600;
constexpr const char* kRenderingLibrary = "tavozd.dll";
constexpr const char* kOutputLibrary = "spoolout.dll";
constexpr const char* kResourceLibrary = "zbres.dll";

template <typename Fn>
Fn resolve(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

void setText(char* field, size_t bytes, const std::string& text) {
    std::memset(field, 0, bytes);
    std::strncpy(field, text.c_str(), bytes - 1);
}

// Device pixels of a length in tenths of a millimetre, rounded half up on the
// first decimal.
uint16_t devicePixels(uint32_t tenthsMm, uint32_t dpi) {
    uint32_t tenTimes = tenthsMm * dpi * 10 / 254;
    return static_cast<uint16_t>((tenTimes + 5) / 10);
}

// A name of its own for this job's temporary files: a unique file made and
// removed again, whose path becomes the prefix.
std::string uniqueTempPrefix() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zbXXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) return {};
    close(fd);
    std::filesystem::remove(pattern);
    return pattern;
}

struct DriverBlocks {
    ZB_InitBlock init{};
    ZB_OutputDescriptor output{};
    ZB_SinkSpecBlock sink{};
    std::unique_ptr<ZB_ColorBlock> colour = std::make_unique<ZB_ColorBlock>();
    uint8_t debugRecord[268]{};
    ZB_ResourceLibrary resource{};
};

bool buildBlocks(DriverBlocks& b, const std::string& prefix, int64_t printerHandle, bool trapping) {
    b.init.size = sizeof b.init;
    b.init.outputResolutionX = b.init.outputResolutionY = kResolution;
    b.init.inputResolutionX = b.init.inputResolutionY = kResolution;
    b.init.imageResolutionX = b.init.imageResolutionY = kResolution;
    b.init.maxPageWidth = devicePixels(3048, kResolution);
    b.init.maxPageHeight = devicePixels(9000, kResolution);
    if (prefix.empty() || prefix.size() >= sizeof b.init.tempPrefix) return false;
    setText(b.init.tempPrefix, sizeof b.init.tempPrefix, prefix);
    b.init.orientationRule = 1;

    b.output.size = sizeof b.output;
    b.output.handle = printerHandle;
    setText(b.output.libraryPath, sizeof b.output.libraryPath, kOutputLibrary);

    b.sink.size = sizeof b.sink;
    const uint32_t mono[4] = {0, 1, 1, 1};
    const uint32_t colour[4] = {3, 4, 1, 1};
    std::memcpy(b.sink.monoClasses, mono, sizeof mono);
    std::memcpy(b.sink.colourClasses, colour, sizeof colour);
    b.sink.monoSet = {8, 0, {1, 1, 0, 0}};
    b.sink.colourSet = {8, 0x1000008, {3, 3, 0, 1}};
    b.sink.formatterType = ES_EDGESINK_KORA;
    if (trapping) {
        b.sink.filterTypes[0] = ES_FILTER_TRAPPING;
        b.sink.filterParams[0] = 5;
    }
    b.sink.encoderType = ES_ENCODER_SQ21;
    b.sink.encoderParam = 64;

    std::memset(b.colour.get(), 0, sizeof *b.colour);

    uint32_t debugSize = sizeof b.debugRecord;
    std::memcpy(b.debugRecord, &debugSize, sizeof debugSize);

    b.resource.size = sizeof b.resource;
    setText(b.resource.path, sizeof b.resource.path, kResourceLibrary);
    return true;
}

}  // namespace

int main() {
    HMODULE library = LoadLibraryA(kRenderingLibrary);
    if (library == nullptr) {
        std::printf("tavoprint: cannot load %s (error %u)\n", kRenderingLibrary, GetLastError());
        return 1;
    }
    std::printf("tavoprint: loaded %s\n", kRenderingLibrary);
    auto initialize = resolve<ZB_InitializeFunc>(library, "ZB_Initialize");
    auto finalize = resolve<ZB_FinalizeFunc>(library, "ZB_Finalize");
    auto getMemSize = resolve<ZB_GetMemSizeFunc>(library, "ZB_GetMemSize");
    if (initialize == nullptr || finalize == nullptr || getMemSize == nullptr) {
        std::printf("tavoprint: %s lacks a lifecycle export\n", kRenderingLibrary);
        FreeLibrary(library);
        return 1;
    }

    int32_t displayList = 0;
    int32_t page = 0;
    int32_t result = getMemSize(0, 0, &displayList, &page);
    std::printf("tavoprint: ZB_GetMemSize -> %d (display list 0x%X, page 0x%X)\n", result, displayList, page);

    DriverBlocks blocks;
    // Nothing is printed yet, so no printer is opened: the handle the output
    // library would write to stays 0.
    if (!buildBlocks(blocks, uniqueTempPrefix(), 0, false)) {
        std::printf("tavoprint: no temporary-file prefix\n");
        FreeLibrary(library);
        return 1;
    }
    std::printf("tavoprint: blocks: %u dpi, max page %u x %u pixels, output \"%s\", resources \"%s\"\n",
                blocks.init.outputResolutionX, blocks.init.maxPageWidth, blocks.init.maxPageHeight,
                blocks.output.libraryPath, blocks.resource.path);

    ZB_Handle* handle = initialize(&blocks.init, &blocks.output, &blocks.sink, blocks.colour.get(),
                                   blocks.debugRecord, &blocks.resource);
    if (handle == nullptr) {
        std::printf("tavoprint: ZB_Initialize failed\n");
        FreeLibrary(library);
        return 1;
    }
    std::printf("tavoprint: ZB_Initialize -> handle\n");
    result = finalize(handle);
    std::printf("tavoprint: ZB_Finalize -> %d\n", result);
    FreeLibrary(library);
    std::printf("tavoprint: unloaded %s\n", kRenderingLibrary);
    return result == 0 ? 0 : 1;
}
