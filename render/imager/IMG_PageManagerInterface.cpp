// Page-manager interface: packing, origin, drop and clamp, result mapping.
#include "render/imager/IMG_PageManagerInterface.h"

#include <cstring>
#include <initializer_list>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_PrimitiveClip.h"
#include "render/pagemanager/PM_Recorder.h"
#include "render/renderer/RND_Font.h"

namespace {

constexpr const char* kUnit = "IMG_PageManagerInterface";
// Equals IMG_PMIF_RopWord(0, 13), since ROP2 codes are packed as code - 1. If that packing
// changes, this constant has to change with it.
constexpr int32_t kDefaultRop = 12;  // ROP2 13, copy

// Decides the route of nearly every slot: a non-null result means the real page manager or text
// engine is called, null means the call goes to record(). It is read again on each call, so
// routing follows the context's current pageManager, not its value at creation.
PM_PageManager* pageManager(IMG_PMIF i) { return i->context != nullptr ? i->context->pageManager : nullptr; }

// Goes through two levels, the context's text holder and then the engine it owns, and gives null
// when the context or the holder is missing. Page start and end test for that null and skip the
// text step.
RND_Font* engine(IMG_PMIF i) {
    if (i->context == nullptr || i->context->textRenderer == nullptr) return nullptr;
    return i->context->textRenderer->engine;
}

// 0 stays 0, anything else is a failure of the imager.
int32_t mapped(int32_t result) { return result == 0 ? 0 : -1; }

// The call as the recorder keeps it (no page manager set).
int32_t record(IMG_PMIF i, const char* op, std::initializer_list<int64_t> ints,
               std::initializer_list<double> doubles = {}, const void* pointer = nullptr) {
    // The arrays behind the initializer lists last only until the caller's full expression ends,
    // so the recorder has to copy the numbers during this call. The pointer is passed on as a bare
    // address.
    return mapped(PM_Recorder_Add(i->recorder, op, ints.begin(), static_cast<int32_t>(ints.size()),
                                  doubles.begin(), static_cast<int32_t>(doubles.size()), pointer));
}

// Puts the drawing state back to its page-start values: solid black, copy, no outer clip, no
// offset. It writes through i->pattern, so the pattern record must exist first. Zeroing the
// pattern id matters: ids handed in are never 0, so the first pattern of a page is always copied
// in full, even if it was the last one used on the page before.
void reset(IMG_PMIF i, int32_t width, int32_t height) {
    i->pageWidth = width;
    i->pageHeight = height;
    i->solidColor = 0;
    i->pattern->id = 0;
    i->solid = 1;
    i->ropWord = kDefaultRop;
    i->clipOuter = 0;
    i->originX = 0;
    i->originY = 0;
}

// Colour and pattern of the next object.
void paint(IMG_PMIF i, uint32_t* colour, PM_Pattern** pattern) {
    *colour = i->solid ? i->solidColor : 0;
    *pattern = i->solid ? nullptr : i->pattern;
}

// Frees the pattern record before the interface that points to it. The memory context is fetched
// first through i->context, so the context must still be alive here. The recorder is not freed, as
// the interface only borrows it.
int32_t pmifDestroy(IMG_PMIF i) {
    IMG_MemoryContext* memory = i->context->memory;
    IMG_Memory_Free(memory, i->pattern);
    IMG_Memory_Free(memory, i);
    return 0;
}

// Resets the state before anything can fail, then starts the page and after it the text engine's
// page. Any non-zero colour becomes flag 1. The last parameter is ignored.
int32_t pmifStartPage(IMG_PMIF i, int32_t width, int32_t height, int32_t colour, int64_t extra, int32_t) {
    reset(i, width, height);
    const int32_t flag = colour != 0 ? 1 : 0;
    PM_PageManager* pm = pageManager(i);
    int32_t r = pm ? mapped(PM_StartPage(pm, width, height, flag, extra))
                   : record(i, "StartPage", {width, height, flag, extra});
    if (r != 0) return -1;
    // The text engine's page record takes the height first, the reverse of PM_StartPage; the
    // recorded call keeps that same order.
    const RND_FontPageRecord page = {height, width};
    if (!pm) return record(i, "Font_StartPage", {height, width});
    // A job without a text engine has no text state to start; its text calls fail instead.
    return engine(i) ? mapped(RND_Font_StartPage(engine(i), &page)) : 0;
}

// Closes in the reverse order of the start: text first, then the page. If the text engine fails,
// the page manager's page is not ended and -1 is returned.
int32_t pmifEndPage(IMG_PMIF i) {
    PM_PageManager* pm = pageManager(i);
    int32_t r = !pm ? record(i, "Font_EndPage", {}) : engine(i) ? mapped(RND_Font_EndPage(engine(i))) : 0;
    if (r != 0) return -1;
    return pm ? mapped(PM_EndPage(pm)) : record(i, "EndPage", {});
}

// Works in two steps: finishing yields the display-list page, which is then rendered with the
// context's renderer and edge sinks. A failed finish stops before rendering. The recorder gets
// both steps, but of the arguments it keeps only renderParameter.
int32_t pmifRenderPage(IMG_PMIF i, void* renderParameter, CST_ColorObject* colourParameter, void* location) {
    PM_PageManager* pm = pageManager(i);
    if (pm == nullptr) {
        if (record(i, "FinishPage", {}) != 0) return -1;
        return record(i, "RenderPage", {}, {}, renderParameter);
    }
    PM_DLPage* page = nullptr;
    if (PM_FinishPage(pm, &page) != 0) return -1;
    return mapped(PM_RenderPage(i->context->renderer, i->context->edgeSinkSet, page, renderParameter,
                                colourParameter, location));
}

// Only stores the offset; the page manager is not told. Primitives already sent stay where they
// are, and later ones pick it up in their own slots.
int32_t pmifSetOrigin(IMG_PMIF i, int32_t x, int32_t y) {
    i->originX = x;
    i->originY = y;
    return 0;
}

// Takes effect at the next beginObject or beginTextObject. The pattern record and its id are left
// alone, so going back to the same pattern afterwards needs no new copy.
int32_t pmifSetSolidColor(IMG_PMIF i, uint8_t r, uint8_t g, uint8_t b) {
    i->solidColor = IMG_PMIF_ColorWord(r, g, b);
    i->solid = 1;
    return 0;
}

// Stores the pattern for the next object. Only the data pointer is taken, not the bytes, so the
// brush's device pattern must stay valid while this record is in use. With an equal id every other
// field of the incoming record is ignored, so changed content must come with a new id.
int32_t pmifSetPattern(IMG_PMIF i, const IMG_PatternRecord* record) {
    // Brushes give every new pattern a new id, so an equal id is the same pattern.
    if (record->id != i->pattern->id) {
        PM_Pattern* p = i->pattern;
        p->originX = record->originX;
        p->originY = record->originY;
        p->width = record->width;
        p->height = record->height;
        p->data = record->data;
        // Raster patterns are kind 2 whatever their flag. Hatch and mask patterns share kinds 0
        // and 1, chosen by the flag: type 1 with flag 3 gives 1, type 0 with flag 0 gives 0.
        p->kind = record->type == 2 ? 2 : (record->flag != 0 ? 1 : 0);
        p->colour0 = IMG_PMIF_ColorWord(record->colour0[0], record->colour0[1], record->colour0[2]);
        p->colour1 = IMG_PMIF_ColorWord(record->colour1[0], record->colour1[1], record->colour1[2]);
        p->id = record->id;
    }
    i->solid = 0;
    return 0;
}

int32_t pmifSetRop(IMG_PMIF i, int32_t kind, int32_t code) {
    i->ropWord = IMG_PMIF_RopWord(kind, code);
    return 0;
}

// Hands over the colour or pattern and raster operation collected by the setters, so those must be
// called before the object begins. With a pattern the colour word is 0; with a solid colour the
// pattern is null.
int32_t pmifBeginObject(IMG_PMIF i, int32_t tagKind) {
    uint32_t colour;
    PM_Pattern* pattern;
    paint(i, &colour, &pattern);
    const int32_t tag = IMG_PMIF_TagKind(tagKind);
    PM_PageManager* pm = pageManager(i);
    return pm ? mapped(PM_BeginObject(pm, tag, colour, pattern, i->ropWord))
              : record(i, "BeginObject", {tag, colour, i->ropWord}, {}, pattern);
}

int32_t pmifEndObject(IMG_PMIF i) {
    PM_PageManager* pm = pageManager(i);
    return pm ? mapped(PM_EndObject(pm)) : record(i, "EndObject", {});
}

int32_t pmifInitClip(IMG_PMIF i) {
    PM_PageManager* pm = pageManager(i);
    return pm ? mapped(PM_InitClip(pm)) : record(i, "InitClip", {});
}

int32_t pmifOffsetClip(IMG_PMIF i, float dx, float dy) {
    const int32_t x = static_cast<int32_t>(dx);  // toward zero
    const int32_t y = static_cast<int32_t>(dy);
    PM_PageManager* pm = pageManager(i);
    return pm ? mapped(PM_OffsetClip(pm, x, y)) : record(i, "OffsetClip", {x, y});
}

// The outer flag is kept here and not passed to PM_StartClip; until endClip it selects the outer
// variants for spans and columns. A mode outside 1 to 5 returns -1 without reaching the page
// manager.
int32_t pmifStartClip(IMG_PMIF i, int32_t mode, uint8_t outer) {
    i->clipOuter = outer;
    const int32_t pmMode = IMG_PMIF_ClipMode(mode);
    if (pmMode < 0) return -1;
    PM_PageManager* pm = pageManager(i);
    return pm ? mapped(PM_StartClip(pm, pmMode)) : record(i, "StartClip", {pmMode});
}

int32_t pmifEndClip(IMG_PMIF i) {
    // Cleared before the call, so later spans and columns use the normal entries even if ending
    // the clip fails.
    i->clipOuter = 0;
    PM_PageManager* pm = pageManager(i);
    return pm ? mapped(PM_EndClip(pm)) : record(i, "EndClip", {});
}

int32_t pmifSaveClip(IMG_PMIF i) {
    PM_PageManager* pm = pageManager(i);
    return pm ? mapped(PM_SaveClip(pm)) : record(i, "SaveClip", {});
}

int32_t pmifRestoreClip(IMG_PMIF i) {
    PM_PageManager* pm = pageManager(i);
    return pm ? mapped(PM_RestoreClip(pm)) : record(i, "RestoreClip", {});
}

// Moves the caller's span by the origin even when it is then dropped, so the same record must not
// be sent twice. For example, with originX 2 and a page 100 wide, a span starting at 99 now starts
// at 101 and is dropped with result 0.
int32_t pmifFillSpan(IMG_PMIF i, IMG_Span* span) {
    span->row += i->originY;
    span->x0 += static_cast<float>(i->originX);
    span->x1 += static_cast<float>(i->originX);
    if (span->row < 0 || span->row > i->pageHeight || span->x0 > i->pageWidth || span->x1 < 0) return 0;
    const PM_Span s = {span->row, span->x0, span->x1};
    PM_PageManager* pm = pageManager(i);
    // The page manager's busiest entries go straight to its clip manager,
    // whose shortcut under a rectangle clip is taken here without a call.
    if (pm != nullptr) {
        // Outer spans skip the rectangle shortcut below and go to their own clip entry.
        if (i->clipOuter) return mapped(PM_ClipManager_FillSpanOuter(pm->clip, &s));
        int32_t result = 0;
        // True means the span has been dealt with and result holds the outcome; false leaves it to
        // the general routine on the next line.
        if (pm->clip != nullptr && PM_ClipManager_SpanInRect(pm->clip, s.y, s.x0, s.x1, &result))
            return mapped(result);
        return mapped(PM_ClipManager_FillSpanGeneral(pm->clip, &s));
    }
    return record(i, i->clipOuter ? "FillSpanOuter" : "FillSpan", {s.y}, {s.x0, s.x1});
}

// Unlike spans, columns get no origin offset and the caller's record is not changed; they are
// tested against the page as they come.
int32_t pmifFillColumn(IMG_PMIF i, IMG_Column* column) {
    if (column->y0 > i->pageHeight || column->y1 < 0 || column->column > i->pageWidth || column->column < 0)
        return 0;
    // PM_Span is used sideways here: its row field carries the column, and x0 and x1 carry the
    // vertical extent. That is why x0 and x1 are cut to 0 and pageHeight: on a page 100 high, -5
    // to 120 becomes 0 to 100.
    PM_Span s = {column->column, column->y0, column->y1};
    if (s.x0 < 0) s.x0 = 0;
    if (s.x1 > i->pageHeight) s.x1 = i->pageHeight;
    PM_PageManager* pm = pageManager(i);
    if (pm != nullptr) return mapped(i->clipOuter ? PM_FillColumnOuter(pm, &s) : PM_FillColumn(pm, &s));
    return record(i, i->clipOuter ? "FillColumnOuter" : "FillColumn", {s.y}, {s.x0, s.x1});
}

// addX and addY choose per axis whether the origin is added, and the addition changes the caller's
// record.
int32_t pmifFillRectangle(IMG_PMIF i, IMG_Rect* rect, uint8_t addX, uint8_t addY) {
    if (addX) {
        rect->x0 += static_cast<float>(i->originX);
        rect->x1 += static_cast<float>(i->originX);
    }
    if (addY) {
        rect->firstRow += i->originY;
        rect->lastRow += i->originY;
    }
    if (rect->firstRow > i->pageHeight || rect->lastRow < 0 || rect->x0 > i->pageWidth || rect->x1 < 0) return 0;
    // Only the rows are cut to the page, in a local copy; x0 and x1 go on uncut. With height 100,
    // rows -3 to 120 become 0 to 100.
    PM_Rect r = {rect->firstRow < 0 ? 0 : rect->firstRow, rect->lastRow > i->pageHeight ? i->pageHeight : rect->lastRow,
                 rect->x0, rect->x1};
    PM_PageManager* pm = pageManager(i);
    return pm ? mapped(PM_FillRectangle(pm, &r)) : record(i, "FillRectangle", {r.y0, r.y1}, {r.x0, r.x1});
}

// Moves the caller's record by the origin, cuts a copy to the page rows and offers it to the
// rectangle shortcut before the general clip routine. Only rows are tested for dropping: the edges
// slope, so a trapezoid whose first row lies beside the page may still enter it further down.
int32_t pmifFillTrapezoid(IMG_PMIF i, IMG_Trapezoid* t) {
    t->firstRow += i->originY;
    t->lastRow += i->originY;
    t->xLeft += static_cast<float>(i->originX);
    t->xRight += static_cast<float>(i->originX);
    if (t->firstRow > i->pageHeight || t->lastRow < 0) return 0;
    PM_Trapezoid p = {t->firstRow, t->lastRow, t->xLeft, t->xRight, t->dxLeft, t->dxRight};
    if (t->firstRow < 0) {
        // Along the slopes to row 0: product in single, difference in double precision.
        const float rows = static_cast<float>(t->firstRow);
        // Edges are given on the first row, so cutting rows off the top has to move them too. With
        // firstRow -4, xLeft 10 and dxLeft 0.5 the product is -2 and x0 becomes 12, the edge's
        // place on row 0.
        p.x0 = static_cast<double>(t->xLeft) - static_cast<double>(rows * t->dxLeft);
        p.x1 = static_cast<double>(t->xRight) - static_cast<double>(rows * t->dxRight);
        p.y0 = 0;
    }
    // Cutting at the bottom needs no change to the edges, since they are measured from the first
    // row.
    if (p.y1 > i->pageHeight) p.y1 = i->pageHeight;
    PM_PageManager* pm = pageManager(i);
    if (pm == nullptr) return record(i, "FillTrapezoid", {p.y0, p.y1}, {p.x0, p.x1, p.dx0, p.dx1});
    int32_t result = 0;
    if (pm->clip != nullptr && PM_ClipManager_TrapezoidInRect(pm->clip, &p, &result)) return mapped(result);
    return mapped(PM_ClipManager_FillTrapezoidGeneral(pm->clip, &p));
}

int32_t pmifDrawLine(IMG_PMIF i, const IMG_Line* line) {
    // Both ends are exchanged together when needed, so the page manager gets y0 <= y1. With the
    // 0.5 added to each coordinate, (3, 8) to (1, 2) is sent as (1.5, 2.5) to (3.5, 8.5). The
    // origin offset is not added.
    const bool swap = line->y1 < line->y0;
    PM_Line l = {static_cast<double>(swap ? line->x1 : line->x0) + 0.5, static_cast<double>(swap ? line->y1 : line->y0) + 0.5,
                 static_cast<double>(swap ? line->x0 : line->x1) + 0.5, static_cast<double>(swap ? line->y0 : line->y1) + 0.5};
    PM_PageManager* pm = pageManager(i);
    return pm ? mapped(PM_DrawLine(pm, &l)) : record(i, "DrawLine", {}, {l.x0, l.y0, l.x1, l.y1});
}

int32_t pmifDrawMask(IMG_PMIF i, const IMG_MaskPrimitive* m, uint8_t addX, uint8_t addY) {
    // PM_Mask takes rows before columns, while the incoming record lists columns first, so the
    // order of these initialisers matters. Any polarity other than 1 becomes 0. The offset goes
    // into the copy and the caller's record stays unmoved.
    const PM_Mask p = {m->x + (addX ? i->originX : 0), m->y + (addY ? i->originY : 0), m->sourceRows, m->sourceColumns,
                       m->destRows, m->destColumns, static_cast<uint8_t>(m->polarity == 1 ? 1 : 0), m->data};
    PM_PageManager* pm = pageManager(i);
    return pm ? mapped(PM_DrawMask(pm, &p))
              : record(i, "DrawMask", {p.x, p.y, p.sourceRows, p.sourceCols, p.destRows, p.destCols, p.polarity}, {},
                       p.data);
}

int32_t pmifDrawBitmap(IMG_PMIF i, const IMG_BitmapPrimitive* b) {
    // The origin is added on both axes without a choice, and polarity is passed on unchanged,
    // unlike for masks.
    const PM_Bitmap p = {b->x + i->originX, b->y + i->originY, b->rows, b->columns, b->polarity, b->data};
    PM_PageManager* pm = pageManager(i);
    return pm ? mapped(PM_DrawBitmap(pm, &p))
              : record(i, "DrawBitmap", {p.x, p.y, p.rows, p.cols, p.polarity}, {}, p.data);
}

// Opens an image and tells the caller where its data belongs. The last three fields of p start
// empty and are read back after the call: spooled 0 gives inMemory 1 with a buffer, anything else
// inMemory 0 with a file. On failure the caller's output fields are not touched.
int32_t pmifBeginImage(IMG_PMIF i, IMG_ImagePrimitive* image, uint8_t addX, uint8_t addY) {
    PM_Image p = {image->x + (addX ? i->originX : 0), image->y + (addY ? i->originY : 0), image->width, image->height,
                  image->sourceWidth, image->sourceHeight, image->kind, image->flag != 0 ? 1 : 0, 0, nullptr, nullptr};
    PM_PageManager* pm = pageManager(i);
    int32_t r;
    if (pm != nullptr) {
        r = mapped(PM_BeginImage(pm, &p));
    } else {
        r = record(i, "BeginImage", {p.x, p.y, p.width, p.height, p.sourceWidth, p.sourceHeight, p.kind, p.flag});
        // record() only stores the call and returns no storage, so the place for the data is taken
        // from the recorder's own fields.
        p.spooled = i->recorder ? i->recorder->imageSpooled : 0;
        p.buffer = i->recorder ? i->recorder->imageBuffer : nullptr;
        p.file = i->recorder ? i->recorder->imageFile : nullptr;
    }
    if (r != 0) return -1;
    image->inMemory = p.spooled == 0 ? 1 : 0;
    image->buffer = p.buffer;
    image->file = p.file;
    return 0;
}

int32_t pmifEndImage(IMG_PMIF i) {
    PM_PageManager* pm = pageManager(i);
    return pm ? mapped(PM_EndImage(pm)) : record(i, "EndImage", {});
}

// Follows the same steps as pmifBeginImage, but PM_ByteImage has no kind or flag to fill.
int32_t pmifBeginByteImage(IMG_PMIF i, IMG_BytePrimitive* image, uint8_t addX, uint8_t addY) {
    PM_ByteImage p = {image->x + (addX ? i->originX : 0), image->y + (addY ? i->originY : 0), image->width,
                      image->height, image->sourceWidth, image->sourceHeight, 0, nullptr, nullptr};
    PM_PageManager* pm = pageManager(i);
    int32_t r;
    if (pm != nullptr) {
        r = mapped(PM_BeginByteImage(pm, &p));
    } else {
        r = record(i, "BeginByteImage", {p.x, p.y, p.width, p.height, p.sourceWidth, p.sourceHeight});
        p.spooled = i->recorder ? i->recorder->imageSpooled : 0;
        p.buffer = i->recorder ? i->recorder->imageBuffer : nullptr;
        p.file = i->recorder ? i->recorder->imageFile : nullptr;
    }
    if (r != 0) return -1;
    image->inMemory = p.spooled == 0 ? 1 : 0;
    image->buffer = p.buffer;
    image->file = p.file;
    return 0;
}

int32_t pmifEndByteImage(IMG_PMIF i) {
    PM_PageManager* pm = pageManager(i);
    return pm ? mapped(PM_EndByteImage(pm)) : record(i, "EndByteImage", {});
}

// The text counterpart of pmifBeginObject: the same colour, pattern, raster operation and tag
// mapping, packed into one record and given to the text engine instead of the page manager.
int32_t pmifBeginTextObject(IMG_PMIF i, int32_t tagKind) {
    RND_TextPaint text = {};
    PM_Pattern* pattern;
    paint(i, &text.colour, &pattern);
    text.tag = static_cast<uint32_t>(IMG_PMIF_TagKind(tagKind));
    text.pattern = pattern;
    text.rop = static_cast<uint32_t>(i->ropWord);
    if (pageManager(i) == nullptr)
        return record(i, "Font_BeginObject", {text.tag, text.colour, text.rop}, {}, text.pattern);
    return mapped(RND_Font_BeginObject(engine(i), &text));
}

int32_t pmifEndTextObject(IMG_PMIF i) {
    return pageManager(i) ? mapped(RND_Font_EndObject(engine(i))) : record(i, "Font_EndObject", {});
}

int32_t pmifSetFont(IMG_PMIF i, IMG_FontRecord* font, const double matrix[6]) {
    if (pageManager(i) == nullptr)
        return record(i, "Font_SelectFont", {}, {matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]},
                      font);
    return mapped(RND_Font_SelectFont(engine(i), font, matrix));
}

int32_t pmifDrawString(IMG_PMIF i, double position[2], const IMG_TextString* string, uint32_t flags,
                       const double rectangle[4]) {
    // The origin travels as a separate argument and is not added to position here. The recorded
    // call keeps position, origin and flags, but not the rectangle.
    const double origin[2] = {static_cast<double>(i->originX), static_cast<double>(i->originY)};
    if (pageManager(i) == nullptr)
        return record(i, "Font_DrawString", {flags}, {position[0], position[1], origin[0], origin[1]}, string);
    return mapped(RND_Font_DrawString(engine(i), position, string, flags, rectangle, origin));
}

// Neither adds the origin offset nor passes it on; position and matrix go to the engine as given.
int32_t pmifDrawGlyphData(IMG_PMIF i, const double position[2], const IMG_GlyphRef* glyph, const double matrix[6]) {
    if (pageManager(i) == nullptr)
        return record(i, "Font_DrawGlyph", {glyph->glyphId},
                      {position[0], position[1], matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]},
                      glyph->data);
    return mapped(RND_Font_DrawGlyph(engine(i), position, glyph, matrix));
}

// Without a page manager the three font register calls succeed only if a recorder is set and its
// fontRegister is on; otherwise they return -1 and record nothing.
int32_t pmifStartFontRegister(IMG_PMIF i) {
    if (pageManager(i) == nullptr)
        return i->recorder && i->recorder->fontRegister ? record(i, "Font_StartFontRegister", {}) : -1;
    return mapped(RND_Font_StartFontRegister(engine(i)));
}

int32_t pmifEndFontRegister(IMG_PMIF i) {
    if (pageManager(i) == nullptr)
        return i->recorder && i->recorder->fontRegister ? record(i, "Font_EndFontRegister", {}) : -1;
    return mapped(RND_Font_EndFontRegister(engine(i)));
}

// On the recorder route the caller gets an empty list, null and 0. If the register is off, both
// outputs keep their old values.
int32_t pmifGetFontRegister(IMG_PMIF i, RND_FontRegisterRecord** first, int32_t* count) {
    if (pageManager(i) == nullptr) {
        if (!(i->recorder && i->recorder->fontRegister)) return -1;
        *first = nullptr;
        *count = 0;
        return record(i, "Font_GetFontRegister", {});
    }
    return mapped(RND_Font_GetFontRegister(engine(i), first, count));
}

}  // namespace

// The low byte stays 0: (255, 128, 0) gives 0xFF800000. The casts come before the shifts because a
// uint8_t is promoted to signed int, where 255 << 24 does not fit.
uint32_t IMG_PMIF_ColorWord(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint32_t>(r) << 24 | static_cast<uint32_t>(g) << 16 | static_cast<uint32_t>(b) << 8;
}

// Bit 16 tells the two kinds apart. ROP2 code 13 gives 12, ROP3 code 204 gives 0x100CC. The mask
// keeps a ROP2 word out of bit 16 even for code 0, which becomes 0xFFFF. Every non-zero kind is
// packed as ROP3.
int32_t IMG_PMIF_RopWord(int32_t kind, int32_t code) {
    return kind == 0 ? ((code - 1) & 0xFFFF) : (0x10000 | code);
}

int32_t IMG_PMIF_ClipMode(int32_t mode) {
    // Indexed by mode - 1, so the range test must come before the lookup. Modes 3 and 4 give 3 and
    // 2; the others give mode - 1.
    static constexpr int32_t kModes[5] = {0, 1, 3, 2, 4};
    return mode >= 1 && mode <= 5 ? kModes[mode - 1] : -1;
}

int32_t IMG_PMIF_TagKind(int32_t objectClass) {
    return objectClass == 2 ? 1 : (objectClass == 3 ? 2 : 0);
}

// Builds the interface in an order that lets each failure undo what came before, then fills the
// slots and the start state. The context is kept but not owned and must outlive the interface.
IMG_PageManagerInterface* IMG_PageManagerInterface_Create(IMG_Context* context, int32_t, int32_t) {
    if (context == nullptr) return nullptr;
    auto* i = static_cast<IMG_PageManagerInterface*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_PageManagerInterface)));
    if (i == nullptr) {
        IMG_Log(context, "Cannot allocate object %s file = %s line = %d\n", "IMG_PageManagerInterface", kUnit, __LINE__);
        return nullptr;
    }
    // Leaves the recorder null, so without a page manager calls fail until one is set. A slot not
    // assigned below would also stay null.
    std::memset(i, 0, sizeof *i);
    i->pattern = static_cast<PM_Pattern*>(IMG_Memory_Alloc(context->memory, sizeof(PM_Pattern)));
    if (i->pattern == nullptr) {
        IMG_Log(context, "Cannot allocate object %s file = %s line = %d\n", "PM_Pattern", kUnit, __LINE__);
        IMG_Memory_Free(context->memory, i);
        return nullptr;
    }
    std::memset(i->pattern, 0, sizeof *i->pattern);
    i->destroy = pmifDestroy;
    i->startPage = pmifStartPage;
    i->endPage = pmifEndPage;
    i->renderPage = pmifRenderPage;
    i->setOrigin = pmifSetOrigin;
    i->setSolidColor = pmifSetSolidColor;
    i->setPattern = pmifSetPattern;
    i->setRop = pmifSetRop;
    i->beginObject = pmifBeginObject;
    i->endObject = pmifEndObject;
    i->initClip = pmifInitClip;
    i->offsetClip = pmifOffsetClip;
    i->startClip = pmifStartClip;
    i->endClip = pmifEndClip;
    i->saveClip = pmifSaveClip;
    i->restoreClip = pmifRestoreClip;
    i->fillSpan = pmifFillSpan;
    i->fillColumn = pmifFillColumn;
    i->fillRectangle = pmifFillRectangle;
    i->fillTrapezoid = pmifFillTrapezoid;
    i->drawLine = pmifDrawLine;
    i->drawMask = pmifDrawMask;
    i->drawBitmap = pmifDrawBitmap;
    i->beginImage = pmifBeginImage;
    i->endImage = pmifEndImage;
    i->beginByteImage = pmifBeginByteImage;
    i->endByteImage = pmifEndByteImage;
    i->beginTextObject = pmifBeginTextObject;
    i->endTextObject = pmifEndTextObject;
    i->setFont = pmifSetFont;
    i->drawString = pmifDrawString;
    i->drawGlyphData = pmifDrawGlyphData;
    i->startFontRegister = pmifStartFontRegister;
    i->endFontRegister = pmifEndFontRegister;
    i->getFontRegister = pmifGetFontRegister;
    i->context = context;
    // Must follow the pattern allocation, because reset writes the pattern id. The page size is 0
    // by 0 until startPage, so a span on row 1 sent before that is dropped and still reports
    // success.
    reset(i, 0, 0);
    return i;
}

// The recorder is borrowed: it must stay alive while calls may reach it, and the caller frees it.
// Setting one has no effect on calls while the context has a page manager.
void IMG_PageManagerInterface_SetRecorder(IMG_PageManagerInterface* pmif, PM_Recorder* recorder) {
    if (pmif != nullptr) pmif->recorder = recorder;
}

IMG_TextInterface* IMG_TextInterface_Create(IMG_MemoryContext* memory, PM_PageManager* pm, int32_t resolutionX,
                                            int32_t resolutionY) {
    auto* text = static_cast<IMG_TextInterface*>(IMG_Memory_Alloc(memory, sizeof(IMG_TextInterface)));
    if (text == nullptr) return nullptr;
    // Kept so that IMG_TextInterface_Destroy can free the holder without being given the memory
    // context.
    text->memory = memory;
    text->pageManager = pm;
    text->engine = PM_CreateTextRenderer(memory, pm, resolutionX, resolutionY);
    if (text->engine == nullptr) {
        // Without an engine the holder is given back at once, so a null result leaves nothing for
        // the caller to release.
        IMG_Memory_Free(memory, text);
        return nullptr;
    }
    return text;
}

// The engine goes first, since its pointer is stored in the holder. Null is accepted and also
// returns 0.
int32_t IMG_TextInterface_Destroy(IMG_TextInterface* text) {
    if (text == nullptr) return 0;
    PM_DestroyTextRenderer(text->engine);
    IMG_Memory_Free(text->memory, text);
    return 0;
}
