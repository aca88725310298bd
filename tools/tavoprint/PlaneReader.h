// A fast reader of the SQ21 planes in our own jobs, row by row, for the
// host's pictures. Its code tables are the codec's own (inverted once); the
// read-back rules are the plane's: five references per pixel (left, above,
// above-left, above-right, and the fifth of the pixel type's mode) in a
// move-to-front list, runs over them, literals as byte differences from the
// left neighbour, two symbol tables and an end code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Receives each row of work pixels (width x bytes) once it is complete, top
// row first; the row is valid during the call only.
using PlaneRowSink = std::function<void(int32_t y, const uint8_t* row)>;

// Reads a plane of width x height pixels, one work byte a pixel (gray, type
// 0) or four (tag, then the colour in the plane's channel order; type 55). False with a one-line reason
// in *error when the data is not one whole plane of that size; rows handed
// out before the fault stand.
bool PlaneReader_Read(const std::vector<uint8_t>& data, int32_t width, int32_t height, bool gray,
                      const PlaneRowSink& sink, std::string* error);

// A row as runs of one pixel each: pixels [previous run's end, end) are
// `pixel`, its work bytes at bits 0-7, 8-15, ... in the row's byte order.
// Neighbouring runs differ; the last one ends at the width.
struct PlaneRun {
    int32_t end;
    uint32_t pixel;
};
using PlaneRunSink = std::function<void(int32_t y, const PlaneRun* runs, size_t count)>;

// The same reading with rows handed out as runs, which costs what the data
// holds rather than what the page holds: for the pictures of pages of flat
// areas. The rows and faults are PlaneReader_Read's.
bool PlaneReader_ReadRuns(const std::vector<uint8_t>& data, int32_t width, int32_t height, bool gray,
                          const PlaneRunSink& sink, std::string* error);
