// The generator handle and the dispatch of every generator operation by the
// handle's type: 0 the display-list generator, 1 the page-buffer generator.
// A null handle or another type gives 1
// (create: null) without a message. Arguments pass on unchanged.
#pragma once

#include <cstdint>

struct IMG_MemoryContext;
struct ES_Distributor;
struct PM_Renderer;
struct PM_DLPage;
struct PM_Pattern;
struct PM_Rect;
struct PM_ClipRect;
struct PM_Trapezoid;
struct PM_Run;
struct PM_Line;
struct PM_Mask;
struct PM_Bitmap;
struct PM_SpanSet;
struct PM_Image;
struct PM_ByteImage;

constexpr uint32_t PM_GENERATOR_DISPLAY_LIST = 0;
constexpr uint32_t PM_GENERATOR_PAGE_BUFFER = 1;

struct PM_Generator {
    uint32_t type;  // 0 display list, 1 page buffer
    void* state;    // the generator's state record
};

PM_Generator* PM_Generator_Create(IMG_MemoryContext* memory, PM_Renderer* renderer, ES_Distributor* edgeSinkSet,
                                  int32_t width, int32_t height, int32_t type);
int32_t PM_Generator_Destroy(PM_Generator* generator);
int32_t PM_Generator_StartPage(PM_Generator* generator, int32_t width, int32_t height, int32_t colour, int64_t extra);
int32_t PM_Generator_FinishPage(PM_Generator* generator, PM_DLPage** outPage);
int32_t PM_Generator_EndPage(PM_Generator* generator);
int32_t PM_Generator_BeginObject(PM_Generator* generator, int32_t tag, uint32_t colour, PM_Pattern* pattern,
                                 int32_t ropWord);
int32_t PM_Generator_EndObject(PM_Generator* generator);
int32_t PM_Generator_FillBox(PM_Generator* generator, const PM_Rect* rect);        // floor rule
int32_t PM_Generator_FillRectangle(PM_Generator* generator, const PM_Rect* rect);  // pixel-centre rule
int32_t PM_Generator_FillPixelRect(PM_Generator* generator, const PM_ClipRect* rect);
int32_t PM_Generator_FillTrapezoid(PM_Generator* generator, const PM_Trapezoid* trapezoid);
int32_t PM_Generator_FillRun(PM_Generator* generator, const PM_Run* run);
// run read as {x, y0, y1}: one column, rows y0..y1.
int32_t PM_Generator_FillColumnRun(PM_Generator* generator, const PM_Run* run);
int32_t PM_Generator_DrawLine(PM_Generator* generator, const PM_Line* line);
int32_t PM_Generator_DrawMask(PM_Generator* generator, const PM_Mask* mask);
int32_t PM_Generator_DrawBitmap(PM_Generator* generator, const PM_Bitmap* bitmap);
int32_t PM_Generator_DrawSpanSet(PM_Generator* generator, const PM_SpanSet* spanSet);
// Registers the image and fills its outputs; the heap stays locked until the
// image's runs start.
int32_t PM_Generator_BeginImage(PM_Generator* generator, PM_Image* image);
// Unlocks the heap, draws the current image over the runs and forgets it.
int32_t PM_Generator_DrawImageRuns(PM_Generator* generator, const PM_Run* runs, int32_t count);
int32_t PM_Generator_StartImageRuns(PM_Generator* generator);
int32_t PM_Generator_AddImageRun(PM_Generator* generator, const PM_Run* run);
int32_t PM_Generator_EndImageRuns(PM_Generator* generator);
// The display-list generator answers these with "ERR:%s,%d\n" and 1; only
// the page-buffer generator paints byte images.
int32_t PM_Generator_BeginByteImage(PM_Generator* generator, PM_ByteImage* image);
int32_t PM_Generator_DrawByteImageRuns(PM_Generator* generator, const PM_Run* runs, int32_t count);
int32_t PM_Generator_StartByteImageRuns(PM_Generator* generator);
int32_t PM_Generator_AddByteImageRun(PM_Generator* generator, const PM_Run* run);
int32_t PM_Generator_EndByteImageRuns(PM_Generator* generator);
