// Imager operations of the exports: checks in the order the callers rely on,
// code translation, record packing, one processor call each. The check texts
// are the C++ expressions themselves (stringified), so a parameter keeps the
// name its message shows.
#include "render/imager/IMG_Imager.h"

#include <cmath>
#include <cstring>

#include "platform/wintypes.h"
#include "render/imager/IMG_CommandProcessor.h"
#include "render/imager/IMG_Job.h"

// Turns drawing calls on a job into calls on the processor that the job holds. An operation
// fetches that processor, refuses bad arguments with -1, converts the caller's codes and hands
// over plain values or a record built on the stack. Checks run before conversions, since a cast to
// 16 or 8 bits would make some bad values look valid. The job is the shared state: it supplies the
// processor, the smoothing settings, the resolutions and the clip save level. IMG_NULL is a macro
// so that the check texts, stringified before expansion, show that name and not nullptr.
#define IMG_NULL nullptr

namespace {

// Largest point count a processor buffer is counted in.
constexpr int32_t kMaxCount = 0xFFFF;
// Angle rule tolerance: one turn may exceed 360 degrees by 2^-23.
constexpr float kTurnTolerance = 1.1920929e-7f;

// The open page's processor, or null after the job or page check failed.
IMG_Processor openPage(IMG_Job* job) {
    // Without a job there is no context to report to, so this check passes null; the next one can
    // use the job's own context. The order matters because the second check dereferences job.
    if (!IMG_Require(nullptr, job != IMG_NULL, "job != IMG_NULL", __LINE__)) return nullptr;
    if (!IMG_Require(&job->context, job->processor != IMG_NULL, "job->processor != IMG_NULL", __LINE__)) {
        return nullptr;
    }
    return job->processor;
}

// Opens the body of an operation: the job and page checks.
#define OPEN_PAGE()                          \
    IMG_Processor processor = openPage(job); \
    if (processor == nullptr) return -1

// One argument check; its expression is its message.
#define CHECK(cond) \
    if (!IMG_Require(&job->context, (cond), #cond, __LINE__)) return -1

// The processor's result: 0, or -1 after "ret == 0".
#define FINISH(call)                                                        \
    do {                                                                    \
        int32_t ret = (call);                                               \
        if (!IMG_Require(&job->context, ret == 0, "ret == 0", __LINE__)) return -1; \
        return 0;                                                           \
    } while (0)

// Three colour bytes of an API colour in the page's pixel order: the
// export's red, green, blue become blue, green, red (as image pixels
// arrive); gray gives its byte and two zeros.
void colourBytes(uint16_t colorSpace, const uint8_t* data, uint8_t out[3]) {
    // For space 4 the bytes 10, 20, 30 come out as 30, 20, 10. Any other space reads just data[0],
    // so a gray colour may point at a single byte: 128 gives 128, 0, 0.
    out[0] = colorSpace == 4 ? data[2] : data[0];
    out[1] = colorSpace == 4 ? data[1] : 0;
    out[2] = colorSpace == 4 ? data[0] : 0;
}

// Inverts the flag: 1 becomes 0 and anything else becomes 1. Callers that must refuse other values
// check for TRUE or FALSE first.
int32_t polarityCode(int32_t polarity) { return polarity == 1 ? 0 : 1; }
// Callers check for 1 or 2 beforehand, so 1 gives 0 and 2 gives 1.
int32_t transparencyCode(uint16_t transparency) { return transparency == 2 ? 1 : 0; }
// The two orders accepted by the callers map as 1 to 1 and 2 to 0, so this is not a plain
// subtraction of one.
int32_t orderCode(uint16_t order) { return order == 1 ? 1 : 0; }

// Reads two consecutive integers, x then y. A float holds whole numbers exactly up to 2^24; larger
// coordinates may be rounded.
IMG_Point pointOf(const int32_t* xy) { return {static_cast<float>(xy[0]), static_cast<float>(xy[1])}; }

// No copy is made: the float array is viewed as points, which relies on IMG_Point being exactly
// two consecutive floats, x then y. A null pointer stays null, which the path operations allow
// when the count is 0.
const IMG_Point* floatPoints(const float* xy) { return reinterpret_cast<const IMG_Point*>(xy); }

}  // namespace

// The codes are permuted, not shifted: 1 stays 1, 2 becomes 0 and 3 becomes 2. Callers here check
// for 1 to 3 before casting the result to unsigned, because -1 would otherwise turn into
// 4294967295.
int32_t IMG_DrawMethodCode(uint32_t drawMethod) {
    switch (drawMethod) {
    case 1: return 1;
    case 2: return 0;
    case 3: return 2;
    default: return -1;
    }
}

// Accepts just the two direct colour spaces, 3 to 1 and 4 to 0. The palette spaces 10 and 11 give
// -1 here and are known only to IMG_ImageSpaceCode.
int32_t IMG_ColourSpaceCode(uint32_t colorSpace) { return colorSpace == 3 ? 1 : (colorSpace == 4 ? 0 : -1); }

// Agrees with IMG_ColourSpaceCode on 3 and 4 and adds the palette spaces 10 and 11. The -1 for
// other values doubles as the validity test in isImageParameterValid.
int32_t IMG_ImageSpaceCode(uint32_t colorSpace) {
    switch (colorSpace) {
    case 3: return 1;
    case 4: return 0;
    case 10: return 3;
    case 11: return 2;
    default: return -1;
    }
}

// Each angle must lie above -360 and at most at 360, and the two may not be more than a full turn
// apart. So -180 to 180 passes with a sweep of 360, while -180 to 270 fails with 450 although both
// angles are in range. The end may be smaller than the start. A NaN fails, since comparisons with
// it are false.
bool isAngleParamValid(float sangle, float eangle) {
    return sangle > -360.0f && sangle <= 360.0f && eangle > -360.0f && eangle <= 360.0f &&
           std::fabs(eangle - sangle) - 360.0f <= kTurnTolerance;
}

// A radius of 0 is accepted; a negative or NaN radius is not.
bool isCircleParamValid(float r, float sangle, float eangle) { return r >= 0.0f && isAngleParamValid(sangle, eangle); }

// Zero radii pass here, unlike in the round-rectangle operations, which demand radii above 0.
bool isEllipseParamValid(float rx, float ry, float sangle, float eangle) {
    return rx >= 0.0f && ry >= 0.0f && isAngleParamValid(sangle, eangle);
}

// The parameter list mirrors the argument list of IMG_DrawImage; the unnamed ones (placement,
// width, height, colour depth) are not examined. The mask is judged first, then the image, and the
// image's own parameters count only when an image is present.
bool isImageParameterValid(float, float, float, float, float, float, float, float, uint16_t, uint16_t, int32_t mask,
                           int32_t polarity, uint32_t maskSize, int32_t image, uint16_t colorSpace, uint16_t,
                           uint16_t paletteEntries, uint16_t paletteByteSize, const uint8_t* paletteData,
                           uint16_t order, uint16_t imageDataDepth, uint16_t compressionMethod, uint32_t imageSize,
                           const uint8_t* maskData, const uint8_t* imageData, const char* dataFileName) {
    // The mask parameters matter only when mask is TRUE; otherwise maskSize may be 0 and maskData
    // null.
    if (mask == TRUE && ((polarity != 0 && polarity != 1) || maskSize == 0 || maskData == nullptr)) return false;
    // A call without an image ends here, so its colour space, order, depth, compression and
    // palette may hold any value. IMG_DrawImage has to cope with an unknown colour space for that
    // reason.
    if (image == FALSE) return true;
    if (IMG_ImageSpaceCode(colorSpace) < 0) return false;
    if (order != 1 && order != 2) return false;
    if (imageDataDepth != 1 && imageDataDepth != 4 && imageDataDepth != 8) return false;
    // Method 1 is the only compression accepted, and an image with no bytes is refused.
    if (compressionMethod != 1 || imageSize == 0) return false;
    // The pixels may come from memory or from a named file; one of the two is enough.
    if (imageData == nullptr && dataFileName == nullptr) return false;
    // Palette spaces need a complete palette: entries, byte size and data. These are the same two
    // spaces for which IMG_DrawImage forwards the palette.
    if ((colorSpace == 10 || colorSpace == 11) &&
        (paletteEntries == 0 || paletteByteSize == 0 || paletteData == nullptr)) {
        return false;
    }
    return true;
}

// ---- attributes ----

int32_t IMG_SetLineWidth(IMG_Job* job, float width) {
    // OPEN_PAGE declares the local named processor that the following lines use, and leaves the
    // function with -1 when there is no job or no open page.
    OPEN_PAGE();
    FINISH(IMG_CommandProcessor_SetStrokeWidth(processor, width));
}

int32_t IMG_SetLineCap(IMG_Job* job, uint16_t cap) {
    OPEN_PAGE();
    CHECK(cap == 1 || cap == 2 || cap == 3);
    // The caller counts caps from 1 and the processor from 0, so 1, 2, 3 become 0, 1, 2. The check
    // above keeps 0 out, which would wrap to 4294967295.
    FINISH(IMG_CommandProcessor_SetCapStyle(processor, cap - 1u));
}

int32_t IMG_SetLineJoin(IMG_Job* job, uint16_t join) {
    OPEN_PAGE();
    CHECK(join == 1 || join == 2 || join == 3);
    // Same shift as for the cap: joins 1 to 3 become 0 to 2.
    FINISH(IMG_CommandProcessor_SetJoinStyle(processor, join - 1u));
}

int32_t IMG_SetMiterLimit(IMG_Job* job, float limit) {
    OPEN_PAGE();
    FINISH(IMG_CommandProcessor_SetMiterLimit(processor, limit));
}

int32_t IMG_SetLineType(IMG_Job* job, uint16_t line, float value, uint16_t count, const float* data) {
    OPEN_PAGE();
    // Styles run from 0 to 6 and are passed on unshifted, unlike caps and joins.
    CHECK(0 <= line && line <= 6);
    // Style 6 copies count values from data.
    CHECK(line != 6 || count == 0 || data != IMG_NULL);
    FINISH(IMG_CommandProcessor_SetLineStyle(processor, line, value, count, data));
}

int32_t IMG_AdjustStroke(IMG_Job* job, int32_t strokeMode) {
    OPEN_PAGE();
    // Only the exact values 0 and 1 pass, so the cast to one byte loses nothing; without the check
    // 256 would become 0.
    CHECK(strokeMode == TRUE || strokeMode == FALSE);
    FINISH(IMG_CommandProcessor_AdjustStroke(processor, static_cast<uint8_t>(strokeMode)));
}

int32_t IMG_SetFillMode(IMG_Job* job, uint16_t fillMode) {
    OPEN_PAGE();
    CHECK(fillMode == 1 || fillMode == 2);
    // Fill modes 1 and 2 become rules 0 and 1.
    FINISH(IMG_CommandProcessor_SetFillRule(processor, fillMode - 1u));
}

int32_t IMG_SetDrawMode(IMG_Job* job, uint16_t drawMethod) {
    OPEN_PAGE();
    CHECK(drawMethod == 1 || drawMethod == 2 || drawMethod == 3);
    FINISH(IMG_CommandProcessor_SetDrawMode(processor, static_cast<uint32_t>(IMG_DrawMethodCode(drawMethod))));
}

int32_t IMG_SetRopMode(IMG_Job* job, uint16_t ropModeValue, int32_t rop) {
    OPEN_PAGE();
    // Only the low two bits choose the kind, and the higher bits are ignored: a mode of 5 counts
    // as 1. At least one of the two bits must be set.
    CHECK((ropModeValue & 0x3) != 0);
    // Both kinds at once has no meaning; refused without a message.
    if ((ropModeValue & 0x3) == 3) return -1;
    // Codes outside the tables would fail every span at render time.
    CHECK((ropModeValue & 0x3) != 1 || (1 <= rop && rop <= 16));
    // The range of rop depends on the kind: 1 to 16 for kind bit 1, 0 to 255 for kind bit 2. Since
    // both bits at once have already been refused, exactly one of the two range checks applies.
    CHECK((ropModeValue & 0x3) != 2 || (0 <= rop && rop <= 255));
    // Bit 1 gives kind 0 and bit 2 gives kind 1, so mode 2 with rop 204 goes out as kind 1, code
    // 204.
    const uint32_t kind = (ropModeValue & 0x3) == 1 ? 0 : 1;
    FINISH(IMG_CommandProcessor_SetRopMode(processor, kind, static_cast<uint32_t>(rop)));
}

int32_t IMG_SetGraphicsMode(IMG_Job* job, uint16_t fill, uint16_t line) {
    OPEN_PAGE();
    CHECK(fill == 0 || fill == 1);
    CHECK(line == 0 || line == 1);
    // The two flags have opposite senses on the way down: fill 0 is sent as 1 and fill 1 as 0,
    // while line is sent as given.
    FINISH(IMG_CommandProcessor_SetGraphicMode(processor, fill == 0 ? 1 : 0, static_cast<uint8_t>(line)));
}

int32_t IMG_SetSolidColor(IMG_Job* job, uint16_t drawMethod, uint16_t colorSpace, const uint8_t* data) {
    OPEN_PAGE();
    CHECK(colorSpace == 3 || colorSpace == 4);
    CHECK(drawMethod == 1 || drawMethod == 2 || drawMethod == 3);
    CHECK(data != IMG_NULL);
    // This buffer lives on the stack, so the pointer handed to the processor is good only during
    // the call.
    uint8_t colour[3];
    colourBytes(colorSpace, data, colour);
    FINISH(IMG_CommandProcessor_SetSolidColor(processor, static_cast<uint32_t>(IMG_DrawMethodCode(drawMethod)),
                                              IMG_ColourSpaceCode(colorSpace), colour));
}

// Foreground and background carry separate colour spaces, each checked and converted on its own,
// so a gray foreground over a three-byte colour background is possible.
int32_t IMG_SetHatchPattern(IMG_Job* job, const int32_t* startPoint, uint16_t drawMethod,
                            uint16_t foregroundColorSpace, uint16_t backgroundColorSpace, int32_t polarity,
                            const uint8_t* foregroundColor, const uint8_t* backgroundColor, uint16_t transparency,
                            uint8_t hatch) {
    OPEN_PAGE();
    CHECK(startPoint != IMG_NULL);
    CHECK(drawMethod == 1 || drawMethod == 2 || drawMethod == 3);
    CHECK(foregroundColorSpace == 3 || foregroundColorSpace == 4);
    CHECK(backgroundColorSpace == 3 || backgroundColorSpace == 4);
    CHECK(polarity == TRUE || polarity == FALSE);
    CHECK(foregroundColor != IMG_NULL);
    CHECK(backgroundColor != IMG_NULL);
    CHECK(transparency == 1 || transparency == 2);
    CHECK(1 <= hatch && hatch <= 7);
    IMG_HatchRecord record;
    // Clearing the whole record gives fields that are not set below a defined value of 0.
    std::memset(&record, 0, sizeof record);
    record.startX = static_cast<float>(startPoint[0]);
    record.startY = static_cast<float>(startPoint[1]);
    record.foregroundSpace = IMG_ColourSpaceCode(foregroundColorSpace);
    record.backgroundSpace = IMG_ColourSpaceCode(backgroundColorSpace);
    colourBytes(foregroundColorSpace, foregroundColor, record.foreground);
    colourBytes(backgroundColorSpace, backgroundColor, record.background);
    record.transparency = transparencyCode(transparency);
    record.polarity = polarityCode(polarity);
    // Hatches are numbered 1 to 7 by the caller and 0 to 6 in the record.
    record.hatchIndex = hatch - 1;
    record.patternId = 0;
    FINISH(IMG_CommandProcessor_SetHatchPattern(processor, static_cast<uint32_t>(IMG_DrawMethodCode(drawMethod)),
                                                &record));
}

// Follows IMG_SetHatchPattern in checks and colours, but the shape comes from a bitmap, so its
// size and data are checked and the data goes to the processor as a separate argument beside the
// record.
int32_t IMG_SetMaskPattern(IMG_Job* job, const int32_t* startPoint, uint16_t drawMethod,
                           uint16_t foregroundColorSpace, uint16_t backgroundColorSpace, int32_t polarity,
                           const uint8_t* foregroundColor, const uint8_t* backgroundColor, uint16_t transparency,
                           uint16_t width, uint16_t height, const uint8_t* pattern) {
    OPEN_PAGE();
    CHECK(startPoint != IMG_NULL);
    CHECK(drawMethod == 1 || drawMethod == 2 || drawMethod == 3);
    CHECK(foregroundColorSpace == 3 || foregroundColorSpace == 4);
    CHECK(backgroundColorSpace == 3 || backgroundColorSpace == 4);
    CHECK(polarity == TRUE || polarity == FALSE);
    CHECK(foregroundColor != IMG_NULL);
    CHECK(backgroundColor != IMG_NULL);
    CHECK(transparency == 1 || transparency == 2);
    CHECK(width > 0 && height > 0);
    CHECK(pattern != IMG_NULL);
    IMG_MaskPatternRecord record;
    std::memset(&record, 0, sizeof record);
    record.startX = static_cast<float>(startPoint[0]);
    record.startY = static_cast<float>(startPoint[1]);
    record.width = width;
    record.height = height;
    // One bit per pixel, each row padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2
    // bytes, so 4 rows take 8. The largest case, 65535 rows of 8192 bytes, is under 2^29 * 2 and
    // fits in 32 bits; the casts keep the arithmetic unsigned.
    record.dataSize = static_cast<uint32_t>(height) * ((static_cast<uint32_t>(width) + 7) / 8);
    // The record makes no claim on the pattern memory, which belongs to the caller.
    record.ownsData = 0;
    record.foregroundSpace = IMG_ColourSpaceCode(foregroundColorSpace);
    record.backgroundSpace = IMG_ColourSpaceCode(backgroundColorSpace);
    colourBytes(foregroundColorSpace, foregroundColor, record.foreground);
    colourBytes(backgroundColorSpace, backgroundColor, record.background);
    record.transparency = transparencyCode(transparency);
    record.polarity = polarityCode(polarity);
    record.patternId = 0;
    FINISH(IMG_CommandProcessor_SetMaskPattern(processor, static_cast<uint32_t>(IMG_DrawMethodCode(drawMethod)),
                                               &record, pattern));
}

// The pattern brings its own colours, so there is one colour space and no foreground, background
// or polarity. The byte count is taken from the caller instead of being worked out from the width
// as for a mask pattern.
int32_t IMG_SetRasterPattern(IMG_Job* job, const int32_t* startPoint, uint16_t drawMethod, uint16_t colorSpace,
                             uint16_t depth, uint16_t width, uint16_t height, uint16_t order, uint32_t size,
                             const uint8_t* pattern) {
    OPEN_PAGE();
    CHECK(startPoint != IMG_NULL);
    CHECK(drawMethod == 1 || drawMethod == 2 || drawMethod == 3);
    CHECK(colorSpace == 3 || colorSpace == 4);
    // Eight bits is the only depth accepted, which is why the record below can hold the constant
    // 8.
    CHECK(depth == 8);
    CHECK(width > 0 && height > 0);
    CHECK(order == 1 || order == 2);
    CHECK(size > 0);
    CHECK(pattern != IMG_NULL);
    IMG_RasterPatternRecord record;
    std::memset(&record, 0, sizeof record);
    record.startX = static_cast<float>(startPoint[0]);
    record.startY = static_cast<float>(startPoint[1]);
    record.width = width;
    record.height = height;
    record.size = size;
    record.ownsData = 0;
    record.colorSpace = IMG_ColourSpaceCode(colorSpace);
    // Order 1 is stored as 1 and order 2 as 0.
    record.order = orderCode(order);
    record.depth = 8;
    record.patternId = 0;
    FINISH(IMG_CommandProcessor_SetRasterPattern(processor, static_cast<uint32_t>(IMG_DrawMethodCode(drawMethod)),
                                                 &record, pattern));
}

// ---- clip and path ----

int32_t IMG_InitClip(IMG_Job* job) {
    OPEN_PAGE();
    FINISH(IMG_CommandProcessor_InitClip(processor));
}

int32_t IMG_SetRectangleClip(IMG_Job* job, uint16_t clipMode, const int32_t* point1, const int32_t* point2) {
    OPEN_PAGE();
    CHECK(1 <= clipMode && clipMode <= 5);
    CHECK(point1 != IMG_NULL && point2 != IMG_NULL);
    // The clip mode, 1 to 5, keeps its numbering, unlike the fill mode or line cap. The corners
    // are passed in the order given and are not sorted here.
    FINISH(IMG_CommandProcessor_SetRectangleClip(processor, clipMode, pointOf(point1), pointOf(point2)));
}

int32_t IMG_ClipPath(IMG_Job* job, uint16_t clipMode) {
    OPEN_PAGE();
    // The same five modes as for a rectangle clip, applied to the current path instead of to given
    // corners.
    CHECK(1 <= clipMode && clipMode <= 5);
    FINISH(IMG_CommandProcessor_ClipPath(processor, clipMode));
}

int32_t IMG_InitPath(IMG_Job* job) {
    OPEN_PAGE();
    FINISH(IMG_CommandProcessor_InitPath(processor));
}

int32_t IMG_MovePoint(IMG_Job* job, float x, float y) {
    OPEN_PAGE();
    FINISH(IMG_CommandProcessor_MovePoint(processor, IMG_Point{x, y}));
}

int32_t IMG_AddLinePath(IMG_Job* job, int32_t count, const float* points) {
    OPEN_PAGE();
    // The points are copied: the count must fit the copy and name real points.
    CHECK(0 <= count && count <= kMaxCount);
    CHECK(count == 0 || points != IMG_NULL);
    // The check above makes this cast exact. A count of -1, if let through, would arrive as 65535.
    FINISH(IMG_CommandProcessor_AddLinePath(processor, floatPoints(points), static_cast<uint16_t>(count)));
}

int32_t IMG_AddBezierPath(IMG_Job* job, int32_t count, const float* points) {
    OPEN_PAGE();
    // The count is in curves, not points, and each curve takes three points. The limit 65535 / 3 =
    // 21845 keeps the point total, 21845 * 3 = 65535, within 16 bits.
    CHECK(0 <= count && count <= kMaxCount / 3);
    CHECK(count == 0 || points != IMG_NULL);
    // The number of curves is what goes out; the factor of three is not applied here.
    FINISH(IMG_CommandProcessor_AddBezierPath(processor, floatPoints(points), static_cast<uint16_t>(count)));
}

int32_t IMG_AddRectanglePath(IMG_Job* job, float x, float y) {
    OPEN_PAGE();
    FINISH(IMG_CommandProcessor_AddRectanglePath(processor, IMG_Point{x, y}));
}

int32_t IMG_AddRoundRectanglePath(IMG_Job* job, float x0, float y0, float x1, float y1, float rx, float ry) {
    OPEN_PAGE();
    // Both radii must be above 0; a zero radius is refused and not treated as a square corner.
    CHECK(rx > 0.0 && ry > 0.0);
    FINISH(IMG_CommandProcessor_AddRoundRectanglePath(processor, IMG_Point{x0, y0}, IMG_Point{x1, y1}, rx, ry));
}

int32_t IMG_AddEllipsePath(IMG_Job* job, float x, float y, float rx, float ry, float sangle, float eangle,
                           int32_t kind) {
    OPEN_PAGE();
    // The message for a failure shows the whole call expression, so it does not tell which radius
    // or angle was at fault.
    CHECK(isEllipseParamValid(rx, ry, sangle, eangle));
    FINISH(IMG_CommandProcessor_AddEllipsePath(processor, IMG_Point{x, y}, rx, ry, sangle, eangle, kind));
}

int32_t IMG_ClosePath(IMG_Job* job) {
    OPEN_PAGE();
    FINISH(IMG_CommandProcessor_ClosePath(processor));
}

int32_t IMG_DrawPath(IMG_Job* job) {
    OPEN_PAGE();
    FINISH(IMG_CommandProcessor_DrawPath(processor));
}

// ---- drawing ----

int32_t IMG_DrawLine(IMG_Job* job, uint16_t count, const int16_t* points) {
    OPEN_PAGE();
    // count + 1 points are read and counted in 16 bits.
    CHECK(count < kMaxCount);
    // Required even for a count of 0, because one point is read in that case too.
    CHECK(points != IMG_NULL);
    // The caller gives one less than the number of points: a count of 1 means two points, that is,
    // one segment. The largest count accepted, 65534, gives 65535 points.
    FINISH(IMG_CommandProcessor_DrawLine(processor, static_cast<uint16_t>(count + 1), points));
}

int32_t IMG_DrawScanline(IMG_Job* job, uint16_t count, const int16_t* points, const int16_t* widths) {
    OPEN_PAGE();
    // An empty scanline may come with null arrays; otherwise both the points and the widths are
    // needed.
    CHECK(count == 0 || (points != IMG_NULL && widths != IMG_NULL));
    FINISH(IMG_CommandProcessor_DrawScanline(processor, count, points, widths));
}

int32_t IMG_DrawRectangle(IMG_Job* job, float x0, float y0, float x1, float y1, uint16_t flag) {
    OPEN_PAGE();
    // Only a flag of exactly 1 is passed as 1; other values, including 2, count as 0.
    FINISH(IMG_CommandProcessor_DrawRectangle(processor, IMG_Point{x0, y0}, IMG_Point{x1, y1}, flag == 1 ? 1 : 0));
}

int32_t IMG_DrawRoundRectangle(IMG_Job* job, float x0, float y0, float x1, float y1, float rx, float ry) {
    OPEN_PAGE();
    CHECK(rx > 0.0 && ry > 0.0);
    FINISH(IMG_CommandProcessor_DrawRoundRectangle(processor, IMG_Point{x0, y0}, IMG_Point{x1, y1}, rx, ry));
}

int32_t IMG_DrawCircle(IMG_Job* job, float x, float y, float r, float sangle, float eangle, int32_t kind) {
    OPEN_PAGE();
    CHECK(isCircleParamValid(r, sangle, eangle));
    FINISH(IMG_CommandProcessor_DrawCircle(processor, IMG_Point{x, y}, r, sangle, eangle, kind));
}

int32_t IMG_DrawEllipse(IMG_Job* job, float x, float y, float rx, float ry, float sangle, float eangle,
                        int32_t kind) {
    OPEN_PAGE();
    CHECK(isEllipseParamValid(rx, ry, sangle, eangle));
    FINISH(IMG_CommandProcessor_DrawEllipse(processor, IMG_Point{x, y}, rx, ry, sangle, eangle, kind));
}

int32_t IMG_DrawBezier(IMG_Job* job, uint16_t count, float x, float y, const float* points) {
    OPEN_PAGE();
    // As in IMG_AddBezierPath the count is in curves of three points. The start point travels
    // separately as x and y and is not part of the array.
    CHECK(count <= kMaxCount / 3);
    CHECK(count == 0 || points != IMG_NULL);
    FINISH(IMG_CommandProcessor_DrawBezier(processor, IMG_Point{x, y}, floatPoints(points), count));
}

int32_t IMG_DrawImageMask(IMG_Job* job, float x, float y, float a, float b, float c, float d, float tx, float ty,
                          uint16_t width, uint16_t height, int32_t polarity, uint32_t dataSize,
                          const uint8_t* maskData) {
    OPEN_PAGE();
    CHECK(width != 0);
    CHECK(height != 0);
    CHECK(polarity == TRUE || polarity == FALSE);
    CHECK(dataSize != 0);
    // Written with NULL, so the message of this check reads differently from its neighbours, which
    // show IMG_NULL.
    CHECK(maskData != NULL);
    IMG_ImageMaskRecord record;
    std::memset(&record, 0, sizeof record);
    record.x = x;
    record.y = y;
    record.a = a;
    record.b = b;
    record.c = c;
    record.d = d;
    record.tx = tx;
    record.ty = ty;
    record.width = width;
    record.height = height;
    record.dataSize = dataSize;
    record.polarity = polarityCode(polarity);
    record.keepThin = 1;
    record.samplingMode = 0;
    record.ownsData = 0;
    // Masks use the job's mask smoothing settings; IMG_DrawImage takes the image settings instead,
    // so the two can be tuned apart.
    record.smoothFlagA = job->maskSmoothing.flagA;
    record.smoothFlagB = job->maskSmoothing.flagB;
    record.qualityLow = job->maskSmoothing.qualityLow;
    record.qualityHigh = job->maskSmoothing.qualityHigh;
    FINISH(IMG_CommandProcessor_DrawImageMask(processor, &record, maskData));
}

int32_t IMG_DrawImage(IMG_Job* job, float x, float y, float a, float b, float c, float d, float tx, float ty,
                      uint16_t width, uint16_t height, int32_t mask, int32_t polarity, uint32_t maskSize,
                      int32_t image, uint16_t colorSpace, uint16_t colorDepth, uint16_t paletteEntries,
                      uint16_t paletteByteSize, const uint8_t* paletteData, uint16_t order, uint16_t imageDataDepth,
                      uint16_t compressionMethod, uint32_t imageSize, const uint8_t* maskData,
                      const uint8_t* imageData, const char* dataFileName) {
    OPEN_PAGE();
    CHECK(mask == TRUE || mask == FALSE);
    CHECK(image == TRUE || image == FALSE);
    // Has to come before the next check, which divides by height.
    CHECK(width != 0 && height != 0);
    // Every row must have the same whole number of bytes, because the row length is later found by
    // dividing the size by the height.
    CHECK(imageSize % height == 0);
    // The text of this line is the failure message. Stringifying keeps the places where spaces
    // stand, so reformatting the arguments would change the message.
    CHECK(isImageParameterValid(x,y,a,b,c,d,tx,ty,width,height,mask,polarity,maskSize, image,colorSpace,colorDepth,paletteEntries,paletteByteSize,paletteData,order, imageDataDepth,compressionMethod,imageSize,maskData,imageData, dataFileName));
    // The row length travels in 16 bits; a longer row would be misread.
    CHECK(imageSize / height <= 0xFFFF);
    const bool palette = colorSpace == 10 || colorSpace == 11;
    IMG_ImageRecord record;
    std::memset(&record, 0, sizeof record);
    record.x = x;
    record.y = y;
    record.a = a;
    record.b = b;
    record.c = c;
    record.d = d;
    record.tx = tx;
    record.ty = ty;
    record.width = width;
    // For example 30000 bytes over 100 rows give 300 bytes per row. The range check above makes
    // the cast exact.
    record.bytesPerRow = static_cast<uint16_t>(imageSize / height);
    record.height = height;
    const int32_t space = IMG_ImageSpaceCode(colorSpace);
    // The code is negative only when no image is present, since the validity check refuses unknown
    // spaces otherwise; 0 then stands in so that the record holds a valid code.
    record.colorSpace = space < 0 ? 0 : space;
    record.order = orderCode(order);
    record.depth = static_cast<uint8_t>(imageDataDepth);
    record.imageSize = imageSize;
    // Without a mask its polarity and size are stored as 0, whatever the caller passed, to agree
    // with the null mask pointer given below.
    record.polarity = mask == TRUE ? polarityCode(polarity) : 0;
    record.maskSize = mask == TRUE ? maskSize : 0;
    record.paletteEntries = palette ? paletteEntries : 0;
    record.paletteByteSize = palette ? paletteByteSize : 0;
    record.keepThin = 1;
    record.smoothFlagA = job->imageSmoothing.flagA;
    record.smoothFlagB = job->imageSmoothing.flagB;
    record.qualityLow = job->imageSmoothing.qualityLow;
    record.qualityHigh = job->imageSmoothing.qualityHigh;
    // Image resolution over output resolution, converted to float before dividing: 300 over 600
    // gives 0.5, where integer division would give 0.
    record.resolutionRatioX =
        static_cast<float>(job->imageResolutionX) / static_cast<float>(job->outputResolutionX);
    record.resolutionRatioY =
        static_cast<float>(job->imageResolutionY) / static_cast<float>(job->outputResolutionY);
    // Mask and palette pointers are dropped when unused, so a stale pointer from the caller does
    // not reach the processor along with a size of 0.
    FINISH(IMG_CommandProcessor_DrawImage(processor, &record, mask == TRUE ? maskData : nullptr,
                                          palette ? paletteData : nullptr, imageData, dataFileName));
}

// ---- text ----

int32_t IMG_DrawFont(IMG_Job* job, const int32_t* position, const uint8_t* data) {
    OPEN_PAGE();
    CHECK(position != IMG_NULL);
    FINISH(IMG_CommandProcessor_DrawFont(processor, pointOf(position), data));
}

// Checks the face name, fills a font record, lets the processor select the font and then reports
// the character set found in the record afterwards.
int32_t IMG_SetLogFont(IMG_Job* job, int32_t lfHeight, int32_t lfWidth, int32_t lfEscapement,
                       int32_t lfOrientation, int32_t lfWeight, uint8_t lfItalic, uint8_t lfUnderline,
                       uint8_t lfStrikeOut, uint8_t lfCharSet, uint8_t lfOutPrecision, uint8_t lfClipPrecision,
                       uint8_t lfQuality, uint8_t lfPitchAndFamily, uint32_t faceNameSize,
                       const uint8_t* lfFaceName, uint32_t wide, uint8_t styleFlags, uint8_t* actualCharSet) {
    OPEN_PAGE();
    const auto lfFaceNameSize = static_cast<uint8_t>(faceNameSize);
    CHECK(lfFaceName != IMG_NULL);
    CHECK(lfFaceNameSize != 0);
    // The face-name field is cleared for 64 bytes; a longer name is refused, never cut.
    CHECK(lfFaceNameSize <= IMG_FACE_NAME_MAX);
    IMG_FontRecord font;
    std::memset(&font, 0, sizeof font);
    font.height = lfHeight;
    font.width = lfWidth;
    font.escapement = lfEscapement;
    font.orientation = lfOrientation;
    font.weight = lfWeight;
    font.italic = lfItalic;
    font.underline = lfUnderline;
    font.strikeOut = lfStrikeOut;
    font.charSet = lfCharSet;
    font.outPrecision = lfOutPrecision;
    font.clipPrecision = lfClipPrecision;
    font.quality = lfQuality;
    font.pitchAndFamily = lfPitchAndFamily;
    // The helper copies the name into the record; its failure ends the operation here with -1 and
    // no message from this function.
    if (IMG_FontRecord_SetFaceName(&font, lfFaceName, lfFaceNameSize) != 0) return -1;
    font.wide = wide & 0xFF;
    font.styleFlags = styleFlags;
    // FINISH is not used because it returns at once, and the character set still has to be copied
    // out after a successful call.
    const int32_t ret = IMG_CommandProcessor_SetLogFont(processor, &font);
    if (!IMG_Require(&job->context, ret == 0, "ret == 0", __LINE__)) return -1;
    // Written only on success and only if the caller asked for it; after a failure the caller's
    // variable is unchanged. The field starts at 0 from the memset, not from lfCharSet.
    if (actualCharSet != nullptr) *actualCharSet = font.actualCharSet;
    return ret;
}

int32_t IMG_DrawCodeFont(IMG_Job* job, float x, float y, uint32_t pitchModeWord, uint16_t pitchLength,
                         const float* pitchData, uint16_t codeSize, const uint8_t* codePtr, uint32_t encoding,
                         uint16_t alignment, uint16_t bkTransparency, uint16_t bkColorSpace, const uint8_t* bkColor,
                         uint16_t rectangleFlags, float rx0, float ry0, float rx1, float ry1) {
    OPEN_PAGE();
    // Only the low byte of the word counts, so 0x0102 is mode 2. The check below tests this
    // reduced value.
    const auto pitchMode = static_cast<uint8_t>(pitchModeWord);
    CHECK(bkColorSpace == 3 || bkColorSpace == 4);
    CHECK(bkColor != IMG_NULL);
    CHECK(bkTransparency == 1 || bkTransparency == 2);
    CHECK(pitchMode == 1 || pitchMode == 2 || pitchMode == 3);
    CHECK(codeSize != 0);
    CHECK(codePtr != IMG_NULL);
    CHECK(pitchLength != 0);
    CHECK(pitchData != IMG_NULL);
    IMG_TextString string;
    std::memset(&string, 0, sizeof string);
    string.spacingMode = pitchMode;
    string.spacingCount = pitchLength;
    // The string record borrows the spacing and code arrays; both must stay valid throughout the
    // processor call.
    string.spacing = pitchData;
    string.codeSize = codeSize;
    string.codes = codePtr;
    string.encoding = encoding & 0xFF;
    string.alignment = alignment;
    string.backgroundMode = bkTransparency;
    // Gray is spread over all three bytes, 128 giving 128, 128, 128, and other colours keep their
    // byte order. This differs from colourBytes, which reverses the order and pads gray with
    // zeros, so the two must not be swapped.
    for (int k = 0; k < 3; ++k) string.backgroundColour[k] = bkColorSpace == 3 ? bkColor[0] : bkColor[k];
    // A local copy in double precision; if the processor changes it, the caller does not see the
    // new position.
    double position[2] = {x, y};
    const double rectangle[4] = {rx0, ry0, rx1, ry1};
    FINISH(IMG_CommandProcessor_DrawCodeFont(processor, position, &string, rectangleFlags, rectangle));
}

int32_t IMG_DrawDataFont(IMG_Job* job, float x, float y, int32_t glyphId, const IMG_GlyphData* dataPtr) {
    OPEN_PAGE();
    CHECK(dataPtr != IMG_NULL);
    double position[2] = {x, y};
    // The glyph reference holds the caller's data pointer and lives on the stack. A negative id is
    // carried over as its unsigned equivalent, so -1 becomes 4294967295.
    const IMG_GlyphRef glyph = {static_cast<uint32_t>(glyphId), dataPtr};
    FINISH(IMG_CommandProcessor_DrawDataFont(processor, position, &glyph));
}

int32_t IMG_StartFontRegister(IMG_Job* job) {
    OPEN_PAGE();
    FINISH(IMG_CommandProcessor_StartFontRegister(processor));
}

int32_t IMG_EndFontRegister(IMG_Job* job) {
    OPEN_PAGE();
    FINISH(IMG_CommandProcessor_EndFontRegister(processor));
}

int32_t IMG_GetFontRegister(IMG_Job* job, RND_FontRegisterRecord** dataAddress, int32_t* numOfChar) {
    OPEN_PAGE();
    CHECK(dataAddress != IMG_NULL);
    CHECK(numOfChar != IMG_NULL);
    // Both results are left to the processor to write; when one of the checks fails, the caller's
    // variables keep their values.
    FINISH(IMG_CommandProcessor_GetFontRegister(processor, dataAddress, numOfChar));
}

// ---- reached only by replayed commands ----

int32_t IMG_SetClipRegion(IMG_Job* job, uint16_t clipMode, int16_t num, const float* data) {
    OPEN_PAGE();
    CHECK(1 <= clipMode && clipMode <= 5);
    // Zero and negative counts are refused before the cast to unsigned, which would turn -1 into
    // 65535. The largest count is 32767.
    CHECK(num > 0);
    CHECK(data != IMG_NULL);
    FINISH(IMG_CommandProcessor_SetClipRegion(processor, clipMode, static_cast<uint16_t>(num), data));
}

int32_t IMG_OffsetClip(IMG_Job* job, float dx, float dy) {
    OPEN_PAGE();
    FINISH(IMG_CommandProcessor_OffsetClip(processor, dx, dy));
}

int32_t IMG_SaveClip(IMG_Job* job) {
    OPEN_PAGE();
    // The level counts saves still waiting for a restore and stays between 0 and
    // IMG_MAX_SAVE_LEVEL. A save at the maximum is refused before the processor is called.
    CHECK(job->currentSaveLevel + 1 <= IMG_MAX_SAVE_LEVEL);
    ++job->currentSaveLevel;
    FINISH(IMG_CommandProcessor_SaveClip(processor));
}

int32_t IMG_RestoreClip(IMG_Job* job) {
    OPEN_PAGE();
    // A restore with no save outstanding, at level 0, is refused here, so the level cannot become
    // negative.
    CHECK(job->currentSaveLevel - 1 >= 0);
    --job->currentSaveLevel;
    FINISH(IMG_CommandProcessor_RestoreClip(processor));
}

int32_t IMG_DrawRectangleSet(IMG_Job* job, int16_t nrect, int16_t blocks, float value, uint16_t* lines,
                             uint16_t* columns, float* height, float* x, float* width) {
    OPEN_PAGE();
    CHECK(nrect > 0);
    CHECK(blocks > 0);
    CHECK(lines != IMG_NULL);
    CHECK(columns != IMG_NULL);
    CHECK(height != IMG_NULL);
    CHECK(x != IMG_NULL);
    CHECK(width != IMG_NULL);
    // The casts are exact because both counts were checked to be positive. The five arrays are
    // passed on as they are, without a copy made here.
    FINISH(IMG_CommandProcessor_DrawRectangleSet(processor, static_cast<uint16_t>(nrect),
                                                 static_cast<uint16_t>(blocks), value, lines, columns, height, x,
                                                 width));
}
