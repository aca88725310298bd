// A reader of SQ21 planes for the tests, written from the code's read-back
// rules alone (its own bit reader and code tables, nothing of the production
// coders or decoder), so that it cross-checks both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sq21_test {

struct Plane {
    bool ok = false;              // every pixel read, end code found, padding all 1-bits
    std::string error;            // why not
    std::vector<uint8_t> pixels;  // work pixels, rows top first
    size_t bytes = 0;             // bytes up to and including the end code
    int32_t runs = 0;             // run symbols
    int32_t literals = 0;         // literal symbols
    int32_t switches = 0;         // table switches
    std::vector<int32_t> runLengths;  // in stream order
};

// Work bytes of a pixel type (1 for type 0, else 4).
int32_t WorkBytes(int32_t pixelType);

// Reads one plane of width x height pixels of pixelType with the fifth
// reference of refEMode (1: above + 2; m >= 2: m to the left).
Plane ReadPlane(const std::vector<uint8_t>& data, int32_t width, int32_t height, int32_t pixelType,
                int32_t refEMode);

}  // namespace sq21_test
