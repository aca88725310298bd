// The blocks the graphics driver hands to the rendering library, filled with
// the driver's values: ZB_Initialize's six arguments, the per-page records
// and the job-data blocks of the header and trailer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/imager/ZB_Records.h"

// Which edge sink the job's sink specification selects.
enum class SinkKind {
    Kora,  // the page stream of the printer (formatter 9, SQ21 encoder)
    Pdf,   // debug output: a PDF document through the output
    Bmp,   // debug output: BMP files next to the temporary-file prefix
};

// Dots per inch of every page the printer gets, whatever the input resolution.
constexpr uint16_t kOutputResolution = 600;

// What the driver's settings and environment decide for one job.
struct JobSettings {
    uint16_t inputResolution = 600;  // units per inch of the document's coordinates
    bool mono = false;               // colour mode black and white: every page mono
    bool trapping = false;           // the trapping filter ahead of the codec
    SinkKind sink = SinkKind::Kora;
    std::string tempPrefix;          // unique per job; files are named prefix + name
    int64_t printerHandle = 0;       // handed to the output writer
    std::string outputLibrary;       // exports "SO_WriteSpool"; empty: outputFile
    std::string outputFile;          // used when outputLibrary is empty
    std::string resourceLibrary;     // exports "RES_GetBuffer" and "RES_GetNumber"
    uint32_t codecWord = 0;          // SQ21 configuration word; 0 means 64
};

// The six arguments of ZB_Initialize; the colour block is large, so it lives
// on the heap.
struct JobBlocks {
    ZB_InitBlock init{};
    ZB_OutputDescriptor output{};
    ZB_SinkSpecBlock sink{};
    std::unique_ptr<ZB_ColorBlock> colour = std::make_unique<ZB_ColorBlock>();
    uint8_t debugRecord[268]{};  // reserved argument: size, debug-file path, 0
    ZB_ResourceLibrary resource{};
};

// One sheet of paper in the driver's terms.
struct PaperSpec {
    uint8_t paperCode;        // the page stream's paper number
    uint32_t widthTenthsMm;   // paper width, 0.1 mm
    uint32_t heightTenthsMm;  // paper height, 0.1 mm
    uint32_t marginTenthsMm;  // unprintable margin on every side, 0.1 mm
};

// A4 with 5 mm margins; 9 is the spooler's paper number of A4.
constexpr PaperSpec kPaperA4 = {9, 2100, 2970, 50};

// tenthsMm x dpi / 254, plus 1 when the first decimal of the rest is 5 or more.
uint16_t DevicePixels(uint32_t tenthsMm, uint32_t dpi);

// Fills every block from the settings. False, with the reason in *error, when
// a path does not fit its 260-byte field (nothing is cut short).
bool JobBlocks_Build(const JobSettings& settings, JobBlocks* blocks, std::string* error);

// The colour block's output class for the next page: 4 before a mono page,
// 3 before a colour page.
void JobBlocks_SetPageClass(ZB_ColorBlock* colour, bool monoPage);

// The page record and page parameters of one page at the init block's output
// resolution.
void JobBlocks_BuildPage(const ZB_InitBlock& init, const PaperSpec& paper, bool monoPage, ZB_PageRecord* record,
                         ZB_PageParams* params);

// A ZB_JobData block carrying `text`: the head (total size, length), then the
// bytes.
std::vector<uint8_t> JobData_Make(const std::string& text);
