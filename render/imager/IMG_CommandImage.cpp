// The image kinds: DrawImage (class 32) and DrawImageMask (class 16).
#include <cmath>

#include "render/imager/IMG_CommandKind.h"

using namespace img_command;

namespace {

// Records image and image-mask calls as commands that hold a copy of the parameter record and own
// the data buffers. Create adopts the caller's buffers or copies them, and undoes everything if a
// copy fails. Replay lends the buffers to the filter and frees them early when the last holder
// replays with move set; otherwise they stay until destroy. An image is recorded with an estimate
// of its enlarged size, while a mask counts its data as given. Two accessors at the end let other
// code read an image's buffers without owning them.
constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_CommandImage";

struct DrawImage {
    IMG_Command header;
    IMG_ImageRecord record;
    void* buffers[3];  // mask, palette, pixels
};
// The order mask, palette, pixels matches DrawImage::buffers and the given array in Create;
// compare and copying both pair them by index.
void ImageSizes(const IMG_ImageRecord& r, uint32_t sizes[3]) {
    sizes[0] = r.maskSize;
    sizes[1] = r.paletteByteSize;
    sizes[2] = r.imageSize;
}

// How much one axis of the image may be enlarged: 1 / the matrix's own
// entry for it, or, for an image turned a quarter (that entry 0), 1 / the
// other entry of its row; at least 1.
double Enlargement(float own, float turned) {
    // An own entry of 0.25 gives 4, and 2 gives 0.5, which is raised to 1. With own 0 and turned
    // -0.5 the result is 2. If both are 0 the factor is 1, which avoids dividing by zero.
    double s = own != 0.0f ? 1.0 / static_cast<double>(own)
                           : turned != 0.0f ? 1.0 / std::fabs(static_cast<double>(turned)) : 1.0;
    return s >= 1.0 ? s : 1.0;
}

// A count of bytes times the enlargement, stopped at the 32-bit maximum.
uint64_t Enlarged(uint32_t bytes, double sx, double sy) {
    // The product is formed in double and tested before the cast, because converting a double
    // outside the integer's range is undefined. 1000 bytes at factors 4 and 2 give 8000.
    const double v = std::trunc(static_cast<double>(bytes) * sx * sy);
    return v < 4294967295.0 ? static_cast<uint64_t>(v) : 0xFFFFFFFFu;
}

// Bytes an image may grow to once it is resampled up to device space; an
// image too large to count stands at the 32-bit maximum.
uint32_t ImageRecordedSize(const IMG_ImageRecord& r) {
    // The palette is not scaled, as its length does not depend on the image's extent. With a =
    // 0.5, d = 0.25, no mask, a 768-byte palette and 1000 image bytes, the total is 168 + 768 +
    // 8000 = 8936.
    const double sx = Enlargement(r.a, r.b), sy = Enlargement(r.d, r.c);
    // Summed in 64 bits: each enlarged part may already stand at the 32-bit maximum, and a 32-bit
    // sum would wrap round to a small size.
    const uint64_t total = 168u + uint64_t{r.paletteByteSize} + Enlarged(r.maskSize, sx, sy) +
                           Enlarged(r.imageSize, sx, sy);
    return total < 0xFFFFFFFFu ? static_cast<uint32_t>(total) : 0xFFFFFFFFu;
}

int32_t ImageCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<DrawImage*>(c);
    auto* b = reinterpret_cast<DrawImage*>(o);
    const IMG_ImageRecord& p = a->record;
    const IMG_ImageRecord& q = b->record;
    bool same = Same(p.x, q.x) && Same(p.y, q.y) && Same(p.a, q.a) && Same(p.b, q.b) && Same(p.c, q.c) &&
                Same(p.d, q.d) && Same(p.tx, q.tx) && Same(p.ty, q.ty) && p.width == q.width &&
                p.bytesPerRow == q.bytesPerRow && p.height == q.height && p.colorSpace == q.colorSpace &&
                p.order == q.order && p.depth == q.depth && p.imageSize == q.imageSize && p.polarity == q.polarity &&
                p.maskSize == q.maskSize && p.paletteEntries == q.paletteEntries &&
                p.paletteByteSize == q.paletteByteSize && p.qualityLow == q.qualityLow &&
                p.qualityHigh == q.qualityHigh && Same(p.resolutionRatioX, q.resolutionRatioX) &&
                Same(p.resolutionRatioY, q.resolutionRatioY);
    uint32_t sizes[3];
    // Taking the sizes from p is enough, since the loop compares bytes only if the records, sizes
    // included, were equal.
    ImageSizes(p, sizes);
    for (int k = 0; k < 3 && same; ++k) {
        const bool hasA = a->buffers[k] != nullptr;
        const bool hasB = b->buffers[k] != nullptr;
        // A buffer present on one side alone makes the images differ. Missing on both sides counts
        // as equal, and no bytes are read.
        same = hasA == hasB && (!hasA || SameBytes(a->buffers[k], b->buffers[k], sizes[k]));
    }
    *eq = same;
    return 0;
}

// The imager's image slot reads its buffers during the call and keeps none:
// the command lends its own and, on its last replay, frees them afterwards.
int32_t ImageReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t move) {
    auto* a = reinterpret_cast<DrawImage*>(c);
    const int32_t result = f->drawImage(f, &a->record, static_cast<uint8_t*>(a->buffers[0]),
                                        static_cast<uint8_t*>(a->buffers[1]), static_cast<uint8_t*>(a->buffers[2]),
                                        nullptr);
    // Three conditions must hold: the slot succeeded, the caller gives the data up, and nobody
    // else holds the command. After a failure, or with another reference left, the buffers stay
    // for a later replay.
    if (result == 0 && move != 0 && c->references == 1)
        for (void*& p : a->buffers) {
            Free(c->owner, p);
            // ImageDestroy still runs over these entries later, so the null keeps it from freeing
            // a block twice.
            p = nullptr;
        }
    return result;
}

int32_t ImageDestroy(IMG_Command* c) {
    for (void* p : reinterpret_cast<DrawImage*>(c)->buffers) Free(c->owner, p);
    return IMG_Command_DestroyBase(c);
}

struct DrawImageMask {
    IMG_Command header;
    IMG_ImageMaskRecord record;
    void* bits;
};

int32_t MaskCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    const IMG_ImageMaskRecord& p = reinterpret_cast<DrawImageMask*>(c)->record;
    const IMG_ImageMaskRecord& q = reinterpret_cast<DrawImageMask*>(o)->record;
    // The bits are not compared: equal placement and size stand for the same mask.
    *eq = Same(p.x, q.x) && Same(p.y, q.y) && Same(p.a, q.a) && Same(p.b, q.b) && Same(p.c, q.c) && Same(p.d, q.d) &&
          Same(p.tx, q.tx) && Same(p.ty, q.ty) && p.width == q.width && p.height == q.height &&
          p.polarity == q.polarity && p.dataSize == q.dataSize && p.samplingMode == q.samplingMode &&
          p.qualityLow == q.qualityLow && p.qualityHigh == q.qualityHigh;
    return 0;
}

// Lends the bits as ImageReplay lends its buffers, and gives them up under the same three
// conditions.
int32_t MaskReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t move) {
    auto* a = reinterpret_cast<DrawImageMask*>(c);
    const int32_t result = f->drawImageMask(f, &a->record, static_cast<const uint8_t*>(a->bits));
    if (result == 0 && move != 0 && c->references == 1) {
        Free(c->owner, a->bits);
        a->bits = nullptr;
    }
    return result;
}

// The bits may already be null after a final replay or a failed copy; the pointer goes to Free
// either way.
int32_t MaskDestroy(IMG_Command* c) {
    Free(c->owner, reinterpret_cast<DrawImageMask*>(c)->bits);
    return IMG_Command_DestroyBase(c);
}

}  // namespace

// record must not be null, as it is read before anything is allocated. With handedOver set the
// buffers become the command's and are later freed against owner, so they must come from its heap.
IMG_Command* IMG_Command_DrawImage_Create(IMG_Context* owner, const IMG_ImageRecord* record, uint8_t* mask,
                                          uint8_t* palette, uint8_t* pixels, uint8_t handedOver) {
    uint8_t* given[3] = {mask, palette, pixels};
    auto* a = New<DrawImage>(owner, ImageRecordedSize(*record), IMG_CMD_DrawImage, IMG_CLASS_IMAGE,
                             "IMG_Command_DrawImage", kUnit, 50);
    if (a == nullptr) return nullptr;
    a->record = *record;
    a->header.compare = ImageCompare;
    a->header.replay = ImageReplay;
    a->header.destroy = ImageDestroy;
    uint32_t sizes[3];
    // Needs the record copied above, since the lengths are read from it.
    ImageSizes(a->record, sizes);
    for (int k = 0; k < 3; ++k) {
        if (handedOver != 0) {
            a->buffers[k] = given[k];
        } else if (IMG_Command_CopyBuffer(&a->header, &a->buffers[k], given[k],
                                          given[k] == nullptr ? 0 : sizes[k]) != 0) {
            // Releases the copies already made and the record. This path is reached only when
            // copying, so the caller's own buffers are untouched.
            ImageDestroy(&a->header);
            return nullptr;
        }
    }
    return &a->header;
}

IMG_Command* IMG_Command_DrawImageMask_Create(IMG_Context* owner, const IMG_ImageMaskRecord* record, uint8_t* bits,
                                              uint8_t handedOver) {
    // Unlike an image, a mask is counted without enlargement: 500 bytes of data are recorded as
    // 620.
    auto* a = New<DrawImageMask>(owner, 120u + record->dataSize, IMG_CMD_DrawImageMask, IMG_CLASS_DRAWING,
                                 "IMG_Command_DrawImageMask", kUnit, 294);
    if (a == nullptr) return nullptr;
    a->record = *record;
    a->header.compare = MaskCompare;
    a->header.replay = MaskReplay;
    a->header.destroy = MaskDestroy;
    if (handedOver != 0) {
        a->bits = bits;
    } else if (IMG_Command_CopyBuffer(&a->header, &a->bits, bits, bits == nullptr ? 0 : record->dataSize) != 0) {
        // The record has no usable bits at this point, but it still has to be released through the
        // normal destroy path.
        MaskDestroy(&a->header);
        return nullptr;
    }
    return &a->header;
}

// The code is tested before the cast, so any command may be passed in. The pointer is lent: it
// stops being valid once the command is destroyed or a final replay frees its buffers. Null can
// mean another kind or an image without a mask.
const uint8_t* IMG_Command_ImageMask(const IMG_Command* command) {
    if (command->code != IMG_CMD_DrawImage) return nullptr;
    return static_cast<const uint8_t*>(reinterpret_cast<const DrawImage*>(command)->buffers[0]);
}

// For another kind it returns null and leaves *palette and *pixels unwritten, so check the result
// before using them. Either output may be null if it is not wanted.
const IMG_ImageRecord* IMG_Command_Image(const IMG_Command* command, const uint8_t** palette, const uint8_t** pixels) {
    if (command->code != IMG_CMD_DrawImage) return nullptr;
    auto* a = reinterpret_cast<const DrawImage*>(command);
    if (palette != nullptr) *palette = static_cast<const uint8_t*>(a->buffers[1]);
    if (pixels != nullptr) *pixels = static_cast<const uint8_t*>(a->buffers[2]);
    return &a->record;
}
