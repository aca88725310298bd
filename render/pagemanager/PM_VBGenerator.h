// The page-buffer generator (generator type 1): paints every primitive at
// once into a white page buffer of 3-byte pixels (bytes c0, c1, c2 of the
// colour word), with its own image store; no display list, no fallback, no
// renderer pass. Rows and columns of every primitive follow the display-list
// generator's rules. Operations answer 0, or "ERR" and 1.
#pragma once

#include <cstdint>

#include "render/pagemanager/PM_Generator.h"

// Bytes of the page buffer of the current page (width x 3 a row), or null.
uint8_t* PM_VBGenerator_PageBuffer(PM_Generator* generator);

PM_Generator* PM_VBGenerator_Create(IMG_MemoryContext* memory, PM_Renderer* renderer, int32_t width, int32_t height);
int32_t PM_VBGenerator_Destroy(PM_Generator* generator);
int32_t PM_VBGenerator_StartPage(PM_Generator* generator, int32_t width, int32_t height, int32_t colour);
int32_t PM_VBGenerator_FinishPage(PM_Generator* generator, PM_DLPage** outPage);
int32_t PM_VBGenerator_EndPage(PM_Generator* generator);
int32_t PM_VBGenerator_BeginObject(PM_Generator* generator, int32_t tag, uint32_t colour, PM_Pattern* pattern,
                                   int32_t ropWord);
int32_t PM_VBGenerator_EndObject(PM_Generator* generator);
int32_t PM_VBGenerator_FillBox(PM_Generator* generator, const PM_Rect* rect);
int32_t PM_VBGenerator_FillRectangle(PM_Generator* generator, const PM_Rect* rect);
int32_t PM_VBGenerator_FillPixelRect(PM_Generator* generator, const PM_ClipRect* rect);
int32_t PM_VBGenerator_FillTrapezoid(PM_Generator* generator, const PM_Trapezoid* trapezoid);
int32_t PM_VBGenerator_FillRun(PM_Generator* generator, const PM_Run* run);
int32_t PM_VBGenerator_FillColumnRun(PM_Generator* generator, const PM_Run* run);
int32_t PM_VBGenerator_DrawLine(PM_Generator* generator, const PM_Line* line);
int32_t PM_VBGenerator_DrawMask(PM_Generator* generator, const PM_Mask* mask);
int32_t PM_VBGenerator_DrawBitmap(PM_Generator* generator, const PM_Bitmap* bitmap);
int32_t PM_VBGenerator_DrawSpanSet(PM_Generator* generator, const PM_SpanSet* spanSet);
int32_t PM_VBGenerator_BeginImage(PM_Generator* generator, PM_Image* image);
int32_t PM_VBGenerator_DrawImageRuns(PM_Generator* generator, const PM_Run* runs, int32_t count);
int32_t PM_VBGenerator_StartImageRuns(PM_Generator* generator);
int32_t PM_VBGenerator_AddImageRun(PM_Generator* generator, const PM_Run* run);
int32_t PM_VBGenerator_EndImageRuns(PM_Generator* generator);
int32_t PM_VBGenerator_BeginByteImage(PM_Generator* generator, PM_ByteImage* image);
int32_t PM_VBGenerator_DrawByteImageRuns(PM_Generator* generator, const PM_Run* runs, int32_t count);
int32_t PM_VBGenerator_StartByteImageRuns(PM_Generator* generator);
int32_t PM_VBGenerator_AddByteImageRun(PM_Generator* generator, const PM_Run* run);
int32_t PM_VBGenerator_EndByteImageRuns(PM_Generator* generator);
