// tavoprint: opens the rendering library the way the graphics driver does
// (loaded by name, exports resolved by name, blocks filled with the driver's
// values), runs one job of one page of a few drawing calls into a printer of
// the simulated spooler and closes the handle again, saying what each call
// returned and what reached the job file. Exit status 0 when every step
// succeeded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winspool.h"
#include "render/imager/ZB_Exports.h"
#include "render/imager/ZB_Records.h"

namespace {

constexpr uint16_t kResolution = 600;
constexpr const char* kRenderingLibrary = "tavozd.dll";
constexpr const char* kOutputLibrary = "spoolout.dll";
constexpr const char* kResourceLibrary = "zbres.dll";
constexpr const char16_t* kPrinter = u"tavoprint";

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

// The exports one job uses, resolved by name as the graphics driver does.
struct Exports {
    ZB_InitializeFunc initialize;
    ZB_FinalizeFunc finalize;
    ZB_GetMemSizeFunc getMemSize;
    ZB_StartJobFunc startJob;
    ZB_EndJobFunc endJob;
    ZB_SendJobDataFunc sendJobHeader;
    ZB_SendJobDataFunc sendJobTrailer;
    ZB_SetRasterSmoothingModeFunc setRasterSmoothingMode;
    ZB_StartPageFunc startPage;
    ZB_EndPageFunc endPage;
    ZB_ShowPageFunc showPage;
    ZB_SetColorParameterFunc setColorParameter;
    ZB_SetAxisFunc setAxis;
    ZB_SetSolidColorFunc setSolidColor;
    ZB_SetDrawModeFunc setDrawMode;
    ZB_DrawRectangleFunc drawRectangle;
    ZB_SetLineWidthFunc setLineWidth;
    ZB_DrawLineFunc drawLine;
};

bool bind(HMODULE library, Exports& e) {
    bool all = true;
    auto take = [&](auto& slot, const char* name) {
        slot = resolve<std::remove_reference_t<decltype(slot)>>(library, name);
        if (slot == nullptr) {
            std::printf("tavoprint: %s lacks %s\n", kRenderingLibrary, name);
            all = false;
        }
    };
    take(e.initialize, "ZB_Initialize");
    take(e.finalize, "ZB_Finalize");
    take(e.getMemSize, "ZB_GetMemSize");
    take(e.startJob, "ZB_StartJob");
    take(e.endJob, "ZB_EndJob");
    take(e.sendJobHeader, "ZB_SendJobHeader");
    take(e.sendJobTrailer, "ZB_SendJobTrailer");
    take(e.setRasterSmoothingMode, "ZB_SetRasterSmoothingMode");
    take(e.startPage, "ZB_StartPage");
    take(e.endPage, "ZB_EndPage");
    take(e.showPage, "ZB_ShowPage");
    take(e.setColorParameter, "ZB_SetColorParameter");
    take(e.setAxis, "ZB_SetAxis");
    take(e.setSolidColor, "ZB_SetSolidColor");
    take(e.setDrawMode, "ZB_SetDrawMode");
    take(e.drawRectangle, "ZB_DrawRectangle");
    take(e.setLineWidth, "ZB_SetLineWidth");
    take(e.drawLine, "ZB_DrawLine");
    return all;
}

std::vector<uint8_t> jobData(const std::string& text) {
    std::vector<uint8_t> bytes(sizeof(ZB_JobData) + text.size());
    const ZB_JobData head = {static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(text.size())};
    std::memcpy(bytes.data(), &head, sizeof head);
    std::memcpy(bytes.data() + sizeof head, text.data(), text.size());
    return bytes;
}

const ZB_JobData* asJobData(const std::vector<uint8_t>& bytes) {
    return reinterpret_cast<const ZB_JobData*>(bytes.data());
}

// Counts the steps that did not return 0.
struct Steps {
    int failed = 0;
    void report(const char* name, int32_t result) {
        std::printf("tavoprint: %s -> %d\n", name, result);
        if (result != 0) ++failed;
    }
};

// One job of one A4 page: header, page set-up, a filled rectangle, a polyline,
// the page shown and ended, trailer, job end.
void runJob(const Exports& e, ZB_Handle* handle, const ZB_ColorBlock* colour, Steps& steps) {
    const auto header = jobData("\x1b%-12345X@PJL JOB NAME=\"tavoprint\"\r\n");
    const auto trailer = jobData("@PJL EOJ NAME=\"tavoprint\"\r\n\x1b%-12345X");
    steps.report("ZB_StartJob", e.startJob(handle, 0, 0, 0));
    steps.report("ZB_SetRasterSmoothingMode", e.setRasterSmoothingMode(handle, 0, 0));
    steps.report("ZB_SendJobHeader", e.sendJobHeader(handle, asJobData(header)));

    ZB_PageRecord page{};
    page.size = sizeof page;
    page.colourPage = 2;
    page.width = devicePixels(2100, kResolution);
    page.height = devicePixels(2970, kResolution);
    page.orientation = 1;
    page.widthExact = 2100.0f * kResolution / 254.0f;
    page.heightExact = 2970.0f * kResolution / 254.0f;
    ZB_PageParams params{};
    params.size = sizeof params;
    params.paperCode = 4;
    params.leftMargin = params.topMargin = 100;
    params.printableWidth = page.widthExact - 200;
    params.printableHeight = page.heightExact - 200;
    steps.report("ZB_StartPage", e.startPage(handle, &page, nullptr, &params));
    steps.report("ZB_SetColorParameter", e.setColorParameter(handle, colour));
    steps.report("ZB_SetAxis", e.setAxis(handle, 1, 0, 0, 1, 0, 0));
    static const uint8_t kBlue[3] = {0x20, 0x40, 0xC0};
    steps.report("ZB_SetDrawMode", e.setDrawMode(handle, 2));
    steps.report("ZB_SetSolidColor", e.setSolidColor(handle, 3, 4, kBlue));
    steps.report("ZB_DrawRectangle", e.drawRectangle(handle, 600, 600, 2400, 1800, 1));
    static const int16_t kZigzag[8] = {600, 2400, 1200, 3000, 1800, 2400, 2400, 3000};
    steps.report("ZB_SetLineWidth", e.setLineWidth(handle, 12));
    steps.report("ZB_DrawLine", e.drawLine(handle, 3, kZigzag));
    steps.report("ZB_ShowPage", e.showPage(handle));
    steps.report("ZB_EndPage", e.endPage(handle, nullptr));
    steps.report("ZB_SendJobTrailer", e.sendJobTrailer(handle, asJobData(trailer)));
    steps.report("ZB_EndJob", e.endJob(handle, 0, 0, 0));
}

// The simulated spooler's printer the job goes to; null when it cannot be made.
HANDLE openPrinter() {
    tavo_sim_RemoveAllPrinters();
    HANDLE printer = nullptr;
    if (!tavo_sim_AddPrinter(kPrinter, u"FILE:", u"Tavo") || !OpenPrinterW(kPrinter, &printer, nullptr)) {
        return nullptr;
    }
    DOC_INFO_1W doc{};
    if (StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)) == 0) {
        ClosePrinter(printer);
        return nullptr;
    }
    return printer;
}

void reportJobFile() {
    char path[1024];
    if (!tavo_sim_GetLastJob(kPrinter, nullptr, path, sizeof path)) {
        std::printf("tavoprint: no job file\n");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("tavoprint: job file %s: %zu bytes\n", path, bytes.size());
}

}  // namespace

int main() {
    HMODULE library = LoadLibraryA(kRenderingLibrary);
    if (library == nullptr) {
        std::printf("tavoprint: cannot load %s (error %u)\n", kRenderingLibrary, GetLastError());
        return 1;
    }
    std::printf("tavoprint: loaded %s\n", kRenderingLibrary);
    Exports e{};
    if (!bind(library, e)) {
        FreeLibrary(library);
        return 1;
    }

    int32_t displayList = 0;
    int32_t page = 0;
    int32_t result = e.getMemSize(0, 0, &displayList, &page);
    std::printf("tavoprint: ZB_GetMemSize -> %d (display list 0x%X, page 0x%X)\n", result, displayList, page);

    HANDLE printer = openPrinter();
    if (printer == nullptr) {
        std::printf("tavoprint: no printer in the simulated spooler (error %u)\n", GetLastError());
        FreeLibrary(library);
        return 1;
    }
    DriverBlocks blocks;
    if (!buildBlocks(blocks, uniqueTempPrefix(), static_cast<int64_t>(reinterpret_cast<intptr_t>(printer)), false)) {
        std::printf("tavoprint: no temporary-file prefix\n");
        ClosePrinter(printer);
        FreeLibrary(library);
        return 1;
    }
    std::printf("tavoprint: blocks: %u dpi, max page %u x %u pixels, output \"%s\", resources \"%s\"\n",
                blocks.init.outputResolutionX, blocks.init.maxPageWidth, blocks.init.maxPageHeight,
                blocks.output.libraryPath, blocks.resource.path);

    ZB_Handle* handle = e.initialize(&blocks.init, &blocks.output, &blocks.sink, blocks.colour.get(),
                                     blocks.debugRecord, &blocks.resource);
    if (handle == nullptr) {
        std::printf("tavoprint: ZB_Initialize failed\n");
        ClosePrinter(printer);
        FreeLibrary(library);
        return 1;
    }
    std::printf("tavoprint: ZB_Initialize -> handle\n");
    Steps steps;
    runJob(e, handle, blocks.colour.get(), steps);
    steps.report("ZB_Finalize", e.finalize(handle));
    EndDocPrinter(printer);
    ClosePrinter(printer);
    reportJobFile();
    FreeLibrary(library);
    std::printf("tavoprint: unloaded %s; %d step(s) failed\n", kRenderingLibrary, steps.failed);
    return steps.failed == 0 ? 0 : 1;
}
