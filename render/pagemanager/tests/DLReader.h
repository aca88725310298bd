// Test-side reader of the display list: decodes the objects reachable from
// the row index of a page, their run codes and the pixels they cover into
// plain values, so that tests can assert on the list itself. Reads only; the
// list stays renderable. Shared by the page-manager and renderer tests
// (compile DLReader.cpp once per test program, e.g. from a *_fixture.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/pagemanager/PM_DLFormat.h"

namespace dlr {

struct Run {
    int32_t row;
    int32_t x0;  // inclusive
    int32_t x1;
    bool operator==(const Run& o) const { return row == o.row && x0 == o.x0 && x1 == o.x1; }
};

// One element of a run-list object's codes.
struct Code {
    enum Form { SHORT, MEDIUM, LONG, SKIP } form;
    int32_t dx;      // x step
    int32_t w;       // width
    int32_t r;       // row bit
    int32_t count;   // runs the code stands for (1 without a repeat); rows skipped for SKIP
    int32_t offset;  // byte offset from the first-run field
};

struct Object {
    const PM_DLObject* raw;
    int32_t startRow;
    uint32_t kind;       // PM_DLK_*
    uint32_t tag;        // 0-2
    uint32_t order;      // painting order (flags without the low byte)
    bool record;         // value refers to an image or pattern record
    PM_DLValue value;
    int32_t rows;        // header rows
    int32_t codeBytes;   // header codeBytes
    int32_t x0, x1;      // kinds 0x00 and 0x40: (first) run
    int32_t fx0, fx1, fdx0, fdx1;  // kinds 0x10-0x30: 16.16 values (thin line: x, dx in fx0, fdx0)
    std::vector<uint8_t> codeBytesRaw;  // kind 0x40: the code bytes after the first run
    std::vector<Code> codes;            // kind 0x40: decoded
    std::vector<Run> runs;              // pixels covered, in decoding order
    std::string error;                  // empty when the object decoded cleanly
};

struct Page {
    std::vector<Object> objects;  // by start row, each row's list newest first
    std::string error;            // first decoding error of any object
};

// Decodes every object of the page's row index.
Page Read(const PM_DLPage* page);
// Decodes one object that starts on `startRow`.
Object ReadObject(const PM_DLObject* raw, int32_t startRow);
// Decodes run codes following a first run; false and *error on a bad code.
bool DecodeCodes(const uint8_t* codes, int32_t bytes, std::vector<Code>* out, std::string* error);
// Runs painted by a first run and its codes.
std::vector<Run> RunsOf(int32_t startRow, int32_t x0, int32_t x1, const std::vector<Code>& codes);
// Covered pixels of every object of the page, painted in painting order,
// as a set of (row, column) -> newest order; convenient for coverage checks.
std::vector<Run> AllRuns(const Page& page);
// One readable line per object, e.g. "row 3 rect order 0x100 tag 0 rows 5 x 2..9".
std::string Describe(const Object& object);
std::string Describe(const Page& page);
// Blocks from the first: their used counts.
std::vector<uint32_t> BlockUse(const PM_DLBlock* first);

}  // namespace dlr
