// A solid colour turned into the chain's pattern, as a mask pattern in that colour.
#include <cstring>

#include "render/imager/IMG_CommandConverter.h"
#include "render/imager/IMG_CommandKind.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_RopDataConversionLib.h"

namespace {

constexpr const char* kUnit =
    "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_CommandConverterScToPm";

// Convert calls emitPattern through the pointer, so the way a pattern is produced can be changed
// without touching the rule for when one is sent.
struct ScToPm {
    IMG_CommandConverter base;
    int32_t (*emitPattern)(ScToPm* converter, IMG_DrawingAttribute* state, int32_t kind, IMG_CommandFilter* next);
    IMG_Command* pattern;  // one reference held
    int32_t polarity;
};

int32_t Destroy(IMG_CommandConverter* c) {
    IMG_CommandConverter_ReleaseNext(c);
    // Gives back the reference taken in Create; it must happen before the free, because the
    // pointer is stored in the block.
    IMG_Command_Release(reinterpret_cast<ScToPm*>(c)->pattern);
    IMG_Memory_Free(c->imager->memory, c);
    return 0;
}

// In space 1 only the first byte counts and 255 is black; in other spaces black means three zero
// bytes. So {255, 0, 0} is black in space 1 but not elsewhere.
bool IsBlack(int32_t space, const uint8_t colour[3]) {
    return space == 1 ? colour[0] == 255 : colour[0] == 0 && colour[1] == 0 && colour[2] == 0;
}

// Builds a one-bit pattern whose shape comes from the held pattern and whose foreground comes from
// the state's colour for kind, 0 for fill and 1 for stroke. Both branches must leave bits as a
// buffer owned here, with black telling whether the polarity has to be flipped.
int32_t EmitPattern(ScToPm* c, IMG_DrawingAttribute* state, int32_t kind, IMG_CommandFilter* next) {
    IMG_Context* imager = c->base.imager;
    IMG_Command* colourCommand = nullptr;
    if (IMG_DrawingAttribute_GetColorCommand(state, kind, &colourCommand) != 0 || colourCommand == nullptr) return -1;
    const IMG_SolidColorView* solid = IMG_Command_SolidColor(colourCommand);
    uint8_t* bits = nullptr;
    uint32_t length = 0;
    uint8_t black = 0;
    IMG_MaskPatternRecord r{};
    const uint8_t* data = nullptr;
    if (const IMG_RasterPatternRecord* raster = IMG_Command_RasterPattern(c->pattern, &data)) {
        const IMG_RopPixelMap map{imager,
                                  static_cast<uint32_t>(raster->colorSpace),
                                  static_cast<uint32_t>(raster->order),
                                  raster->depth,
                                  raster->width,
                                  raster->height,
                                  data,
                                  0,
                                  0,
                                  0,
                                  nullptr};
        IMG_RopMask mask{};
        if (IMG_RopData_ToMask(&map, &mask) != 0) return -1;
        bits = mask.bits;
        length = mask.length;
        // An inverted mask has set bits for black, so the flag can serve directly as black.
        black = mask.inverted;
        r.startX = raster->startX;
        r.startY = raster->startY;
        r.width = raster->width;
        r.height = raster->height;
    } else if (const IMG_MaskPatternRecord* held = IMG_Command_MaskPattern(c->pattern)) {
        length = held->dataSize;
        bits = static_cast<uint8_t*>(IMG_Memory_Alloc(imager->memory, length));
        if (bits == nullptr) {
            IMG_Log(imager, "Cannot allocate buffer %d bytes file = %s line = %d\n", static_cast<int>(length), kUnit,
                    209);
            return -1;
        }
        // The held pattern keeps its own bits for later drawings, while the command made below
        // takes over the buffer it is given; sharing one buffer would free it twice.
        std::memcpy(bits, reinterpret_cast<const img_command::MaskPatternCommand*>(c->pattern)->bits, length);
        // Picks the colour to test by the held polarity: the foreground for 1, the background for
        // any other value.
        black = held->polarity != 1 ? IsBlack(held->backgroundSpace, held->background)
                                    : IsBlack(held->foregroundSpace, held->foreground);
        r.startX = held->startX;
        r.startY = held->startY;
        r.width = held->width;
        r.height = held->height;
    } else {
        return -1;
    }
    r.dataSize = length;
    r.ownsData = 1;
    // If the state's colour is not a solid one, the foreground keeps the zeros from the record's
    // initialisation.
    if (solid != nullptr) {
        r.foregroundSpace = solid->colorSpace;
        std::memcpy(r.foreground, solid->colour, 3);
    }
    // The background bytes stay zero, which in space 1 is not black by the rule in IsBlack.
    r.backgroundSpace = 1;
    r.transparency = 0;
    // With black 0 the converter's polarity is used unchanged; otherwise 1 becomes 0 and anything
    // else becomes 1.
    r.polarity = black == 0 ? c->polarity : (c->polarity == 1 ? 0 : 1);
    r.patternId = 0;
    IMG_Command* made = IMG_Command_SetMaskPattern_Create(imager, kind, &r, bits, 1);
    // Creation failed, so the bits still belong to this method.
    if (made == nullptr) {
        IMG_Memory_Free(imager->memory, bits);
        return -1;
    }
    const int32_t result = made->replay(made, next, 1);
    return IMG_Command_Release(made) == 0 ? result : -1;
}

// The colour base: colours dropped (the state has them), a pattern before each drawing.
int32_t Convert(IMG_CommandConverter* base, IMG_DrawingAttribute* state, IMG_Command* command,
                IMG_CommandFilter* next, uint8_t move) {
    auto* c = reinterpret_cast<ScToPm*>(base);
    // Nothing reaches next here. The colour is looked up when something is drawn, so several
    // colour changes in a row produce no output of their own.
    if (command->commandClass == IMG_CLASS_COLOR) return 0;
    if (command->commandClass == IMG_CLASS_DRAWING || command->commandClass == IMG_CLASS_IMAGE) {
        int32_t mode = 0;
        if (IMG_DrawingAttribute_GetDrawMode(state, &mode) != 0) return -1;
        // Mode 0 sends the fill pattern, mode 1 the stroke pattern, and mode 2 both, fill first.
        // They must precede the drawing, which is passed on only after they have succeeded.
        if ((mode == 0 || mode == 2) && c->emitPattern(c, state, 0, next) != 0) return -1;
        if ((mode == 1 || mode == 2) && c->emitPattern(c, state, 1, next) != 0) return -1;
    }
    return IMG_CommandConverter_PassOn(base, state, command, next, move) == 0 ? 0 : -1;
}

}  // namespace

IMG_CommandConverter* IMG_CommandConverterScToPm_Create(IMG_Context* imager, IMG_Command* patternCommand,
                                                        int32_t polarity) {
    auto* c = static_cast<ScToPm*>(IMG_Memory_Alloc(imager->memory, sizeof(ScToPm)));
    if (c == nullptr) {
        IMG_Log(imager, "Cannot allocate object %s file = %s line = %d\n", "IMG_CommandConverterScToPm", kUnit, 74);
        return nullptr;
    }
    std::memset(c, 0, sizeof *c);
    IMG_CommandConverter_Init(&c->base, imager);
    c->base.destroy = Destroy;
    c->base.convert = Convert;
    c->emitPattern = EmitPattern;
    // Takes a reference, so the caller may release its own; Destroy drops this one.
    IMG_Command_Retain(&c->pattern, patternCommand);
    c->polarity = polarity;
    return &c->base;
}
