// A one-point move stays pending (state 2) and is only written when a line or
// curve follows, so a lone point never becomes a subpath. Incoming points
// are checked as device points: a non-finite one (a caller's NaN, or an
// overflowing ctm) is refused before anything changes.
#include "render/imager/IMG_Path.h"

#include <cmath>
#include <cstring>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_Page.h"
#include "render/imager/IMG_TagFilter2Bit.h"
#include "render/renderer/IMG_Bezier.h"
#include "render/renderer/IMG_LineDrawer.h"
#include "render/renderer/IMG_PathBuffer.h"
#include "render/renderer/IMG_PathFill.h"
#include "render/renderer/IMG_Stroker.h"


namespace {

// Builds a path point by point and paints it by fill or stroke. Incoming points pass through a
// checked device copy into the path buffer, while the path itself remembers the current point and
// the subpath start in both device and user space. The state decides what a call may do: a line or
// curve needs an earlier move and turns a pending start into an open subpath, and closing or
// ending that subpath makes its start pending again. Painting reads the buffer after the tag
// filter's begin and before its end, and a stroke goes through a line drawer and a stroker.
bool finitePoints(const IMG_Point* p, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y)) return false;
    return true;
}

// Temporary device copy of incoming points: in its own room when they are
// few (most calls), else on the context's heap, given back when it goes.
struct DeviceCopy {
    IMG_Point room[16];
    IMG_Point* points = nullptr;
    IMG_MemoryContext* heap = nullptr;  // set when the points are on the heap

    DeviceCopy() = default;
    DeviceCopy(const DeviceCopy&) = delete;
    DeviceCopy& operator=(const DeviceCopy&) = delete;
    ~DeviceCopy() {
        // Runs on every way out of the caller, also when the points were refused as not finite.
        // Points in the room leave heap null, so nothing is freed for them.
        if (heap != nullptr) IMG_Memory_Free(heap, points);
    }
};

// Which transformed points stroke adjustment snaps.
enum class Snap { All, CurveEnds };

// The device copy; null when it cannot be had or a point is not finite.
// Transformed straight from the caller's points: each is read before its
// copy is written, as an in-place transform of a copy would.
IMG_Point* devicePoints(IMG_Path* path, const IMG_Point* points, uint32_t count, uint8_t transform,
                        DeviceCopy* copy, Snap snap = Snap::All) {
    // The upper limit bounds the byte count worked out for the allocation below.
    if (points == nullptr || count == 0 || count > (1u << 28)) return nullptr;
    // 16 points still fit the room and 17 go to the heap; for curves that means five triples (15
    // points) fit and six (18) do not.
    if (count <= sizeof(copy->room) / sizeof(copy->room[0])) {
        copy->points = copy->room;
    } else {
        copy->points = static_cast<IMG_Point*>(IMG_Memory_Alloc(path->context->memory, count * sizeof(IMG_Point)));
        if (copy->points == nullptr) return nullptr;
        copy->heap = path->context->memory;
    }
    IMG_Point* device = copy->points;
    if (transform) {
        IMG_Matrix_TransformPoints(&path->gc->ctm, count, points, device);
        if (path->gc->strokeAdjust) {
            // For curves the loop snaps indices 2, 5, 8 and so on, the end point of each triple,
            // and leaves the control points where the ctm put them.
            if (snap == Snap::All)
                IMG_Path_SnapPoints(device, count);
            else
                for (uint32_t i = 2; i < count; i += 3) IMG_Path_SnapPoints(&device[i], 1);
        }
    } else {
        std::memcpy(device, points, count * sizeof(IMG_Point));
    }
    // Checked last, on the values that would be stored: infinity and NaN pass through trunc
    // unchanged, so snapping cannot hide them.
    return finitePoints(device, count) ? device : nullptr;
}

// The pending point as a one-point subpath start; state 2 stays on failure.
int32_t writePending(IMG_Path* path) {
    if (path->state != IMG_PATH_STATE_PENDING) return 0;
    // While the state is pending, the current point equals the subpath start, so this writes the
    // right start after a move as well as after a close or end.
    if (IMG_PathBuffer_MoveTo(path->buffer, &path->currentDevice, 1) != 0) return -1;
    path->state = IMG_PATH_STATE_OPEN;
    return 0;
}

int32_t fill(IMG_Path* path, IMG_Context* context, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tagFilter,
             IMG_GraphicsContext* gc, uint8_t transform) {
    if (path == nullptr || context == nullptr || pmif == nullptr || tagFilter == nullptr || gc == nullptr) return -1;
    const IMG_ObjectDescriptor descriptor{IMG_OBJECT_GRAPHICS, IMG_DESCRIPTOR_FILL, gc, nullptr};
    if (IMG_TagFilter_Begin(tagFilter, pmif, &descriptor) != 0) return -1;
    // Only an open subpath has records left to close; an empty or pending path goes to the fill as
    // it is.
    if (path->state == IMG_PATH_STATE_OPEN && IMG_PathBuffer_Close(path->buffer) != 0) return -1;
    if (IMG_PathBuffer_Fill(transform, path->buffer, context, pmif, gc) != 0) return -1;
    return IMG_TagFilter_End(tagFilter, pmif) != 0 ? -1 : 0;
}

}  // namespace

IMG_Path* IMG_Path_Create(IMG_Context* context, IMG_GraphicsContext* gc) {
    if (context == nullptr || gc == nullptr) return nullptr;
    auto* path = static_cast<IMG_Path*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_Path)));
    if (path == nullptr) return nullptr;
    std::memset(path, 0, sizeof *path);
    path->buffer = IMG_PathBuffer_Create(context);
    if (path->buffer == nullptr) {
        IMG_Memory_Free(context->memory, path);
        return nullptr;
    }
    path->context = context;
    path->gc = gc;
    // Needed after the memset, because zero is the open state and a new path has no current point.
    path->state = IMG_PATH_STATE_EMPTY;
    return path;
}

int32_t IMG_Path_Destroy(IMG_Path* path) {
    if (path == nullptr) return -1;
    IMG_PathBuffer_Destroy(path->buffer);
    IMG_Memory_Free(path->context->memory, path);
    return 0;
}

int32_t IMG_Path_Reset(IMG_Path* path) {
    // The old points stay in their fields, but the empty state makes LineTo, BezierTo and GetPoint
    // refuse to use them.
    path->state = IMG_PATH_STATE_EMPTY;
    return IMG_PathBuffer_Reset(path->buffer);
}

void IMG_Path_SnapPoints(IMG_Point* points, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Worked values: 10.6 gives trunc(10.85) + 0.25 = 10.25, and 10.8 gives trunc(11.05) +
        // 0.25 = 11.25. Since trunc goes toward zero, everything between -1.25 and 0.75 lands on
        // 0.25.
        points[i].x = static_cast<float>(std::trunc(double(points[i].x) - 0.25 + 0.5) + 0.25);
        points[i].y = static_cast<float>(std::trunc(double(points[i].y) - 0.25 + 0.5) + 0.25);
    }
}

int32_t IMG_Path_MoveTo(IMG_Path* path, const IMG_Point* points, uint32_t count, uint8_t transform) {
    if (path == nullptr) return -1;
    DeviceCopy copy;
    // Comes before the open subpath is ended, so a refused point leaves that subpath open and
    // usable.
    IMG_Point* device = devicePoints(path, points, count, transform, &copy);
    if (device == nullptr) return -1;
    int32_t result = 0;
    if (path->state == IMG_PATH_STATE_OPEN) {
        result = IMG_PathBuffer_End(path->buffer);
        path->state = IMG_PATH_STATE_PENDING;  // the old subpath is over either way
        // Matters when ending failed: the new points are then not taken, and the path stays
        // pending at the old start.
        path->currentDevice = path->startDevice;
        path->currentUser = path->startUser;
    }
    if (result == 0) {
        // Start takes the first point and current the last: for A, B, C a later close returns to
        // A, while a line goes on from C.
        path->startDevice = device[0];
        path->startUser = points[0];
        path->currentDevice = device[count - 1];
        path->currentUser = points[count - 1];
        if (count == 1) {
            path->state = IMG_PATH_STATE_PENDING;
        } else {
            result = IMG_PathBuffer_MoveTo(path->buffer, device, count);
            path->state = IMG_PATH_STATE_OPEN;
        }
    }
    return result;
}

int32_t IMG_Path_LineTo(IMG_Path* path, const IMG_Point* points, uint32_t count, uint8_t transform) {
    if (path == nullptr || path->state == IMG_PATH_STATE_EMPTY) return -1;
    DeviceCopy copy;
    IMG_Point* device = devicePoints(path, points, count, transform, &copy);
    if (device == nullptr) return -1;
    // Must follow the point check: after a move, a line to a NaN point returns -1 with the start
    // still pending and nothing in the buffer.
    int32_t result = writePending(path);
    if (result == 0) {
        result = IMG_PathBuffer_LineTo(path->buffer, device, count);
        path->currentDevice = device[count - 1];
        path->currentUser = points[count - 1];
    }
    return result;
}

int32_t IMG_Path_BezierTo(IMG_Path* path, const IMG_Point* points, uint32_t count, uint8_t transform) {
    // The triple rule protects the loop below, which reads device[i + 2], and the snapping, which
    // counts on every third point being an end.
    if (path == nullptr || count == 0 || count % 3 != 0 || path->state == IMG_PATH_STATE_EMPTY) return -1;
    DeviceCopy copy;
    IMG_Point* device = devicePoints(path, points, count, transform, &copy, Snap::CurveEnds);
    if (device == nullptr) return -1;
    int32_t result = writePending(path);
    for (uint32_t i = 0; result == 0 && i < count; i += 3) {
        // The initializer order is start, end, control 1, control 2, unlike the caller's triples.
        // With 6 points, the second curve starts at device[2] and uses 3 and 4 as controls and 5
        // as its end.
        const IMG_Bezier segment{path->currentDevice, device[i + 2], device[i], device[i + 1]};
        result = IMG_PathBuffer_BezierTo(path->buffer, &segment, 1);
        path->currentDevice = device[i + 2];
        path->currentUser = points[i + 2];
    }
    return result;
}

int32_t IMG_Path_Close(IMG_Path* path) {
    if (path == nullptr) return -1;
    if (path->state != IMG_PATH_STATE_OPEN) return 0;
    const int32_t result = IMG_PathBuffer_Close(path->buffer);
    path->currentDevice = path->startDevice;
    path->currentUser = path->startUser;
    // A line after a close thus opens a new subpath at the old start: move A, line B, close, line
    // C leaves a closed A-B and an open A-C.
    path->state = IMG_PATH_STATE_PENDING;
    return result;
}

int32_t IMG_Path_End(IMG_Path* path) {
    // Stricter than Close, which accepts a path with no open subpath and returns 0.
    if (path == nullptr || path->state != IMG_PATH_STATE_OPEN) return -1;
    const int32_t result = IMG_PathBuffer_End(path->buffer);
    path->currentDevice = path->startDevice;
    path->currentUser = path->startUser;
    path->state = IMG_PATH_STATE_PENDING;
    return result;
}

int32_t IMG_Path_GetPoint(IMG_Path* path, IMG_Point* out, uint8_t device) {
    if (path == nullptr || out == nullptr || path->state == IMG_PATH_STATE_EMPTY) return -1;
    *out = device ? path->currentDevice : path->currentUser;
    return 0;
}

int32_t IMG_Path_Fill_NOTRANSFORM(IMG_Path* path, IMG_Context* context, IMG_PageManagerInterface* pmif,
                                  IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
    return fill(path, context, pmif, tagFilter, gc, 0);
}

int32_t IMG_Path_Fill(IMG_Path* path, IMG_Context* context, IMG_PageManagerInterface* pmif,
                      IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
    return fill(path, context, pmif, tagFilter, gc, 1);
}

int32_t IMG_Path_Stroke(IMG_Path* path, IMG_Context* context, IMG_PageManagerInterface* pmif,
                        IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
    if (tagFilter == nullptr) return -1;
    const IMG_ObjectDescriptor descriptor{IMG_OBJECT_GRAPHICS, IMG_DESCRIPTOR_STROKE, gc, nullptr};
    if (IMG_TagFilter_Begin(tagFilter, pmif, &descriptor) != 0) return -1;
    if (path == nullptr || context == nullptr || pmif == nullptr || gc == nullptr) return -1;
    if (path->state == IMG_PATH_STATE_OPEN && IMG_PathBuffer_End(path->buffer) != 0) return -1;
    // Later points use this gc's ctm, and Destroy frees through this context, so its heap must be
    // the one the path was allocated from.
    path->context = context;
    path->gc = gc;
    // Drawer and solid stroker live for this call only: on the stack.
    IMG_LineDrawer drawerRoom;
    IMG_Stroker strokerRoom;
    IMG_LineDrawer* drawer = IMG_LineDrawer_CreateIn(&drawerRoom, context, pmif, tagFilter, gc);
    if (drawer == nullptr) return -1;
    // Line styles 0 and 1 are stroked solid in the stack room; any other style gets a dashed
    // stroker, which does not use that room.
    IMG_Stroker* stroker = gc->lineStyle != 0 && gc->lineStyle != 1
                               ? IMG_Stroker_CreateDashed(context, pmif, gc, path, drawer)
                               : IMG_Stroker_CreateSolidIn(&strokerRoom, context, pmif, gc, path, drawer);
    if (stroker == nullptr) {
        IMG_LineDrawer_Destroy(drawer);
        return -1;
    }
    // A failure is kept in result instead of returned at once, so the drawer and stroker are still
    // destroyed below.
    int32_t result = IMG_Stroker_StrokePath(stroker, path->buffer) != 0 ? -1 : 0;
    if (result == 0 && !IMG_GraphicsContext_IsCopy(gc) && drawer->outlinePath != nullptr) {
        // One fill of the whole outline paints overlapping pieces once.
        const uint32_t rule = gc->fillRule;
        // The rule is changed in the caller's gc, so it is put back right after the fill, before
        // the result is looked at. The transform argument is 0 because the outline is already in
        // device space.
        gc->fillRule = 1;
        result = IMG_PathBuffer_Fill(0, drawer->outlinePath->buffer, context, pmif, gc);
        gc->fillRule = rule;
    }
    // Has to wait until after the fill, which reads the outline through the drawer.
    IMG_LineDrawer_Destroy(drawer);
    IMG_Stroker_Destroy(stroker);
    if (result != 0) return -1;
    return IMG_TagFilter_End(tagFilter, pmif) != 0 ? -1 : 0;
}
