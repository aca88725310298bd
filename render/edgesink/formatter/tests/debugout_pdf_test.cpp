/*
 * Checks the PDF edge sink by driving it through its function table and reading back the file it
 * wrote. A spec from PdfSpec goes to the fixture, which makes the sink; the tests then start a
 * job, run pages, end the job, destroy the sink and inspect the finished file. One path compares
 * the file's text directly, with CheckXref for the cross-reference table; the other renders pages
 * through pdftoppm and compares pixels. The file is read after Destroy, so the sink has to have
 * written its whole output by then.
 */
#include "render/edgesink/formatter/ES_EdgeSinkPDF.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debugout_kit.h"

namespace {

using namespace debugout_test;

// Zero-initialising leaves the filter slots empty. Both sets share `bits`, because a spec whose
// two depths differ is refused, as the refusal test checks.
ES_SinkSpec PdfSpec(uint32_t monoSpace, uint32_t colourSpace, uint32_t bits = 8) {
    ES_SinkSpec s{};
    s.edgeSinkType = ES_EDGESINK_PDF;
    s.encoderType = ES_ENCODER_NULL;
    s.monoSet = {bits, 0, {monoSpace, 4, 2, 1}};  // normalised by the formatter
    s.colourSet = {bits, 0, {colourSpace, 4, 2, 1}};
    return s;
}

// Relies on the shell: `command -v` exits with 0 when the program is on the path.
bool HavePdftoppm() { return std::system("command -v pdftoppm > /dev/null 2>&1") == 0; }

// A netpbm raster (P5 gray, P6 colour) as written by pdftoppm.
struct Raster {
    int32_t width = 0, height = 0, channels = 0;
    std::vector<uint8_t> data;
};

// An empty or foreign file yields a raster with zero width and height, so callers find the failure
// when they compare sizes.
Raster ReadPnm(const std::string& path) {
    Raster r;
    const std::vector<uint8_t> b = ReadFile(path);
    size_t at = 0;
    auto token = [&]() {
        std::string t;
        while (at < b.size()) {
            // The skip stops on the newline itself, which the next turn of the loop passes over as
            // whitespace. Comments and blanks may therefore alternate in any number before a
            // token.
            if (b[at] == '#') {
                while (at < b.size() && b[at] != '\n') ++at;
            } else if (std::isspace(b[at])) {
                ++at;
            } else {
                break;
            }
        }
        while (at < b.size() && !std::isspace(b[at])) t += static_cast<char>(b[at++]);
        return t;
    };
    const std::string magic = token();
    if (magic != "P5" && magic != "P6") return r;
    r.channels = magic == "P5" ? 1 : 3;
    r.width = std::atoi(token().c_str());
    r.height = std::atoi(token().c_str());
    (void)token();  // maximum value
    // Exactly one byte is skipped here, not a run of whitespace: the first sample may itself have
    // the value of a blank or newline.
    ++at;           // the single whitespace before the data
    // Clamping to the size keeps the start iterator inside the vector when the file ends within
    // its header; the data is then empty.
    r.data.assign(b.begin() + static_cast<std::ptrdiff_t>(std::min(at, b.size())), b.end());
    return r;
}

// Page `page` of the document rendered at 720 dpi, ten pixels a point,
// sampled at the centre of each point: the renderer's image smoothing only
// touches the borders between image pixels.
constexpr int32_t kZoom = 10;

// Takes one pixel from the middle of each 10 x 10 block. Point (1, 0) is read from column 15, row
// 5 of the large raster, five pixels away from the block's left and top borders.
Raster Sample(const Raster& big) {
    Raster r;
    r.width = big.width / kZoom;
    r.height = big.height / kZoom;
    r.channels = big.channels;
    // A file shorter than its header promises would be read past its end below, so it becomes an
    // empty raster instead.
    if (big.data.size() < static_cast<size_t>(big.width * big.height * big.channels)) return {};
    for (int32_t y = 0; y < r.height; ++y) {
        for (int32_t x = 0; x < r.width; ++x) {
            const size_t at = ((y * kZoom + kZoom / 2) * big.width + x * kZoom + kZoom / 2) * big.channels;
            r.data.insert(r.data.end(), big.data.begin() + at, big.data.begin() + at + big.channels);
        }
    }
    return r;
}

// Runs pdftoppm for a single page, numbered from 1. With -singlefile the output name carries no
// page number, so it is always "render" plus .pgm or .ppm, and successive calls overwrite it. A
// failing command returns before the read, which keeps the raster of an earlier page from being
// taken for this one.
Raster Render(const std::string& dir, const std::string& pdf, int32_t page, bool gray) {
    const std::string out = dir + "render";
    const std::string cmd = "pdftoppm -r 720 -aa no -aaVector no " + std::string(gray ? "-gray " : "") + "-f " +
                            std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" + pdf + "' '" +
                            out + "' 2>'" + dir + "pdftoppm.err'";
    if (std::system(cmd.c_str()) != 0) return {};
    const Raster big = ReadPnm(out + (gray ? ".pgm" : ".ppm"));
    if (big.width % kZoom != 0 || big.height % kZoom != 0) return {};  // the page is not whole points
    return Sample(big);
}

// Every cross-reference entry must point at "k 0 obj", and startxref at "xref".
void CheckXref(const std::string& text, int32_t objects) {
    // Searches from the end because the trailer comes last and image data before it could hold the
    // same bytes. The 10 added below is the length of "startxref" and its newline.
    const size_t sx = text.rfind("startxref\n");
    ASSERT_NE(sx, std::string::npos);
    const size_t xref = std::strtoul(text.c_str() + sx + 10, nullptr, 10);
    ASSERT_EQ(text.compare(xref, 5, "xref\n"), 0);
    // `objects` includes the free entry 0, so a one-page document with objects 1 to 8 is passed as
    // 9.
    const std::string head = "xref\n0 " + std::to_string(objects) + " \n0000000000 65535 f \n";
    ASSERT_EQ(text.compare(xref, head.size(), head), 0);
    size_t entry = xref + head.size();
    // An entry is 20 bytes long: ten digits of offset, then the ten bytes " 00000 n " and newline.
    // The fixed step works because the entries have no other separators.
    for (int32_t k = 1; k < objects; ++k, entry += 20) {
        ASSERT_EQ(text.compare(entry + 10, 10, " 00000 n \n"), 0) << "entry " << k;
        // The ten digits are cut out first, and base 10 is given so that the leading zeros don't
        // make the number octal.
        const size_t at = std::strtoul(text.substr(entry, 10).c_str(), nullptr, 10);
        const std::string obj = std::to_string(k) + " 0 obj\n";
        EXPECT_EQ(text.compare(at, obj.size(), obj), 0) << "object " << k;
    }
    EXPECT_NE(text.find("/Size " + std::to_string(objects) + " \n"), std::string::npos);
}

// Member order matters: `path` is built from the directory of `fx`, so `fx` has to be declared
// first. The destructor closes the descriptor before `fx` is torn down.
struct Doc {
    Fixture fx;
    std::string path;
    int fd;
    explicit Doc(const std::string& name, int32_t width = 64) : fx(name, width), path(fx.memory.dir + "out.pdf") {
        fd = OpenFile(path);
    }
    ~Doc() { ::close(fd); }
    // Reads by path, so the position of `fd` plays no part. Building the string from a range keeps
    // zero bytes of image data, which a C string would end at.
    std::string Text() const {
        const std::vector<uint8_t> b = ReadFile(path);
        return {b.begin(), b.end()};
    }
};

// Colour and gray documents of several pages, rendered back by pdftoppm,
// match the lines pixel for pixel; the cross-reference table is exact. The
// 40-page case outgrows one assembly buffer at the job end.
TEST(EdgeSinkPDF, PagesRenderBackAsTheLines) {
    if (!HavePdftoppm()) GTEST_SKIP() << "pdftoppm is not installed";
    struct Case {
        const char* what;
        uint32_t colourSpace;
        ES_ImageFormat given;
        int32_t pages;
    } cases[] = {
        {"rgb", 2, {2, 4, 2, 0}, 2},
        {"gray inverted", 0, {0, 1, 0, 0}, 1},
        {"many pages", 2, {2, 4, 2, 0}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Page count and colour space make the name differ between cases, for example "pdf_40_2"
        // and "pdf_1_0".
        Doc doc(std::string("pdf_") + std::to_string(c.pages) + "_" + std::to_string(c.colourSpace));
        ES_EdgeSink* s = doc.fx.Sink(PdfSpec(c.colourSpace, c.colourSpace));
        ASSERT_NE(s, nullptr);
        ES_OutputHandles out{doc.fd, -1};
        ASSERT_EQ(s->ops.StartJob(s, &out, 0, 0), 0);
        std::vector<Page> pages;
        for (int32_t p = 0; p < c.pages; ++p) {
            // Sizes and seeds vary so that a page drawn with another page's box or data is
            // noticed: widths run through 48, 52, 56 and heights from 20 to 24. All stay within
            // the fixture's 64 pixels.
            pages.push_back(MakePage(48 + 4 * (p % 3), 20 + p % 5, c.given, static_cast<uint8_t>(0x40 + p)));
            ASSERT_EQ(RunPage(s, pages.back(), &out), 0) << "page " << p;
        }
        ASSERT_EQ(s->ops.EndJob(s, 0, 0, 0), 0);
        ASSERT_EQ(s->ops.Destroy(s), 0);
        const std::string text = doc.Text();
        // The 15 bytes are the version line (9) and a comment of four bytes above 127 (6), the
        // customary sign that a PDF holds binary data.
        ASSERT_EQ(text.compare(0, 15, "%PDF-1.3\n%\342\343\317\323\n"), 0);
        // Five objects a page and four shared entries, the free one included: 9 for one page, 14
        // for two, 204 for forty.
        CheckXref(text, 5 * c.pages + 4);
        const bool gray = c.colourSpace == 0;
        for (int32_t p = 0; p < c.pages; ++p) {
            if (c.pages > 3 && p != 0 && p != c.pages - 1) continue;  // the ends of a long job
            const Page& page = pages[p];
            const Raster r = Render(doc.fx.memory.dir, doc.path, p + 1, gray);
            // The sizes must agree before any pixel is indexed; a failed render arrives here as 0
            // x 0 and ends the test. Equality also requires that one image pixel covers one point.
            ASSERT_EQ(r.width, page.width) << "page " << p;
            ASSERT_EQ(r.height, page.Height());
            ASSERT_EQ(r.data.size(), static_cast<size_t>(r.width * r.height * r.channels));
            // Mismatches are counted and reported once a page, as one failure per pixel would
            // flood the log.
            int32_t wrong = 0;
            for (int32_t y = 0; y < r.height; ++y) {
                for (int32_t x = 0; x < r.width; ++x) {
                    const Pixel v = page.At(x, y);
                    const uint8_t* got = &r.data[(y * r.width + x) * r.channels];
                    if (gray) {
                        // The gray line's values are the complement of what the page shows: 64 in
                        // the line must render as 191.
                        wrong += got[0] != 255 - v[0];
                    } else {
                        // c0 of an order-0 line is blue: the raster's red is v[2].
                        wrong += got[0] != v[2] || got[1] != v[1] || got[2] != v[0];
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << "page " << p;
        }
    }
}

// Media box and drawing scale follow each resolution on its own; the image
// stream's length object holds exactly the data bytes.
TEST(EdgeSinkPDF, BoxScaleAndLength) {
    // Points are pixels times 300 over the resolution: 48 pixels at 600 give 24, and 50 at 400
    // give 37.5. The third row shows the difference between the two strings: the box becomes the
    // whole number 38 while the matrix keeps 37.500000.
    struct Case {
        int32_t width, height, rx, ry;
        const char* box;
        const char* cm;
    } cases[] = {
        {48, 14, 600, 600, "/MediaBox [ 0 0 24 7 ]", "q\n24.000000 0 0 7.000000 0 0 cm\n/Im1 Do\nQ\n"},
        {48, 14, 600, 300, "/MediaBox [ 0 0 24 14 ]", "q\n24.000000 0 0 14.000000 0 0 cm\n/Im1 Do\nQ\n"},
        {50, 7, 400, 300, "/MediaBox [ 0 0 38 7 ]", "q\n37.500000 0 0 7.000000 0 0 cm\n/Im1 Do\nQ\n"},
        {52, 21, 300, 300, "/MediaBox [ 0 0 52 21 ]", "q\n52.000000 0 0 21.000000 0 0 cm\n/Im1 Do\nQ\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        Doc doc("pdfbox_" + std::to_string(c.rx) + "_" + std::to_string(c.width));
        ES_EdgeSink* s = doc.fx.Sink(PdfSpec(2, 2), ES_WriteFile, c.rx, c.ry);
        ASSERT_NE(s, nullptr);
        ES_OutputHandles out{doc.fd, -1};
        s->ops.StartJob(s, &out, 0, 0);
        ASSERT_EQ(RunPage(s, MakePage(c.width, c.height, {2, 4, 2, 0}, 9), &out), 0);
        ASSERT_EQ(s->ops.EndJob(s, 0, 0, 0), 0);
        s->ops.Destroy(s);
        const std::string text = doc.Text();
        EXPECT_NE(text.find(c.box), std::string::npos);
        // The length counts the drawing commands with their last newline, since "endstream"
        // follows at once. For the first row that is 42 bytes.
        const std::string length = "7 0 obj\n<< /Length " + std::to_string(std::string(c.cm).size()) + " >> \nstream\n" +
                                   c.cm + "endstream\n";
        EXPECT_NE(text.find(length), std::string::npos);
        // The image refers to its length indirectly, through object 8, whose value is checked
        // next: three bytes a pixel, 48 * 14 * 3 = 2016 in the first row.
        EXPECT_NE(text.find("/Length 8 0 R\n"), std::string::npos);
        EXPECT_NE(text.find("8 0 obj\n" + std::to_string(c.width * c.height * 3) + "\nendobj\n"), std::string::npos);
        CheckXref(text, 9);
    }
}

// Refused specifications, and the job and page edges.
TEST(EdgeSinkPDF, RefusalsAndEdges) {
    Fixture fx("pdfedges");
    // The rows depart from PdfSpec(2, 2), which is accepted further down, so a refusal comes from
    // the changed fields.
    struct Bad {
        const char* what;
        ES_SinkSpec spec;
    } bad[] = {
        {"ALLA encoder", [] { auto s = PdfSpec(2, 2); s.encoderType = ES_ENCODER_ALLA; return s; }()},
        {"bits differ", [] { auto s = PdfSpec(2, 2); s.monoSet.bits = 1; return s; }()},
        {"bits 4", PdfSpec(2, 2, 4)},
        {"tag word", [] { auto s = PdfSpec(2, 2); s.colourSet.tagWord = 8; return s; }()},
        {"mono space 1", PdfSpec(1, 2)},
        {"colour space 5", PdfSpec(2, 5)},
        {"1-bit without screen filters", PdfSpec(0, 2, 1)},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(fx.Sink(b.spec), nullptr);
    }
    // Refused sinks must not keep a pool reference; the one left is the fixture's own.
    EXPECT_EQ(fx.pool->references, 1);

    const std::string path = fx.memory.dir + "edges.pdf";
    const int fd = OpenFile(path);
    ES_EdgeSink* s = fx.Sink(PdfSpec(2, 2));
    ASSERT_NE(s, nullptr);
    ES_OutputHandles out{fd, -1};
    s->ops.StartJob(s, &out, 0, 0);
    const Page page = MakePage(32, 6, {2, 4, 2, 0}, 1);
    EXPECT_EQ(RunPage(s, page, &out, 0, false), -1);  // no StartPage
    // Missing lines fail the image before its end is written.
    Page shortPage = page;
    s->ops.StartPage(s, 0, nullptr);
    int64_t none[2] = {-1, -1};
    // Announces 7 lines although the page has 6, which makes the image one line short.
    ASSERT_EQ(s->ops.BeginImage(s, nullptr, 0, 32, 7, &page.format, none, &out, nullptr), 0);
    for (int32_t y = 0; y < 6; ++y) {
        ES_EdgeLine* line = s->ops.GetLine(s);
        ASSERT_NE(line, nullptr);
        FillLine(page, y, line);
        ASSERT_EQ(s->ops.PutLine(s, line), 0);
    }
    EXPECT_EQ(s->ops.EndImage(s), -1);
    s->ops.EndPage(s, nullptr);
    // The failed image must not hold on to lines: all of them are back in the pool.
    EXPECT_EQ(fx.pool->freeEdgeLineCount, fx.pool->edgeLineCount);
    // Destroy must also succeed on a job that was never ended.
    ASSERT_EQ(s->ops.Destroy(s), 0);
    ::close(fd);

    // The offset table holds 799 pages; the 800th is refused and the
    // document stays whole.
    {
        const std::string full = fx.memory.dir + "full.pdf";
        const int ffd = OpenFile(full);
        ES_EdgeSink* f = fx.Sink(PdfSpec(2, 2));
        ASSERT_NE(f, nullptr);
        ES_OutputHandles fout{ffd, -1};
        f->ops.StartJob(f, &fout, 0, 0);
        // Pages of 4 x 1 pixels keep the long job cheap.
        const Page tiny = MakePage(4, 1, {2, 4, 2, 0}, 3);
        for (int32_t p = 0; p < ES_PDF_MAX_PAGES; ++p) ASSERT_EQ(RunPage(f, tiny, &fout), 0) << p;
        EXPECT_EQ(RunPage(f, tiny, &fout), -1);
        ASSERT_EQ(f->ops.EndJob(f, 0, 0, 0), 0);
        f->ops.Destroy(f);
        ::close(ffd);
        const std::vector<uint8_t> b = ReadFile(full);
        // The refused page must leave no objects behind, so the count is that of the accepted
        // pages: 3999 entries for 799.
        CheckXref(std::string(b.begin(), b.end()), 5 * ES_PDF_MAX_PAGES + 4);
    }

    // A job without page images writes nothing at all.
    const int empty = OpenFile(fx.memory.dir + "empty.pdf");
    s = fx.Sink(PdfSpec(2, 2));
    ASSERT_NE(s, nullptr);
    ES_OutputHandles emptyOut{empty, -1};
    s->ops.StartJob(s, &emptyOut, 0, 0);
    EXPECT_EQ(s->ops.EndJob(s, 0, 0, 0), 0);
    s->ops.Destroy(s);
    EXPECT_TRUE(ReadAll(empty).empty());
    ::close(empty);
    // Each sink made above was destroyed, so its reference must be gone too.
    EXPECT_EQ(fx.pool->references, 1);
}

}  // namespace
