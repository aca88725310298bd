// The pixel-centre rule's first column near the page, shared by the clip
// manager and the display-list generator: floor(x + 0.5) of x reduced to
// single precision, for |x| < PM_NEAR_COLUMNS. Each keeps its own way for
// values farther out.
#pragma once

#include <cstdint>

constexpr double PM_NEAR_COLUMNS = 32768.0;  // 2^15

// f = float(x) is at most 2^15 in size, so f + 0.5 + 2^16 is positive, and
// rounded to a double (an error of at most 2^-37) it stays on the same side
// of every integer as f + 0.5: a float that is no half-integer lies at least
// 2^-25 from each one of this size. Truncating it floors f + 0.5 exactly.
[[gnu::always_inline]] inline int32_t PM_NearCentreColumn(double x) {
    return static_cast<int32_t>(static_cast<double>(static_cast<float>(x)) + 65536.5) - 65536;
}
