// Small pictures of a KORA job's pages as the printer gets them: every
// page's SQ21 plane read back from the job file, scaled down by a whole
// factor and written as a PNG. No second run of the library is needed, and
// the picture shows the bytes that were sent, not a debug rendering.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tavoprint/PlaneReader.h"

// One picture pixel for 8 x 8 of the printer's: 75 dpi at 600.
constexpr int32_t kPictureFactor = 8;

// One page as a person sees it: light values, rows top first; one byte a
// pixel (gray) or three (red, green, blue).
struct PagePicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;  // 1 or 3
    std::vector<uint8_t> pixels;
};

// A page of work pixels (rows of width x 1 or 4 bytes, as the SQ21 plane
// holds them) at 1 / factor in each direction, fed a row at a time, top row
// first. Each picture pixel is the rounded mean of its factor x factor cell,
// cut short at the right and bottom edges, so the picture is
// ceil(width / factor) x ceil(height / factor). Gray work pixels are ink (0
// is white) and come out inverted; tagged colour pixels (tag, red, green,
// blue: the KORA sink writes channel order 1, the renderer's blue, green,
// red reversed) come out without the tag. factor is 1-257 (the
// sums are 32 bits a channel).
class PictureScaler {
public:
    PictureScaler(int32_t width, int32_t height, bool gray, int32_t factor);
    void AddRow(int32_t y, const uint8_t* row);
    // The same row as runs of one pixel (PlaneReader_ReadRuns): a row costs
    // its runs, and rows like the one before cost nothing more.
    void AddRuns(int32_t y, const PlaneRun* runs, size_t count);
    const PagePicture& Picture() const { return picture_; }

private:
    void addPending();
    void touch(int32_t px);
    void putPictureRow(int32_t y);

    int32_t width_, height_, factor_;
    bool gray_;
    std::vector<PlaneRun> pending_;  // a row not yet summed, and how many times it came in a row
    uint32_t pendingRows_ = 0;
    uint32_t distinct_ = 0;          // rows of the cell row that differ from the one before
    std::vector<PlaneRun> last_;     // the one row of the last whole cell row, when it had one
    bool lastSame_ = false;
    std::vector<uint32_t> whole_;    // the sums over whole cells of runs, as differences along the cell row
    std::vector<uint32_t> part_;     // the sums over cells a run covers in part
    std::vector<int32_t> touched_;   // the cells whose sums a run changed, once each (marked_)
    std::vector<uint8_t> marked_;
    std::vector<PlaneRun> scratch_;
    PagePicture picture_;
};

// Writes the picture as an 8-bit gray or RGB PNG with its resolution in
// dots per inch; the file appears whole or not at all. False with a
// one-line reason in *error.
bool PagePictures_WritePng(const PagePicture& picture, uint32_t dpi, const std::string& path, std::string* error);

// Reads the KORA stream of a job file (between the PJL header's language
// switch and the trailer, when they are there), decodes every page and
// writes "<prefix><n>.png" for pages n = 001, 002, ... (at least three
// digits, as many as the last page's number needs) at resolution / factor
// dots per inch. The written paths go to *files, in page order. False with a
// one-line reason in *error at the first page that cannot be read or written
// (the pages before it stay written).
bool PagePictures_FromJob(const std::vector<uint8_t>& job, uint32_t resolution, int32_t factor,
                          const std::string& prefix, std::vector<std::string>* files, std::string* error);
