// The band ring and block averaging of the SQ21-Round21 kind: rows are held
// in a ring of B + 2 slots until their band of B rows is complete; the band
// is then cut into blocks of B columns, the chosen pixels of each block are
// replaced by their mean, and the rows go on to the row callback in order,
// so coding lags the input by at most one band. Not thread-safe.
#pragma once

#include <cstdint>

// Round21 pixel formats.
constexpr int32_t ES_SQ21_RD21_GRAY = 0;         // one byte
constexpr int32_t ES_SQ21_RD21_FOUR = 3;         // four colour or pad bytes
constexpr int32_t ES_SQ21_RD21_TAG_RULE = 256;   // tag byte 0, images when (tag & 3) == 1
constexpr int32_t ES_SQ21_RD21_TAG_FIRST = 257;  // tag byte 0 (255: image), colour bytes 1-3
constexpr int32_t ES_SQ21_RD21_TAG_LAST = 258;   // colour bytes 0-2, tag byte 3 (255: image)

constexpr int32_t ES_SQ21_RD21_MAX_BAND = 8;     // band rows the row sizes can follow

// Codes one averaged row.
using ES_SQ21RowCallback = void (*)(uint8_t* row, void* value);

struct ES_SQ21BandRing {
    int32_t width;        // pixels per row
    int32_t height;       // rows of the image
    int32_t bandRows;     // B, 1-8
    int32_t pixelFormat;  // ES_SQ21_RD21_*
    int32_t blockMode;    // 0 all / class 2, 1 isolated pixels, 2 every pixel; others: none
    int32_t lineBytes;    // width x bytes per pixel
    int32_t rowsPushed;   // 0 at open, height + 1 after the last band
    uint8_t* buffer;      // B + 2 slots of lineBytes
    ES_SQ21RowCallback callback;
    void* callbackValue;
};

// 1 for format 0; 4 for 3, 256, 257, 258; 0 for any other.
int32_t ES_SQ21Round21_BytesPerPixel(int32_t format);

void ES_SQ21Round21_SetRowCallback(ES_SQ21BandRing* ring, ES_SQ21RowCallback callback, void* value);

// Stores one row (null: the push after the last row); averages and hands on
// a completed band. Pushes after the last band do nothing.
void ES_SQ21Round21_PushRow(ES_SQ21BandRing* ring, const uint8_t* row);

// Averages the n rows of a band in place; rows[0] is the row above the
// band, rows[1..n] the band, rows[n + 1] the row below.
void ES_SQ21Round21_AverageBand(int32_t width, int32_t bandRows, int32_t n, uint8_t* const* rows, int32_t format,
                                int32_t mode);
