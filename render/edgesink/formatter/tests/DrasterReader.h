// A DRASTER job reader written from the format: the PJL text, the
// resolution record, per page the 57-byte header, the delta-row records
// (read by the delta-row reader) and "A" 0x00, then "1" 0x00 and the closing
// UEL. Every byte must be accounted for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/edgesink/codec/tests/DeltaRowReader.h"

namespace draster_test {

struct Page {
    uint32_t width = 0, height = 0;
    uint8_t landscape = 0;
    std::vector<std::vector<uint8_t>> lines;  // 3 bytes a pixel
};

struct Job {
    std::string quality;  // "NORMAL" or "BEST"
    uint32_t resolution = 0;
    std::vector<Page> pages;
    std::string error;
};

// Walks the job once with the cursor `at` and stops at the first byte that does not fit. `error`
// stays empty only when the whole job was read; after a failure the pages finished before it are
// still in `pages`.
inline Job ReadJob(const std::vector<uint8_t>& b) {
    Job job;
    auto fail = [&](const std::string& why) {
        job.error = why;
        return job;
    };
    // Built from the byte range, so zero bytes inside the job do not end the text.
    const std::string text(b.begin(), b.end());
    const std::string lead = "\x1b%-12345X@PJL COMMENT DNAME=Dummy\n@PJL SET MEDIATYPE=PLAIN\n@PJL SET PRINTQUALITY=";
    if (text.compare(0, lead.size(), lead) != 0) return fail("no PJL header");
    size_t at = lead.size();
    const size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return fail("PJL header cut short");
    job.quality = text.substr(at, nl - at);
    const std::string enter = "\n@PJL ENTER LANGUAGE=DRASTER\nB";
    if (text.compare(nl, enter.size(), enter) != 0) return fail("no ENTER LANGUAGE");
    at = nl + enter.size();
    // The size test stands first: the reads up to `at + 7` are in range only once it has passed.
    if (b.size() < at + 8 || b[at] != '0' || b[at + 1] != 0x02 || b[at + 2] != 0x00 || b[at + 5] != 0x01)
        return fail("bad resolution record");
    // High byte first: 0x02 0x58 gives 600.
    job.resolution = uint32_t{b[at + 3]} << 8 | b[at + 4];
    if ((uint32_t{b[at + 6]} << 8 | b[at + 7]) != job.resolution) return fail("resolutions differ");
    at += 8;
    // Any other byte ends the loop and falls to the job-end check, so a job of no pages is
    // accepted.
    while (at < b.size() && b[at] == '@') {
        if (b.size() - at < 57) return fail("page header cut short");
        const uint8_t* h = b.data() + at;
        // Pairs of header offset and required value. The gaps are the fields read elsewhere: width
        // at 3, height at 8, landscape at 15 and the six sizes from 25 on.
        static const uint8_t kFixed[][2] = {{12, 0x02}, {13, 2}, {14, 0x03}, {16, 0x04}, {17, 0}, {18, 0x05}, {19, 2},
                                            {20, 0x06}, {21, 0}, {22, 0x07}, {23, 16}, {24, 0x08}, {29, 0x09},
                                            {34, 0x0A}, {39, 0x0B}, {44, 0x0C}, {49, 0x0D}, {54, 0x80}};
        if (h[1] != 15 || h[2] != 0x00 || h[7] != 0x01) return fail("bad page header");
        for (const auto& f : kFixed) {
            if (h[f[0]] != f[1]) return fail("page header byte " + std::to_string(f[0]));
        }
        const uint32_t sizes[] = {2100, 2970, 30, 30, 30, 30};
        // Four-byte fields five bytes apart, at 25, 30, 35, 40, 45 and 50. The byte between two of
        // them, such as 29, is in the table above.
        for (int i = 0; i < 6; ++i) {
            if (deltarow_test::Reader::BE32(h + 25 + 5 * i) != sizes[i]) return fail("page size field");
        }
        if (h[55] != 0 || h[56] != 1) return fail("page header end");
        Page page;
        page.width = deltarow_test::Reader::BE32(h + 3);
        page.height = deltarow_test::Reader::BE32(h + 8);
        page.landscape = h[15];
        at += 57;
        deltarow_test::Reader reader(static_cast<int32_t>(page.width));
        // `Records` moves `at` past the delta rows, so the page end is looked for where they stop.
        if (!reader.Records(b, &at)) return fail("page " + std::to_string(job.pages.size()) + ": " + reader.error);
        if (b.size() - at < 2 || b[at] != 'A' || b[at + 1] != 0x00) return fail("no page end");
        at += 2;
        page.lines = reader.lines;
        job.pages.push_back(std::move(page));
    }
    // The length must match exactly, so bytes after the closing UEL fail just as a missing one
    // does.
    const std::vector<uint8_t> end = {'1', 0x00, 0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};
    if (b.size() - at != end.size() || !std::equal(end.begin(), end.end(), b.begin() + static_cast<std::ptrdiff_t>(at)))
        return fail("no job end at byte " + std::to_string(at));
    return job;
}

}  // namespace draster_test
