// The text engine: draws caller glyph data and strings of character codes in
// system fonts into the page manager, and keeps the font register. Reached
// through the page-manager interface's text slots. Results 0 or 1.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <vector>

struct IMG_MemoryContext;
struct PM_PageManager;
struct PM_Pattern;
struct IMG_FontRecord;
struct IMG_TextString;
struct IMG_GlyphRef;
struct RND_Font;
struct RND_FontRegisterRecord;

// Page record of RND_Font_StartPage.
struct RND_FontPageRecord {
    int32_t height;  // device pixels
    int32_t width;
};

// What text objects are painted with (RND_Font_BeginObject).
struct RND_TextPaint {
    uint32_t tag;         // 2-bit display-list tag
    uint32_t colour;      // packed colour word when pattern is null
    PM_Pattern* pattern;  // null for a solid colour
    uint32_t rop;         // packed ROP word; the engine uses 12
};

RND_Font* RND_Font_Create(IMG_MemoryContext* memory, PM_PageManager* pm, int32_t resolutionX,
                          int32_t resolutionY);
void RND_Font_Destroy(RND_Font* engine);
int32_t RND_Font_StartPage(RND_Font* engine, const RND_FontPageRecord* page);
int32_t RND_Font_EndPage(RND_Font* engine);
int32_t RND_Font_BeginObject(RND_Font* engine, const RND_TextPaint* paint);
int32_t RND_Font_EndObject(RND_Font* engine);
// matrix: m0..m5, x' = m0 x + m2 y + m4, y' = m1 x + m3 y + m5.
int32_t RND_Font_SelectFont(RND_Font* engine, IMG_FontRecord* font, const double matrix[6]);
// position in: start point, out: next current point (user units);
// rectangle x0, y0, x1, y1; origin: the interface's origin offset.
int32_t RND_Font_DrawString(RND_Font* engine, double position[2], const IMG_TextString* string,
                            uint32_t flags, const double rectangle[4], const double origin[2]);
int32_t RND_Font_DrawGlyph(RND_Font* engine, const double position[2], const IMG_GlyphRef* glyph,
                           const double matrix[6]);
// Statistics and state, for tests and the bench.
int32_t RND_Font_CacheHits(const RND_Font* engine);   // glyphs drawn from the cache this page
int32_t RND_Font_Rasterised(const RND_Font* engine);  // glyphs rasterised this page
int32_t RND_Font_OutlineRoute(const RND_Font* engine);  // 1 outlines, 0 character cells
int32_t RND_Font_LogHeight(const RND_Font* engine);     // LOGFONT height of the font selected last
int32_t RND_Font_WindowsClass(const RND_Font* engine);
double RND_Font_Angle(const RND_Font* engine);  // text direction on the device, degrees
// A GDI native outline (size bytes) to glyph-data points (x, y pairs, turned
// by the text angle, y down) and segment codes (one a byte, ending with 6).
// 1 for a record that runs past the data or a type other than line,
// quadratic or cubic spline: the outline is outside input.
int32_t RND_Font_ConvertOutline(const uint8_t* data, uint32_t size, double angle, std::vector<float>* points,
                                std::vector<uint8_t>* codes);
// Font register: 1 when the engine has no register.
int32_t RND_Font_StartFontRegister(RND_Font* engine);
int32_t RND_Font_EndFontRegister(RND_Font* engine);  // register mode off, register emptied
// The register keeps the records; the caller only reads them.
int32_t RND_Font_GetFontRegister(RND_Font* engine, RND_FontRegisterRecord** first, int32_t* count);
