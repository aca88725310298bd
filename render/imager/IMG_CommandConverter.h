// Command converters of the raster-operation replacements: a replay of a
// drawn step passes its commands through one, which may rewrite them (an
// image as a one-bit mask draw, a colour as a pattern mask, a black-and-white
// image recoloured, a clip command wrapped so the chain's mask stays in
// force). Counted references (1 at creation), chained head to tail; the last
// converter replays into the filter. Operations return 0 or -1.
#pragma once

#include <cstdint>

#include "render/imager/IMG_DrawingAttribute.h"

struct IMG_CommandSequence;

struct IMG_CommandConverter {
    int32_t (*finish)(IMG_CommandConverter* converter, IMG_CommandFilter* next);  // once after a replay
    int32_t (*destroy)(IMG_CommandConverter* converter);
    int32_t (*convert)(IMG_CommandConverter* converter, IMG_DrawingAttribute* state, IMG_Command* command,
                       IMG_CommandFilter* next, uint8_t move);
    IMG_Context* imager;
    IMG_CommandConverter* next;  // one reference held
    uint8_t references;
};

int32_t IMG_CommandConverter_Init(IMG_CommandConverter* converter, IMG_Context* imager);
int32_t IMG_CommandConverter_Release(IMG_CommandConverter* converter);
int32_t IMG_CommandConverter_SetNext(IMG_CommandConverter** holder, IMG_CommandConverter* converter);
// Makes converter the chain's last (a reference added; the caller releases its own).
int32_t IMG_CommandConverter_Append(IMG_CommandConverter* head, IMG_CommandConverter* converter);
int32_t IMG_CommandConverter_ReleaseNext(IMG_CommandConverter* converter);
// Attributes are applied to state first; then the converter's Convert.
int32_t IMG_CommandConverter_Feed(IMG_CommandConverter* converter, IMG_DrawingAttribute* state, IMG_Command* command,
                                  IMG_CommandFilter* next, uint8_t move);
int32_t IMG_CommandConverter_PassOn(IMG_CommandConverter* converter, IMG_DrawingAttribute* state,
                                    IMG_Command* command, IMG_CommandFilter* next, uint8_t move);
int32_t IMG_CommandConverter_FinishNext(IMG_CommandConverter* converter, IMG_CommandFilter* next);

// Images as one-bit masks: polarity 0 paints the black pixels, 1 the white;
// with colourFlag the mask is painted in that colour and the fill colour is restored.
IMG_CommandConverter* IMG_CommandConverterDiToDm_Create(IMG_Context* imager, int32_t polarity, uint8_t colourFlag,
                                                        int32_t colorSpace, const uint8_t colour[3], uint8_t maskFlag);
// Colours replaced by the chain's pattern as a mask pattern in that colour,
// sent before each drawing (fill, then stroke); the colour commands are
// swallowed. patternCommand (SetRasterPattern or SetMaskPattern) is retained.
IMG_CommandConverter* IMG_CommandConverterScToPm_Create(IMG_Context* imager, IMG_Command* patternCommand,
                                                        int32_t polarity);
// Black-and-white images redrawn as one-bit palette images: with whiteToColour
// 0 the black pixels take colour (three bytes, BGR) and the white stay white;
// with 1 the white take it and the black stay black. colorSpace is kept only.
IMG_CommandConverter* IMG_CommandConverterDiColor_Create(IMG_Context* imager, int32_t colorSpace,
                                                         const uint8_t colour[3], uint8_t whiteToColour);
// Keeps the mask of maskStep in force around the clip changes of the drawn step.
IMG_CommandConverter* IMG_CommandConverterIc_Create(IMG_Context* imager, IMG_CommandSequence* maskStep,
                                                    int32_t colourRole);
