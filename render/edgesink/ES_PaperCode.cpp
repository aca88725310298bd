#include "render/edgesink/ES_PaperCode.h"

namespace {

struct PaperSize {
    uint32_t code;
    int32_t width;   // pixels at 600 dpi
    int32_t height;  // pixels at 600 dpi
};

// Searched in this order; the first match wins.
constexpr PaperSize kPaperSizes[] = {
    {3, 7016, 9921},   // A3
    {4, 9921, 7016},   // A3, long side across
    {5, 4961, 7016},   // A4
    {6, 7016, 4961},   // A4, long side across
    {7, 6071, 8598},   // B4 (JIS)
    {8, 8598, 6071},   // B4, long side across
    {9, 3508, 4961},   // A5
    {10, 4961, 3508},  // A5, long side across
    {11, 4299, 6071},  // B5 (JIS)
    {12, 6071, 4299},  // B5, long side across
    {37, 5100, 8400},  // Legal
    {38, 8400, 5100},  // Legal, long side across
    {39, 0, 0},        // empty entries
    {40, 0, 0},
    {41, 0, 0},
    {42, 0, 0},
    {43, 5100, 6600},  // Letter
    {44, 6600, 5100},  // Letter, long side across
};

bool Within(float value, int32_t nominal, float scale) {
    const float lo = static_cast<float>(0.95 * nominal * static_cast<double>(scale));
    const float hi = static_cast<float>(1.05 * nominal * static_cast<double>(scale));
    return lo <= value && value <= hi;
}

}  // namespace

uint32_t ES_PaperCode(int32_t resolutionX, int32_t resolutionY, int32_t width, int32_t height) {
    const float sx = static_cast<float>(resolutionX) / 600.0f;
    const float sy = static_cast<float>(resolutionY) / 600.0f;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    for (const PaperSize& p : kPaperSizes) {
        if (Within(w, p.width, sx) && Within(h, p.height, sy)) return p.code;
    }
    return 6;
}
