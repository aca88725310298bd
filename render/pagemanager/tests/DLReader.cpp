/*
 * Turns a display list held in memory into plain values that tests can compare. Read walks the
 * start list of each page row and hands every object to ReadObject, which copies the header fields
 * and expands the payload into inclusive pixel runs according to its kind. Run lists take two
 * steps: DecodeCodes parses the bytes into codes, then RunsOf replays those codes from the first
 * run. Problems are kept as text in the object, and the first one is also copied to the page, so
 * one bad object doesn't stop the walk. AllRuns and Describe work on these decoded values.
 */
#include "render/pagemanager/tests/DLReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace dlr {

namespace {

// Rounds down instead of toward zero: 0x18000 (1.5) gives 1, while -0x8000 (-0.5) gives -1.
int32_t IntegerPart(int32_t fixed) { return fixed >> 16; }

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", v);
    return text;
}

const char* KindName(uint32_t kind) {
    switch (kind) {
        case PM_DLK_RECT: return "rect";
        case PM_DLK_THINLINE: return "thinline";
        case PM_DLK_TRAP_TRUNC: return "trapezoid-trunc";
        case PM_DLK_TRAP_ROUND: return "trapezoid";
        case PM_DLK_RUNLIST: return "runlist";
        default: return "bad-kind";
    }
}

}  // namespace

// Results are appended to *out, and codes parsed before an error stay there. *error is written
// only on failure.
bool DecodeCodes(const uint8_t* codes, int32_t bytes, std::vector<Code>* out, std::string* error) {
    int32_t i = 0;
    while (i < bytes) {
        uint8_t b = codes[i];
        Code code{};
        // Offsets count from the first-run field, whose four bytes precede the codes, so the first
        // code is at 4.
        code.offset = 4 + i;
        code.count = 1;
        // Values below 0x10 are repeat counts, consumed together with the code before them. One
        // found here has no code to repeat, for example directly after a skip.
        if (b < 0x10) {
            *error = "repeat byte without a code at offset " + std::to_string(4 + i);
            return false;
        }
        // One byte: three bits of width, the row bit, then the x step biased by 4. 0x5D gives
        // width 5, row bit 1 and step 1; steps range from -4 to 3.
        if (b < 0x80) {
            code.form = Code::SHORT;
            code.w = (b >> 4) & 7;
            code.r = (b >> 3) & 1;
            code.dx = (b & 7) - 4;
            i += 1;
        } else if (b == 0x80) {
            if (i + 1 >= bytes) {
                *error = "truncated skip";
                return false;
            }
            // The second byte is a number of rows. The continue below bypasses the repeat check,
            // so a skip can't carry a repeat.
            code.form = Code::SKIP;
            code.count = codes[i + 1];
            i += 2;
            out->push_back(code);
            continue;
        } else if (b < 0xC0) {
            if (i + 1 >= bytes) {
                *error = "truncated medium code";
                return false;
            }
            // Two bytes: six bits of width, then the row bit and a step biased by 64. 0x94 0xC3
            // gives width 20, row bit 1 and step 3.
            code.form = Code::MEDIUM;
            code.w = b & 0x3F;
            code.r = codes[i + 1] >> 7;
            code.dx = (codes[i + 1] & 0x7F) - 64;
            i += 2;
        } else {
            if (i + 3 >= bytes) {
                *error = "truncated long code";
                return false;
            }
            // Four bytes: a 14-bit width, the row bit and a 15-bit step biased by 0x4000. C1 2C 40
            // 05 gives width 300, row bit 0 and step 5.
            code.form = Code::LONG;
            code.w = (b & 0x3F) << 8 | codes[i + 1];
            code.r = codes[i + 2] >> 7;
            code.dx = ((codes[i + 2] & 0x7F) << 8 | codes[i + 3]) - 0x4000;
            i += 4;
        }
        // The repeat is the total number of runs, not the extra ones. Counts 1 to 15 fit in one
        // byte; a zero byte announces a full count byte, so 00 20 means 32 runs.
        if (i < bytes && codes[i] >= 0x01 && codes[i] <= 0x0F) {
            code.count = codes[i];
            i += 1;
        } else if (i < bytes && codes[i] == 0x00) {
            if (i + 1 >= bytes) {
                *error = "truncated repeat";
                return false;
            }
            code.count = codes[i + 1];
            i += 2;
        }
        out->push_back(code);
    }
    return true;
}

// Steps are relative to the left edge of the previous run, not its right end. From row 3, 10..14,
// a code with width 5, row bit 1, step 1 and count 2 adds row 4, 11..15 and row 5, 12..16. A row
// bit of 0 puts another run on the same row, and a skip moves the row but keeps x.
std::vector<Run> RunsOf(int32_t startRow, int32_t x0, int32_t x1, const std::vector<Code>& codes) {
    std::vector<Run> runs{{startRow, x0, x1}};
    int32_t row = startRow, x = x0;
    for (const Code& code : codes) {
        if (code.form == Code::SKIP) {
            row += code.count;
            continue;
        }
        for (int32_t k = 0; k < code.count; ++k) {
            row += code.r;
            x += code.dx;
            runs.push_back({row, x, x + code.w - 1});
        }
    }
    return runs;
}

Object ReadObject(const PM_DLObject* raw, int32_t startRow) {
    Object o{};
    o.raw = raw;
    o.startRow = startRow;
    o.kind = raw->flags & PM_DLF_KIND_MASK;
    o.tag = raw->flags & PM_DLF_TAG_MASK;
    o.order = raw->flags & PM_DLF_ORDER_MASK;
    o.record = (raw->flags & PM_DLF_RECORD) != 0;
    o.value = raw->value;
    o.rows = raw->rows;
    o.codeBytes = raw->codeBytes;
    // The payload follows the header directly. It is copied with memcpy so that no alignment of
    // these bytes is assumed.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(raw) + sizeof(PM_DLObject);
    if ((raw->flags & 0x0C) != 0) o.error = "flag bits 2-3 set";
    switch (o.kind) {
        case PM_DLK_RECT: {
            PM_DLRectData d;
            std::memcpy(&d, data, sizeof(d));
            o.x0 = d.x0;
            o.x1 = d.x1;
            if (o.codeBytes != 0) o.error = "rect with codeBytes";
            for (int32_t r = 0; r < o.rows; ++r) o.runs.push_back({startRow + r, o.x0, o.x1});
            break;
        }
        case PM_DLK_THINLINE: {
            PM_DLThinLineData d;
            std::memcpy(&d, data, sizeof(d));
            o.fx0 = d.x;
            o.fdx0 = d.dx;
            int32_t x = d.x;
            for (int32_t r = 0; r < o.rows; ++r) {
                // Each row covers the columns the line crosses between its top and bottom edge.
                // With x 2.5 and dx 1.5 the rows are 2..4 and 4..5; min and max keep the run
                // ordered when dx is negative.
                int32_t a = IntegerPart(x), b = IntegerPart(x + d.dx);
                o.runs.push_back({startRow + r, std::min(a, b), std::max(a, b)});
                x += d.dx;
            }
            break;
        }
        case PM_DLK_TRAP_TRUNC:
        case PM_DLK_TRAP_ROUND: {
            PM_DLTrapezoidData d;
            std::memcpy(&d, data, sizeof(d));
            o.fx0 = d.x0;
            o.fx1 = d.x1;
            o.fdx0 = d.dx0;
            o.fdx1 = d.dx1;
            int32_t l = d.x0, r = d.x1;
            for (int32_t k = 0; k < o.rows; ++k) {
                int32_t a, b;
                // The rounded kind leaves out the right edge, so trapezoids sharing an edge don't
                // overlap: 2.5 to 5.5 gives 3..5. The truncating kind includes both columns and
                // gives 2..5.
                if (o.kind == PM_DLK_TRAP_ROUND) {
                    a = IntegerPart(l + 0x8000);
                    b = IntegerPart(r + 0x8000) - 1;
                } else {
                    a = IntegerPart(l);
                    b = IntegerPart(r);
                }
                // A row too narrow to hold a pixel yields no run, but both edges still advance. In
                // the rounded kind, edges both at 5.25 give 5..4, which is dropped.
                if (b >= a) o.runs.push_back({startRow + k, a, b});
                l += d.dx0;
                r += d.dx1;
            }
            break;
        }
        case PM_DLK_RUNLIST: {
            PM_DLRectData d;
            std::memcpy(&d, data, sizeof(d));
            o.x0 = d.x0;
            o.x1 = d.x1;
            if (o.rows != 0) o.error = "runlist with rows";
            // codeBytes includes the four bytes of the first run. Exactly 4 means one run without
            // codes; anything less would put the end of the copied range before its start.
            if (o.codeBytes < 4) {
                o.error = "runlist codeBytes below 4";
                break;
            }
            o.codeBytesRaw.assign(data + 4, data + o.codeBytes);
            std::string error;
            // On failure the raw bytes and the codes parsed so far remain for inspection, but runs
            // stays empty.
            if (!DecodeCodes(o.codeBytesRaw.data(), (int32_t)o.codeBytesRaw.size(), &o.codes, &error)) {
                o.error = error;
                break;
            }
            o.runs = RunsOf(startRow, o.x0, o.x1, o.codes);
            break;
        }
        default:
            o.error = "unknown kind " + Hex(o.kind);
            break;
    }
    return o;
}

Page Read(const PM_DLPage* page) {
    Page p;
    if (page == nullptr || page->lineTable == nullptr) {
        p.error = "no page or row index";
        return p;
    }
    for (uint32_t row = 0; row < page->height; ++row) {
        for (const PM_DLObject* raw = page->lineTable->startList[row]; raw != nullptr; raw = raw->next) {
            p.objects.push_back(ReadObject(raw, (int32_t)row));
            if (p.error.empty() && !p.objects.back().error.empty()) p.error = p.objects.back().error;
        }
    }
    return p;
}

// Overlapping and duplicate runs are kept, not merged. Sorting by row, x0 and x1 makes the result
// independent of list order.
std::vector<Run> AllRuns(const Page& page) {
    std::vector<Run> runs;
    for (const Object& o : page.objects) runs.insert(runs.end(), o.runs.begin(), o.runs.end());
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        return a.row != b.row ? a.row < b.row : a.x0 != b.x0 ? a.x0 < b.x0 : a.x1 < b.x1;
    });
    return runs;
}

std::string Describe(const Object& o) {
    std::string s = "row " + std::to_string(o.startRow) + " " + KindName(o.kind) + " order " + Hex(o.order) +
                    " tag " + std::to_string(o.tag) + (o.record ? " record" : "");
    switch (o.kind) {
        case PM_DLK_RECT:
            s += " rows " + std::to_string(o.rows) + " x " + std::to_string(o.x0) + ".." + std::to_string(o.x1);
            break;
        case PM_DLK_RUNLIST: {
            s += " first " + std::to_string(o.x0) + ".." + std::to_string(o.x1) + " codes";
            char b[8];
            // Raw bytes are printed, not decoded codes, so a list that failed to decode can still
            // be read.
            for (uint8_t c : o.codeBytesRaw) {
                std::snprintf(b, sizeof(b), " %02X", c);
                s += b;
            }
            break;
        }
        default:
            s += " rows " + std::to_string(o.rows);
            break;
    }
    if (!o.error.empty()) s += " ERROR " + o.error;
    return s;
}

std::string Describe(const Page& page) {
    std::string s;
    for (const Object& o : page.objects) s += Describe(o) + "\n";
    return s;
}

std::vector<uint32_t> BlockUse(const PM_DLBlock* first) {
    std::vector<uint32_t> used;
    for (const PM_DLBlock* b = first; b != nullptr; b = b->next) used.push_back(b->used);
    return used;
}

}  // namespace dlr
