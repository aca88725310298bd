/*
 * Fills the records the rendering library takes from one job's settings, clearing each before its
 * values go in. JobBlocks_Build must succeed first, because JobBlocks_BuildPage takes its
 * resolution from the finished init block. From then on the code here alters only the colour
 * block, whose output class JobBlocks_SetPageClass switches before a page. Lengths come in as
 * tenths of a millimetre and leave as device dots, and text goes into fixed-size fields that
 * refuse what does not fit.
 */
#include "tools/tavoprint/JobBlocks.h"

#include <cstring>

namespace {

// The driver's limits: 12 inches wide, 900 mm tall, at the output resolution.
constexpr uint32_t kMaxWidthTenthsMm = 3048;
constexpr uint32_t kMaxHeightTenthsMm = 9000;

constexpr uint32_t kColourSpaceGrayMono = 1;
constexpr uint32_t kTrappingParameter = 5;
constexpr uint32_t kDefaultCodecWord = 64;

// Bits of the class flag words that the driver always sets (0x400, 0x800).
constexpr uint32_t kClassFlagsAlways = 0x400 | 0x800;

// Equality is refused too, so the last byte of the field stays 0 as terminator: a 260-byte field
// takes at most 259 characters. Clearing the whole field first removes leftovers of a longer
// earlier text. Empty text is accepted and leaves only zeros.
bool setText(char* field, size_t bytes, const std::string& text, const char* what, std::string* error) {
    if (text.size() >= bytes) {
        *error = std::string(what) + " is longer than " + std::to_string(bytes - 1) + " bytes";
        return false;
    }
    std::memset(field, 0, bytes);
    std::memcpy(field, text.data(), text.size());
    return true;
}

void buildInit(const JobSettings& s, ZB_InitBlock* b) {
    *b = ZB_InitBlock{};
    b->size = sizeof *b;
    b->outputResolutionX = b->outputResolutionY = kOutputResolution;
    b->inputResolutionX = b->inputResolutionY = s.inputResolution;
    b->imageResolutionX = b->imageResolutionY = kOutputResolution;
    // At 600 dots per inch the limits come to 7200 dots across and 21260 down, both within the 16
    // bits DevicePixels returns.
    b->maxPageWidth = DevicePixels(kMaxWidthTenthsMm, kOutputResolution);
    b->maxPageHeight = DevicePixels(kMaxHeightTenthsMm, kOutputResolution);
    b->orientationRule = 1;  // one-sided
}

// The block is first filled for the printer's page stream, and the switch then overrides what a
// debug sink needs different. A new sink kind therefore inherits the codec, the trapping filter
// and the tag setting unless its case resets them.
void buildSink(const JobSettings& s, ZB_SinkSpecBlock* b) {
    *b = ZB_SinkSpecBlock{};
    b->size = sizeof *b;
    b->colourSelect = 0;
    const uint32_t mono[4] = {0, 1, 1, 1};
    const uint32_t colour[4] = {3, 4, 1, 1};
    std::memcpy(b->monoClasses, mono, sizeof mono);
    std::memcpy(b->colourClasses, colour, sizeof colour);
    b->monoSet = {8, 0, {kColourSpaceGrayMono, 1, 0, 0}};
    b->colourSet = {8, 0x1000008, {3, 3, 0, 1}};
    b->formatterType = ES_EDGESINK_KORA;
    if (s.trapping) {
        b->filterTypes[0] = ES_FILTER_TRAPPING;
        b->filterParams[0] = kTrappingParameter;
    }
    b->encoderType = ES_ENCODER_SQ21;
    b->encoderParam = s.codecWord != 0 ? s.codecWord : kDefaultCodecWord;
    switch (s.sink) {
        case SinkKind::Kora:
            break;
        case SinkKind::Pdf:
            // The PDF output takes no codec of its own, no tag planes and a
            // gray of colour space 0 (it refuses 1).
            b->formatterType = ES_EDGESINK_PDF;
            b->encoderType = ES_ENCODER_NULL;
            b->encoderParam = 0;
            b->monoSet = {8, 0, {0, 1, 0, 0}};
            b->colourSet = {8, 0, {3, 3, 0, 1}};
            std::memset(b->filterTypes, 0, sizeof b->filterTypes);
            std::memset(b->filterParams, 0, sizeof b->filterParams);
            break;
        // Unlike the PDF case, this one keeps the mono and colour sets given above; only the
        // formatter, the codec and the filters change, so a trapping request has no effect here
        // either.
        case SinkKind::Bmp:
            b->formatterType = ES_EDGESINK_BMP;
            b->encoderType = ES_ENCODER_NULL;
            b->encoderParam = 0;
            std::memset(b->filterTypes, 0, sizeof b->filterTypes);
            std::memset(b->filterParams, 0, sizeof b->filterParams);
            break;
    }
}

// The driver's colour block with its settings at their defaults: no colour
// matching, no colour adjustment, the standard screens.
void buildColour(const JobSettings& s, ZB_ColorBlock* b) {
    std::memset(b, 0, sizeof *b);
    for (uint32_t& flags : b->classFlags) flags = kClassFlagsAlways;
    b->prepared = 1;
    // This is the class of the whole job, and JobBlocks_SetPageClass replaces it page by page. The
    // table selections below follow the job's mode alone and stay as they are when a page switches
    // class.
    b->outputClass = s.mono ? 4 : 3;
    if (s.mono) {
        b->tableSelect[0] = b->tableSelect[1] = 0x2121;
        b->tableSelect[2] = 0x2222;
    } else {
        b->tableSelect[0] = b->tableSelect[1] = 0x1717;
        b->tableSelect[2] = 0x1818;
    }
}

}  // namespace

uint16_t DevicePixels(uint32_t tenthsMm, uint32_t dpi) {
    // The product is taken in 64 bits so it cannot overflow, and one extra decimal is kept for the
    // rounding. A4 width: 2100 x 600 x 10 / 254 = 49606, plus 5, divided by 10, gives 4961. The
    // result must stay below 65536, or the cast drops its high bits.
    uint64_t tenTimes = uint64_t{tenthsMm} * dpi * 10 / 254;
    return static_cast<uint16_t>((tenTimes + 5) / 10);
}

// The steps stop at the first text that is missing or too long, so after false the blocks are
// partly filled and must not be handed on. The colour block must already be allocated, as a new
// JobBlocks has it.
bool JobBlocks_Build(const JobSettings& s, JobBlocks* b, std::string* error) {
    buildInit(s, &b->init);
    if (s.tempPrefix.empty()) {
        *error = "no temporary-file prefix";
        return false;
    }
    if (!setText(b->init.tempPrefix, sizeof b->init.tempPrefix, s.tempPrefix, "temporary-file prefix", error)) {
        return false;
    }

    b->output = ZB_OutputDescriptor{};
    b->output.size = sizeof b->output;
    b->output.handle = s.printerHandle;
    if (!setText(b->output.libraryPath, sizeof b->output.libraryPath, s.outputLibrary, "output library", error) ||
        !setText(b->output.filePath, sizeof b->output.filePath, s.outputFile, "output file", error)) {
        return false;
    }

    buildSink(s, &b->sink);
    buildColour(s, b->colour.get());

    // The debug-file record is read by nobody; the driver still passes it.
    std::memset(b->debugRecord, 0, sizeof b->debugRecord);
    const uint32_t debugSize = sizeof b->debugRecord;
    std::memcpy(b->debugRecord, &debugSize, sizeof debugSize);
    const char debugPath[] = "C:\\Windows\\System32\\Spool\\Drivers\\x64\\3\\MQDBG.tmp";
    // The first four bytes hold the record's size, 268; the path follows at offset 4 with its
    // terminator, 50 bytes in all.
    std::memcpy(b->debugRecord + 4, debugPath, sizeof debugPath);

    b->resource = ZB_ResourceLibrary{};
    b->resource.size = sizeof b->resource;
    return setText(b->resource.path, sizeof b->resource.path, s.resourceLibrary, "resource library", error);
}

void JobBlocks_SetPageClass(ZB_ColorBlock* colour, bool monoPage) { colour->outputClass = monoPage ? 4 : 3; }

void JobBlocks_BuildPage(const ZB_InitBlock& init, const PaperSpec& paper, bool monoPage, ZB_PageRecord* record,
                         ZB_PageParams* params) {
    const uint32_t dpiX = init.outputResolutionX;
    const uint32_t dpiY = init.outputResolutionY;
    *record = ZB_PageRecord{};
    record->size = sizeof *record;
    record->colourPage = monoPage ? 1 : 2;
    record->width = DevicePixels(paper.widthTenthsMm, dpiX);
    record->height = DevicePixels(paper.heightTenthsMm, dpiY);
    record->orientation = 1;
    // The exact sizes keep the fraction that the whole-dot fields lose: A4 is 4960.63 dots wide
    // here and 4961 in width.
    record->widthExact = static_cast<float>(paper.widthTenthsMm) * static_cast<float>(dpiX) / 254.0f;
    record->heightExact = static_cast<float>(paper.heightTenthsMm) * static_cast<float>(dpiY) / 254.0f;

    *params = ZB_PageParams{};
    params->size = sizeof *params;
    params->paperCode = paper.paperCode;
    params->leftMargin = static_cast<float>(paper.marginTenthsMm) * static_cast<float>(dpiX) / 254.0f;
    params->topMargin = static_cast<float>(paper.marginTenthsMm) * static_cast<float>(dpiY) / 254.0f;
    params->extraPageCode = 1;  // the first tray
    params->pageFlag = 0;       // not a blank sheet
    params->duplexSide = 0;     // one-sided
    // Both margins come off the exact size, so record must be filled before this. For A4 with 5 mm
    // margins: 4960.63 - 2 x 118.11 = 4724.41 dots.
    params->printableWidth = record->widthExact - 2 * params->leftMargin;
    params->printableHeight = record->heightExact - 2 * params->topMargin;
}

std::vector<uint8_t> JobData_Make(const std::string& text) {
    // The first field counts the head as well, the second only the text. No terminator is added,
    // so a reader has to go by the length.
    std::vector<uint8_t> bytes(sizeof(ZB_JobData) + text.size());
    const ZB_JobData head = {static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(text.size())};
    std::memcpy(bytes.data(), &head, sizeof head);
    if (!text.empty()) std::memcpy(bytes.data() + sizeof head, text.data(), text.size());
    return bytes;
}
