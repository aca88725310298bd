/*
 * Parses a byte stream of tagged records back into a Job with its pages and rasters, and prints
 * such a Job as text. One Cursor goes by reference from Read to ReadPage to ReadRaster, so all
 * levels share the position and the first error. A reader returns false as soon as something does
 * not fit; Read then stops and hands over the error with what was parsed so far.
 */
#include "KoraReader.h"

#include <cstdio>

namespace kora_test {

namespace {

// Ids start here, while the record letters ('A' 0x41 to 'S' 0x53) lie below. An attribute list
// therefore carries no count and ends at the next letter.
constexpr uint8_t kFirstAttribute = 0x81;

struct Cursor {
    const std::vector<uint8_t>& b;
    size_t pos = 0;
    std::string error;
    // Keeps the first error only, so a later failure on the way out cannot hide the cause.
    bool Fail(const std::string& why) {
        if (error.empty()) error = why + " at offset " + std::to_string(pos);
        return false;
    }
    bool Has(size_t n) const { return pos + n <= b.size(); }
    bool Le(size_t n, uint64_t* v) {
        if (!Has(n)) return Fail("truncated value");
        *v = 0;
        // Low byte first: 34 08 gives 0x34 | 0x08 << 8 = 0x0834, 2100.
        for (size_t i = 0; i < n; ++i) *v |= uint64_t{b[pos + i]} << (8 * i);
        pos += n;
        return true;
    }
    // A typed scalar (A1, A2, A4).
    bool Scalar(uint8_t type, uint64_t* v) {
        switch (type) {
            case 0xA1: return Le(1, v);
            case 0xA2: return Le(2, v);
            case 0xA4: return Le(4, v);
            default: return Fail("unknown scalar type");
        }
    }
    bool Attribute(Attr* a) {
        if (!Has(2)) return Fail("truncated attribute");
        a->id = b[pos];
        a->type = b[pos + 1];
        pos += 2;
        uint64_t v = 0, w = 0;
        switch (a->type) {
            case 0xA1:
            case 0xA2:
            case 0xA4:
                if (!Scalar(a->type, &v)) return false;
                a->values = {v};
                return true;
            case 0xC2:
            case 0xC3:
                if (!Le(2, &v) || !Le(2, &w)) return false;
                a->values = {v, w};
                return true;
            case 0xC4:
                if (!Le(4, &v) || !Le(4, &w)) return false;
                a->values = {v, w};
                return true;
            case 0xB1: {
                if (!Has(1)) return Fail("truncated block length");
                // The length is a typed scalar itself: A1 FF is 255, A2 00 01 is 256. Its type is
                // kept, so a test can see which form was written.
                a->lengthType = b[pos++];
                if (!Scalar(a->lengthType, &v)) return false;
                if (!Has(v)) return Fail("block longer than the data");
                a->values = {v};
                a->block.assign(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + v));
                pos += v;
                return true;
            }
            default:
                return Fail("unknown attribute type");
        }
    }
    bool Attributes(std::vector<Attr>* out) {
        while (pos < b.size() && b[pos] >= kFirstAttribute) {
            Attr a;
            if (!Attribute(&a)) return false;
            out->push_back(std::move(a));
        }
        return true;
    }
    // Steps over the byte only on a match; after a mismatch pos, and with it Job.bytes, still
    // points at the offending byte.
    bool Expect(uint8_t op, const char* what) {
        if (pos >= b.size()) return Fail(std::string("end of data, ") + what + " expected");
        if (b[pos] != op) return Fail(std::string(what) + " expected");
        ++pos;
        return true;
    }
};

bool ReadRaster(Cursor& c, const Page& page, Raster* r) {
    if (!c.Attributes(&r->attrs)) return false;
    const Attr* block = nullptr;
    // A repeated attribute overrides the earlier one. block points into r->attrs, which must not
    // grow after this loop.
    for (const Attr& a : r->attrs) {
        if (a.id == 0xA3 && a.type == 0xA1) r->plane = static_cast<int32_t>(a.values[0]);
        if (a.id == 0xA4 && a.type == 0xB1) block = &a;
    }
    // An A1 value lies in 0 to 255, so a negative plane means that no A3 attribute set it.
    if (r->plane < 0) return c.Fail("raster record without a plane");
    if (block == nullptr) return c.Fail("raster record without a block");
    r->lengthType = block->lengthType;
    r->length = static_cast<uint32_t>(block->values[0]);
    // Whether the block starts with a header is told by the page's 9C, not by the record, so the
    // page header has to be read first.
    r->hasBlockHeader = page.Value(0x9C) == 1;
    size_t skip = 0;
    if (r->hasBlockHeader) {
        if (block->block.size() < 24) return c.Fail("block shorter than its block header");
        for (int i = 0; i < 6; ++i) {
            uint32_t w = 0;
            // Word i takes bytes 4i to 4i + 3, low byte first: 10 32 04 00 at offset 8 becomes
            // blockHeader[2] = 0x43210.
            for (int k = 0; k < 4; ++k) w |= uint32_t{block->block[4 * i + k]} << (8 * k);
            r->blockHeader[i] = w;
        }
        skip = 24;
    }
    // length still counts the header: a block of 72 bytes leaves 48 here.
    r->data.assign(block->block.begin() + static_cast<long>(skip), block->block.end());
    return true;
}

bool ReadPage(Cursor& c, Page* page) {
    if (!c.Attributes(&page->header)) return false;
    if (!c.Expect(0x51, "'Q'")) return false;
    while (c.pos < c.b.size() && c.b[c.pos] == 0x52) {
        ++c.pos;
        Raster r;
        if (!ReadRaster(c, *page, &r)) return false;
        page->rasters.push_back(std::move(r));
    }
    if (page->rasters.empty()) return c.Fail("page without a raster record");
    if (!c.Expect(0x53, "'S'") || !c.Expect(0x44, "'D'")) return false;
    page->ended = true;
    return true;
}

void Put(std::string& s, const Attr& a) {
    char text[64];
    std::snprintf(text, sizeof text, " %02X:%02X=", a.id, a.type);
    s += text;
    if (a.type == 0xB1) {
        std::snprintf(text, sizeof text, "[%02X %zu bytes]", a.lengthType, a.block.size());
        s += text;
        return;
    }
    for (size_t i = 0; i < a.values.size(); ++i) {
        if (i != 0) s += ",";
        s += std::to_string(a.values[i]);
    }
}

}  // namespace

// -1 means no such id or no such index; no stored value can be mistaken for it, as values come
// from at most four unsigned bytes. With a repeated id the first one decides.
int64_t Page::Value(uint8_t id, size_t index) const {
    for (const Attr& a : header) {
        if (a.id == id) return index < a.values.size() ? static_cast<int64_t>(a.values[index]) : -1;
    }
    return -1;
}

std::vector<uint8_t> Page::Order() const {
    std::vector<uint8_t> ids;
    for (const Attr& a : header) ids.push_back(a.id);
    return ids;
}

Job Read(const std::vector<uint8_t>& bytes) {
    Job job;
    Cursor c{bytes, 0, {}};
    while (c.pos < bytes.size()) {
        if (!c.Expect(0x41, "'A'")) break;
        std::vector<Attr> header;
        if (!c.Attributes(&header)) break;
        if (job.jobs == 0) {
            job.hasJobHeader = true;
            job.jobHeader = header;
        }
        ++job.jobs;
        // Reset for each job, so that ended speaks for the last job of the stream.
        job.ended = false;
        bool fine = true;
        while (fine && c.pos < bytes.size() && bytes[c.pos] == 0x43) {
            ++c.pos;
            Page page;
            fine = ReadPage(c, &page);
            // Kept even when it failed, so Describe can show how far the page got.
            job.pages.push_back(std::move(page));
        }
        if (!fine || !c.Expect(0x42, "'B'")) break;
        job.ended = true;
    }
    job.bytes = c.pos;
    job.error = c.error;
    // Empty input does not enter the loop and counts as ok with no jobs.
    job.ok = c.error.empty();
    return job;
}

std::string Describe(const Job& job) {
    std::string s;
    if (job.hasJobHeader) {
        s += "A";
        for (const Attr& a : job.jobHeader) Put(s, a);
        s += "\n";
    }
    for (const Page& p : job.pages) {
        s += "C";
        for (const Attr& a : p.header) Put(s, a);
        s += " Q\n";
        for (const Raster& r : p.rasters) {
            s += "R";
            for (const Attr& a : r.attrs) Put(s, a);
            if (r.hasBlockHeader) {
                char text[96];
                std::snprintf(text, sizeof text, " header{%u,0x%X,0x%X,%u,0x%X,%u}", r.blockHeader[0],
                              r.blockHeader[1], r.blockHeader[2], r.blockHeader[3], r.blockHeader[4],
                              r.blockHeader[5]);
                s += text;
            }
            s += " data[" + std::to_string(r.data.size()) + "]\n";
        }
        if (p.ended) s += "S D\n";
    }
    if (job.ended) s += "B\n";
    if (!job.ok) s += "error: " + job.error + "\n";
    return s;
}

}  // namespace kora_test
