// A reader of whole KORA jobs for the tests, written from the stream's
// grammar alone (operators, typed attributes, the raster block and its block
// header), nothing of the formatter: it cross-checks what the formatter
// writes. Planes (the data behind a block header) are left to the codec
// readers (ALLA decoder, SQ21 test reader).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kora_test {

// One attribute: identifier, type byte, its values (one, or two for the pair
// types) and, for a block (B1), the length's own type and the bytes.
struct Attr {
    uint8_t id = 0;
    uint8_t type = 0;
    std::vector<uint64_t> values;
    uint8_t lengthType = 0;        // B1 only: A1, A2 or A4
    std::vector<uint8_t> block;    // B1 only
};

struct Raster {
    std::vector<Attr> attrs;       // in stream order
    int32_t plane = -1;            // A3's value
    uint8_t lengthType = 0;        // length form of A4: A1, A2 or A4
    uint32_t length = 0;           // the announced length
    bool hasBlockHeader = false;   // the page's coding (9C) is 1
    uint32_t blockHeader[6] = {};  // the six words when hasBlockHeader
    std::vector<uint8_t> data;     // the block behind the block header (all of it without one)
};

struct Page {
    std::vector<Attr> header;      // attributes between 'C' and 'Q', in stream order
    std::vector<Raster> rasters;
    bool ended = false;            // 'S' then 'D' seen
    // The first value of attribute `id` (index 1: the second), or -1 when absent.
    int64_t Value(uint8_t id, size_t index = 0) const;
    // Identifiers in stream order.
    std::vector<uint8_t> Order() const;
};

struct Job {
    bool ok = false;               // the bytes form whole jobs, nothing left over
    std::string error;             // why not, with the offset
    int32_t jobs = 0;              // 'A' ... 'B' sequences seen
    bool hasJobHeader = false;
    std::vector<Attr> jobHeader;   // attributes of the first 'A'
    std::vector<Page> pages;
    bool ended = false;            // the last job ended with 'B'
    size_t bytes = 0;              // bytes consumed
};

// Parses `bytes` as one or more jobs: 'A' attrs, per page 'C' attrs 'Q',
// 'R' attrs (A3 plane, A4 block), 'S', 'D'; then 'B'. Stops at the first
// error (a byte that fits no rule, a truncated value, a block longer than
// the data, a page without its raster record, operators out of order).
Job Read(const std::vector<uint8_t>& bytes);

// A readable form: one line per operator with its attributes, blocks as
// "[n bytes]" and block headers as their six words.
std::string Describe(const Job& job);

}  // namespace kora_test
