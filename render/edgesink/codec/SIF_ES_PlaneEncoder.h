// What the one-bit plug-in encoders (JBIG, Tessan) share: the streams they
// write to, the mono and colour sets they were made with, and the set the
// open page chose. Each encoder's record begins with this part.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"
#include "render/edgesink/ES_StageReq.h"

struct ES_LinePool;

struct ES_PlaneEncoderBase {
    ES_EncoderOps ops;             // the encoder's SetOps
    const ES_StageReq* req;        // the plug-in codecs' record
    ES_LinePool* pool;             // reference held, released by Destroy
    ES_Stream* stream;             // output stream (the formatter's)
    ES_Stream* second;             // second stream, null none
    DCM_WorkMemory* memory;        // owner of this record
    uint32_t parameter;            // not consulted
    int32_t form;                  // input form, 2
    uint32_t monoBits;             // mono set
    uint32_t monoTagWord;
    ES_ImageFormat monoFormat;
    uint32_t colourBits;           // colour set
    uint32_t colourTagWord;
    ES_ImageFormat colourFormat;
    int32_t pageMode;              // mono flag, SIF_PLANE_NO_PAGE while no page is open
    uint32_t bits;                 // chosen set's bits word
    uint32_t tagWord;              // chosen set's tag word
    const ES_ImageFormat* chosen;  // chosen set's format, null while no page is open
    ES_ImageFormat format;         // input format of the current image
    int32_t width;                 // pixels
    int32_t height;                // lines
};

constexpr int32_t SIF_PLANE_NO_PAGE = -999;

// Fills the shared part of a zeroed record made for `encoderType`.
void SIF_ES_PlaneEncoder_Init(ES_PlaneEncoderBase* b, int32_t encoderType, uint32_t parameter, int32_t form,
                              uint32_t monoBits, uint32_t monoTagWord, const ES_ImageFormat* monoFormat,
                              uint32_t colourBits, uint32_t colourTagWord, const ES_ImageFormat* colourFormat,
                              ES_LinePool* pool, ES_Stream* stream, ES_Stream* second, DCM_WorkMemory* memory);
// The page's set chosen by its mono flag; 0.
int32_t SIF_ES_PlaneEncoder_StartPage(ES_Encoder* e, int32_t monoFlag, DCM_Controller*);
// No page open any more; 0.
int32_t SIF_ES_PlaneEncoder_EndPage(ES_Encoder* e, void*);
