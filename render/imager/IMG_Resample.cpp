// Image resampling services used around brush realisation.
#include "render/imager/IMG_Resample.h"

namespace {

// Rounds to the nearest integer with halves going away from zero: 2.5 gives 3, and -2.5 becomes
// -3.5, then -3.0, which truncates to -3.
int64_t nearest(float v) {
    double d = static_cast<double>(v);
    if (d < 0) d -= 1.0;
    return static_cast<int64_t>(d + 0.5);
}

}  // namespace

int32_t IMG_ApplyColorMode(int32_t colorSpace, uint8_t colour[3]) {
    if (colorSpace == 0) return 0;
    const uint8_t value = colorSpace == 1 ? static_cast<uint8_t>(255 - colour[0]) : 0;
    colour[0] = colour[1] = colour[2] = value;
    return 0;
}

// Each corner is rounded before subtracting, so x from 10.4 to 20.6 gives 21 - 10 = 11, not the
// rounded distance 10.
int32_t IMG_PointsToPixelSize(const IMG_Point* corner0, const IMG_Point* corner1, uint16_t* width,
                              uint16_t* height) {
    *width = static_cast<uint16_t>(nearest(corner1->x) - nearest(corner0->x));
    *height = static_cast<uint16_t>(nearest(corner1->y) - nearest(corner0->y));
    return 0;
}
