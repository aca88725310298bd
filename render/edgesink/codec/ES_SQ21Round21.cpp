/*
 * Delays rows until a band and its lower neighbour are present, flattens chosen pixels in place,
 * then passes the rows on. PushRow drives this: it maps image rows to slots, lists the band's row
 * pointers with a neighbour at each end, and calls AverageBand before the callback. The callback
 * must be set before the first band completes, and bandRows must stay within 1 to 8, for which the
 * pointer list is sized.
 */
#include "render/edgesink/codec/ES_SQ21Round21.h"

#include <cstring>

namespace {

constexpr int32_t kMaxBlock = 16;

// Bytes a format averages and compares, and which pixels mode 0 takes.
struct Rule {
    int32_t bpp;
    int32_t lo, hi;     // averaged (and compared) bytes
    int32_t tagAt;      // -1: mode 0 takes every pixel
    bool tagRule;       // (tag & 3) == 1 instead of tag == 255
};

bool RuleOf(int32_t format, Rule* r) {
    switch (format) {
        case ES_SQ21_RD21_GRAY: *r = {1, 0, 0, -1, false}; return true;
        case ES_SQ21_RD21_FOUR: *r = {4, 0, 3, -1, false}; return true;
        case ES_SQ21_RD21_TAG_RULE: *r = {4, 1, 3, 0, true}; return true;
        case ES_SQ21_RD21_TAG_FIRST: *r = {4, 1, 3, 0, false}; return true;
        case ES_SQ21_RD21_TAG_LAST: *r = {4, 0, 2, 3, false}; return true;
        default: return false;
    }
}

bool SameColour(const Rule& r, const uint8_t* a, const uint8_t* b) {
    // Tag bytes lie outside lo..hi, so pixels of equal colour but different tags count as the
    // same.
    for (int32_t k = r.lo; k <= r.hi; ++k) {
        if (a[k] != b[k]) return false;
    }
    return true;
}

}  // namespace

int32_t ES_SQ21Round21_BytesPerPixel(int32_t format) {
    Rule r;
    return RuleOf(format, &r) ? r.bpp : 0;
}

void ES_SQ21Round21_SetRowCallback(ES_SQ21BandRing* ring, ES_SQ21RowCallback callback, void* value) {
    ring->callback = callback;
    ring->callbackValue = value;
}

void ES_SQ21Round21_AverageBand(int32_t width, int32_t bandRows, int32_t n, uint8_t* const* rows, int32_t format,
                                int32_t mode) {
    const int32_t B = bandRows;
    Rule rule;
    if ((B == 1 && n == 1) || B < 1 || n < 1 || B > kMaxBlock || n > kMaxBlock) return;
    if (mode < 0 || mode > 2 || !RuleOf(format, &rule)) return;
    const int32_t bpp = rule.bpp;
    // Mode 2 on untagged formats is mode 0; on tagged ones it takes every pixel.
    const bool byTag = mode == 0 && rule.tagAt >= 0;
    int32_t sel[kMaxBlock * kMaxBlock][2];
    for (int32_t bx = 0; bx < width; bx += B) {
        const int32_t cols = width - bx < B ? width - bx : B;
        const bool edge = bx == 0 || bx + cols >= width;
        int32_t count = 0;
        for (int32_t r = 1; r <= n; ++r) {
            for (int32_t c = bx; c < bx + cols; ++c) {
                const uint8_t* p = rows[r] + c * bpp;
                bool take = true;
                if (byTag) {
                    const uint8_t tag = p[rule.tagAt];
                    take = rule.tagRule ? (tag & 3) == 1 : tag == 255;
                } else if (mode == 1) {
                    for (int32_t dy = -1; dy <= 1 && take; ++dy) {
                        for (int32_t dx = -1; dx <= 1 && take; ++dx) {
                            if (dy == 0 && dx == 0) continue;
                            int32_t nc = c + dx;
                            // Edge blocks see their own second (second-to-last) column beyond their sides.
                            if (edge && nc < bx) nc = cols >= 2 ? bx + 1 : bx;
                            // With width 10 and B = 4, column 3 takes column 2 as its right
                            // neighbour, not column 4. A one-column edge block compares each pixel
                            // with itself and so takes none.
                            if (edge && nc >= bx + cols) nc = cols >= 2 ? bx + cols - 2 : bx;
                            if (SameColour(rule, p, rows[r + dy] + nc * bpp)) take = false;
                        }
                    }
                }
                if (take) {
                    sel[count][0] = r;
                    sel[count][1] = c;
                    ++count;
                }
            }
        }
        if (count < 2) continue;
        for (int32_t k = rule.lo; k <= rule.hi; ++k) {
            int32_t sum = 0;
            for (int32_t i = 0; i < count; ++i) sum += rows[sel[i][0]][sel[i][1] * bpp + k];
            // Adding count / 2 rounds to nearest: 10, 11 and 11 give (32 + 1) / 3 = 11, where
            // plain division gives 10.
            const uint8_t mean = static_cast<uint8_t>((sum + count / 2) / count);
            for (int32_t i = 0; i < count; ++i) rows[sel[i][0]][sel[i][1] * bpp + k] = mean;
        }
    }
}

void ES_SQ21Round21_PushRow(ES_SQ21BandRing* ring, const uint8_t* row) {
    const int32_t k = ring->rowsPushed;
    const int32_t H = ring->height;
    const int32_t B = ring->bandRows;
    // The two extra slots hold the rows above and below the band, so row k can be stored before
    // the band ending at k - 1 is averaged.
    const int32_t slots = B + 2;
    auto slot = [&](int32_t r) { return ring->buffer + static_cast<size_t>(r % slots) * ring->lineBytes; };
    if (k > H) return;
    if (k < H && row != nullptr) std::memcpy(slot(k), row, static_cast<size_t>(ring->lineBytes));
    if ((k > 0 && k % B == 0) || k == H) {
        // With B = 4 and H = 10, k = 4 and k = 8 finish rows 0-3 and 4-7, and k = 10 gives n = 2
        // for rows 8 and 9.
        const int32_t n = (k - 1) % B + 1;
        uint8_t* list[ES_SQ21_RD21_MAX_BAND + 2];
        for (int32_t i = 1; i <= n; ++i) list[i] = slot(k - n + i - 1);
        // Must come before list[0] is set: with B = 1 the image's second row is this entry.
        if (k < H) list[n + 1] = slot(k);
        if (k <= B) {
            list[0] = H == 1 ? list[1] : list[2];  // the image's second row
        } else {
            // Already averaged with the previous band; its slot is not reused until row k + 1
            // arrives.
            list[0] = slot(k - n - 1);
        }
        if (k >= H) list[n + 1] = H == 1 ? list[n] : list[n - 1];  // the last band mirrors its second-to-last row
        ES_SQ21Round21_AverageBand(ring->width, B, n, list, ring->pixelFormat, ring->blockMode);
        for (int32_t i = 1; i <= n; ++i) ring->callback(list[i], ring->callbackValue);
    }
    ring->rowsPushed = k + 1;
    // The last row triggers the closing push itself; that push leaves rowsPushed at H + 1, so the
    // recursion stops after one level.
    if (ring->rowsPushed == H) ES_SQ21Round21_PushRow(ring, nullptr);
}
