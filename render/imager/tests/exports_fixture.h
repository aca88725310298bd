// Fixture of the export, controller and imager-job tests: a real handle from
// ZB_Initialize (output and resource stand-ins), the page manager replaced by
// the recorder, a recording filter put at the head of each page's chain, and
// the imager log opened on a temporary file so that check messages can be read.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lifecycle_blocks.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/IMG_CommandFilter.h"
#include "render/imager/IMG_CommandFilterTerminator.h"
#include "render/imager/IMG_CommandProcessor.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/imager/ZB_Exports.h"
#include "render/pagemanager/PM_Recorder.h"

namespace extest {

// One call that reached the head of the chain.
struct Call {
    int slot = -1;               // IMG_CommandFilter slot
    std::vector<double> v;       // scalar arguments in order (points as x, y)
    // The copy is shallow: a pointer inside the record is kept as a pointer, and what it points to
    // is not saved.
    std::vector<uint8_t> bytes;  // copy of the record argument, if any
};

// Laid out as the terminator so that the slots it does not take over act on the page.
struct Recording {
    // This must stay the first member. The handlers receive only an IMG_Filter, and log() casts
    // that address straight to a Recording.
    IMG_CommandFilter front;
    IMG_Page* page;
    // Not owned. The vector has to outlive the chain, since handlers append to it until the filter
    // is destroyed.
    std::vector<Call>* calls;
};

// Valid only for a filter made by InstallRecording; on another filter of the chain the cast would
// read past its own fields.
inline std::vector<Call>& log(IMG_Filter f) { return *reinterpret_cast<Recording*>(f)->calls; }
// Stores one call. The record is copied at once, so later changes to it, such as the one
// setLogFont makes below, do not show in the log. A null record leaves bytes empty.
inline void add(IMG_Filter f, int slot, std::vector<double> v, const void* record = nullptr, size_t bytes = 0) {
    Call c;
    c.slot = slot;
    c.v = std::move(v);
    if (record != nullptr) c.bytes.assign(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + bytes);
    log(f).push_back(std::move(c));
}
// Frees an array that was handed over with the call, using the job memory that the filter's
// context points to. Null is accepted, so optional arrays need no test at the call.
inline void release(IMG_Filter f, void* p) {
    if (p != nullptr) IMG_Memory_Free(f->context->memory, p);
}
// Flattens n points to 2n numbers, so (1,2) and (3,4) become 1, 2, 3, 4. With n = 0 the result is
// empty.
inline std::vector<double> pts(const IMG_Point* p, int n) {
    std::vector<double> v;
    for (int k = 0; k < n; ++k) {
        v.push_back(p[k].x);
        v.push_back(p[k].y);
    }
    return v;
}

// Puts a recording filter in front of the chain of the open page.
inline void InstallRecording(IMG_Job* job, std::vector<Call>* calls) {
    IMG_CommandProcessor* p = job->processor;
    // A failed ASSERT leaves only this function, with the chain as it was; the caller carries on.
    ASSERT_NE(p, nullptr);
    // The last filter of the chain is taken to be the terminator, whose slots and page are
    // borrowed below.
    IMG_CommandFilter* end = p->head;
    while (end->next != nullptr) end = end->next;
    // Taken from the job's memory because the destroy handler gives the block back there.
    auto* r = static_cast<Recording*>(IMG_Memory_Alloc(job->context.memory, sizeof(Recording)));
    ASSERT_NE(r, nullptr);
    // The old head becomes the filter behind this one, which flush, showPage and endPage reach as
    // s->next.
    IMG_CommandFilter_Init(&r->front, &job->context, static_cast<int32_t>(job->pageCount), p->head);
    // Copies what lies before context, the terminator's handlers included, and leaves the context
    // set by Init. It has to run after Init and before the assignments below, which would
    // otherwise be overwritten.
    std::memcpy(&r->front, end, offsetof(IMG_CommandFilter, context));
    // The copied terminator handlers look for their page in this place, so it must be the
    // terminator's own page.
    r->page = reinterpret_cast<IMG_CommandFilterTerminator*>(end)->page;
    r->calls = calls;
    IMG_CommandFilter& f = r->front;
    // The rest of the chain goes first, because s is still needed to reach it; only then is the
    // filter's own block freed.
    f.destroy = [](IMG_Filter s) {
        IMG_CommandFilter_DestroyNext(s);
        release(s, s);
        return 0;
    };
    // Passed on without a record, so flushes do not appear among the calls a test compares.
    f.flush = [](IMG_Filter s) { return IMG_CommandFilter_FlushAll(s->next); };
    // Recorded and also passed on, so the page behind the recorder still sees it. Most drawing
    // handlers below stop the call here instead.
    f.showPage = [](IMG_Filter s) {
        add(s, 2, {});
        return s->next->showPage(s->next);
    };
    f.endPage = [](IMG_Filter s) { return s->next->endPage(s->next); };
    // The bytes hold the pointer itself, not the object: a test can check which object arrived,
    // but not its content.
    f.setColorParameter = [](IMG_Filter s, CST_ColorObject* c) {
        add(s, 4, {}, &c, sizeof c);
        return 0;
    };
    // Logs the count and then the coordinates, so two points (1,2) and (3,4) give 2, 1, 2, 3, 4.
    // The handler owns the array and must free it, but only after pts() has read it.
    f.drawLine = [](IMG_Filter s, uint16_t n, IMG_Point* p) {
        std::vector<double> v{double(n)};
        auto q = pts(p, n);
        v.insert(v.end(), q.begin(), q.end());
        add(s, 5, v);
        release(s, p);
        return 0;
    };
    // Only the count is logged, yet both arrays belong to the handler and are freed.
    f.drawScanline = [](IMG_Filter s, uint16_t n, IMG_Point* p, uint16_t* w) {
        add(s, 6, {double(n)});
        release(s, p);
        release(s, w);
        return 0;
    };
    f.drawRectangle = [](IMG_Filter s, IMG_Point a, IMG_Point b, uint8_t inclusive) {
        add(s, 7, {a.x, a.y, b.x, b.y, double(inclusive)});
        return 0;
    };
    f.drawEllipse = [](IMG_Filter s, IMG_Point c, float rx, float ry, float a0, float a1, int32_t kind) {
        add(s, 9, {c.x, c.y, rx, ry, a0, a1, double(kind)});
        return 0;
    };
    f.drawCircle = [](IMG_Filter s, IMG_Point c, float r, float a0, float a1, int32_t kind) {
        add(s, 10, {c.x, c.y, r, a0, a1, double(kind)});
        return 0;
    };
    // The start point and the count are logged; the other points are freed unread.
    f.drawBezier = [](IMG_Filter s, IMG_Point start, IMG_Point* p, uint16_t n) {
        add(s, 11, {start.x, start.y, double(n)});
        release(s, p);
        return 0;
    };
    f.drawRoundRectangle = [](IMG_Filter s, IMG_Point a, IMG_Point b, float rx, float ry) {
        add(s, 12, {a.x, a.y, b.x, b.y, rx, ry});
        return 0;
    };
    f.drawImageMask = [](IMG_Filter s, IMG_ImageMaskRecord* r, const uint8_t*) {
        add(s, 13, {}, r, sizeof *r);
        return 0;
    };
    // The three data pointers are logged as 1 or 0 for present or null, and their content is not
    // looked at. The record itself goes into bytes.
    f.drawImage = [](IMG_Filter s, IMG_ImageRecord* r, const uint8_t* mask, const uint8_t* palette,
                     const uint8_t* image, const char*) {
        add(s, 14, {double(mask != nullptr), double(palette != nullptr), double(image != nullptr)}, r, sizeof *r);
        return 0;
    };
    f.drawFont = [](IMG_Filter s, IMG_Point p, const uint8_t*) {
        add(s, 15, {p.x, p.y});
        return 0;
    };
    f.setLogFont = [](IMG_Filter s, IMG_FontRecord* font) {
        add(s, 16, {}, font, sizeof *font);
        // Written after the copy was taken: the log shows the font as it arrived, while the
        // caller's record carries this answer back.
        font->actualCharSet = 0x55;
        return 0;
    };
    // Of the four values in r only the first and the last are logged, after x, y and the flags.
    f.drawCodeFont = [](IMG_Filter s, double p[2], const IMG_TextString* t, uint32_t flags, const double r[4]) {
        add(s, 17, {p[0], p[1], double(flags), r[0], r[3]}, t, sizeof *t);
        return 0;
    };
    f.drawDataFont = [](IMG_Filter s, double p[2], const IMG_GlyphRef* g) {
        add(s, 18, {p[0], p[1], double(g->glyphId)});
        return 0;
    };
    f.startFontRegister = [](IMG_Filter s) { add(s, 19, {}); return 0; };
    f.endFontRegister = [](IMG_Filter s) { add(s, 20, {}); return 0; };
    // Neither output argument is written, so a caller gets success and keeps the values it had put
    // there.
    f.getFontRegister = [](IMG_Filter s, RND_FontRegisterRecord**, int32_t*) { add(s, 21, {}); return 0; };
    f.initPath = [](IMG_Filter s) { add(s, 22, {}); return 0; };
    f.movePoint = [](IMG_Filter s, IMG_Point p) { add(s, 23, {p.x, p.y}); return 0; };
    f.addRectanglePath = [](IMG_Filter s, IMG_Point p) { add(s, 24, {p.x, p.y}); return 0; };
    // Logs the same sequence as drawLine, but the points are const here and stay with the caller,
    // so nothing is freed.
    f.addLinePath = [](IMG_Filter s, const IMG_Point* p, uint16_t n) {
        std::vector<double> v{double(n)};
        auto q = pts(p, n);
        v.insert(v.end(), q.begin(), q.end());
        add(s, 25, v);
        return 0;
    };
    f.addEllipsePath = [](IMG_Filter s, IMG_Point c, float rx, float ry, float a0, float a1, int32_t kind) {
        add(s, 26, {c.x, c.y, rx, ry, a0, a1, double(kind)});
        return 0;
    };
    f.addBezierPath = [](IMG_Filter s, const IMG_Point*, uint16_t n) {
        add(s, 28, {double(n)});
        return 0;
    };
    f.addRoundRectanglePath = [](IMG_Filter s, IMG_Point a, IMG_Point b, float rx, float ry) {
        add(s, 29, {a.x, a.y, b.x, b.y, rx, ry});
        return 0;
    };
    f.closePath = [](IMG_Filter s) { add(s, 30, {}); return 0; };
    f.drawPath = [](IMG_Filter s) { add(s, 31, {}); return 0; };
    f.initClip = [](IMG_Filter s) { add(s, 32, {}); return 0; };
    f.setRectangleClip = [](IMG_Filter s, uint32_t mode, IMG_Point a, IMG_Point b) {
        add(s, 33, {double(mode), a.x, a.y, b.x, b.y});
        return 0;
    };
    f.clipPath = [](IMG_Filter s, uint32_t mode) { add(s, 35, {double(mode)}); return 0; };
    f.setSolidColor = [](IMG_Filter s, uint32_t target, int32_t space, const uint8_t c[3]) {
        add(s, 41, {double(target), double(space), double(c[0]), double(c[1]), double(c[2])});
        return 0;
    };
    f.setHatchPattern = [](IMG_Filter s, uint32_t target, IMG_HatchRecord* r) {
        add(s, 42, {double(target)}, r, sizeof *r);
        return 0;
    };
    f.setMaskPattern = [](IMG_Filter s, uint32_t target, IMG_MaskPatternRecord* r, const uint8_t*) {
        add(s, 43, {double(target)}, r, sizeof *r);
        return 0;
    };
    f.setRasterPattern = [](IMG_Filter s, uint32_t target, IMG_RasterPatternRecord* r, const uint8_t*) {
        add(s, 44, {double(target)}, r, sizeof *r);
        return 0;
    };
    f.setDrawMode = [](IMG_Filter s, uint32_t m) { add(s, 45, {double(m)}); return 0; };
    f.setRopMode = [](IMG_Filter s, uint32_t kind, uint32_t code) { add(s, 46, {double(kind), double(code)}); return 0; };
    f.setFillRule = [](IMG_Filter s, uint32_t r) { add(s, 47, {double(r)}); return 0; };
    f.setStrokeWidth = [](IMG_Filter s, float w) { add(s, 48, {w}); return 0; };
    f.setCapStyle = [](IMG_Filter s, uint32_t c) { add(s, 49, {double(c)}); return 0; };
    f.setJoinStyle = [](IMG_Filter s, uint32_t j) { add(s, 50, {double(j)}); return 0; };
    f.setMiterLimit = [](IMG_Filter s, float l) { add(s, 51, {l}); return 0; };
    // The dashes are logged only for style 6: style 6, unit 1 and dashes 3, 1 give 6, 1, 2, 3, 1,
    // while another style stops after the count. The array is freed for every style.
    f.setLineStyle = [](IMG_Filter s, uint32_t style, float unit, uint16_t n, float* dashes) {
        std::vector<double> v{double(style), unit, double(n)};
        if (style == 6 && dashes != nullptr) v.insert(v.end(), dashes, dashes + n);
        add(s, 52, v);
        release(s, dashes);
        return 0;
    };
    f.setGraphicMode = [](IMG_Filter s, uint8_t fill, uint8_t line) { add(s, 53, {double(fill), double(line)}); return 0; };
    f.adjustStroke = [](IMG_Filter s, uint8_t flag) { add(s, 54, {double(flag)}); return 0; };
    f.setMatrix = [](IMG_Filter s, const IMG_Matrix* m) {
        add(s, 55, {m->a, m->b, m->c, m->d, m->tx, m->ty});
        return 0;
    };
    // Done last, when every slot is set; from here on, calls that start at the processor's head
    // meet the recorder first.
    p->head = &r->front;
}

// Fields that are not set here stay 0. The exact sizes repeat the whole-pixel ones, so a test of
// fractional sizes must change them itself.
inline ZB_PageRecord PageRecord(uint16_t width, uint16_t height, uint16_t orientation = 1, uint16_t colourPage = 2) {
    ZB_PageRecord r{};
    r.size = sizeof r;
    r.colourPage = colourPage;
    r.width = width;
    r.height = height;
    r.orientation = orientation;
    r.widthExact = width;
    r.heightExact = height;
    return r;
}

// Margins 100 pixels each side of a page of the given size.
inline ZB_PageParams PageParams(float width, float height, uint16_t rotate = 0) {
    ZB_PageParams p{};
    p.size = sizeof p;
    p.rotate = rotate;
    p.paperCode = 4;
    p.leftMargin = 100;
    p.topMargin = 120;
    // The margins are taken off twice: a page of 4961 x 7016 gets a printable part of 4761 x 6776
    // that starts at (100, 120). The page must be larger than 200 x 240 for this to stay positive.
    p.printableWidth = width - 200;
    p.printableHeight = height - 240;
    return p;
}

// A test calls Open first and checks its result, then StartPage, and then the exports under test;
// calls, Recorded and TakeLog show what came of them. TearDown also copes with an Open that failed
// or was never made.
class Exports : public ::testing::Test {
protected:
    // Builds the handle; false leaves the test to fail.
    bool Open() {
        handle = ZB_Initialize(&blocks.init, &blocks.output, &blocks.sink, blocks.colour.get(), blocks.reserved,
                               &blocks.resource);
        if (handle == nullptr) return false;
        job = handle->imgJob;
        controller = handle->controller;
        // Kept aside while the recorder takes its place, and put back in TearDown so that
        // ZB_Finalize meets the page manager that ZB_Initialize left.
        savedPageManager = job->context.pageManager;
        job->context.pageManager = nullptr;
        PM_Recorder_Init(recorder.get());
        IMG_PageManagerInterface_SetRecorder(job->pmInterface, recorder.get());
        // The fixture owns this file and the job only borrows it; a tmpfile is deleted when it is
        // closed.
        logFile = std::tmpfile();
        job->context.log = logFile;
        return true;
    }
    void TearDown() override {
        if (handle != nullptr) {
            // Taken from the job before ZB_Finalize, so that the file is closed once, by the
            // fixture below.
            job->context.log = nullptr;
            job->context.pageManager = savedPageManager;
            EXPECT_EQ(ZB_Finalize(handle), 0);
        }
        handle = nullptr;
        if (logFile != nullptr) std::fclose(logFile);
        logFile = nullptr;
        logRead = 0;
    }
    // Opens a page and records what reaches its chain.
    int32_t StartPage(ZB_PageRecord record, ZB_PageParams params, const ZB_OutputDescriptor* output = nullptr) {
        // Kept in a member so that the record passed by address still exists after this method
        // returns, and can be read by the test.
        lastRecord = record;
        int32_t r = ZB_StartPage(handle, &lastRecord, output, &params);
        // Depends on the processor and not on r, so a start that leaves no processor just returns
        // its code. The recorder goes in after ZB_StartPage, so what that call itself sends down
        // the chain is not in calls, and earlier entries are not cleared.
        if (job->processor != nullptr) InstallRecording(job, &calls);
        return r;
    }
    // Check messages written since the last call.
    std::string TakeLog() {
        std::fflush(logFile);
        long end = std::ftell(logFile);
        // Only the part from logRead to the end is new: if 40 bytes were taken before and the file
        // now ends at 65, this reads 25.
        std::string text(static_cast<size_t>(end - logRead), '\0');
        // C requires a reposition between writing and reading on one stream; the seek after the
        // read serves the same purpose for the next message and returns to the end.
        std::fseek(logFile, logRead, SEEK_SET);
        size_t got = std::fread(text.data(), 1, text.size(), logFile);
        text.resize(got);
        std::fseek(logFile, end, SEEK_SET);
        logRead = end;
        return text;
    }
    // The recorder's last call of a name, or null.
    const PM_RecordedCall* Recorded(const char* op) const {
        // Searches backwards, so the latest call of that name wins. An empty recorder starts at -1
        // and falls through to null. The result points into the recorder and is not a copy.
        for (int k = recorder->count - 1; k >= 0; --k)
            if (std::strcmp(recorder->calls[k].op, op) == 0) return &recorder->calls[k];
        return nullptr;
    }

    // Must be declared before blocks, whose constructor puts this path into the temporary prefix;
    // members are initialised in order of declaration.
    std::string scratch = lctest::ScratchDir();
    lctest::Blocks blocks{scratch};
    ZB_Handle* handle = nullptr;
    IMG_Job* job = nullptr;
    DCM_Controller* controller = nullptr;
    PM_PageManager* savedPageManager = nullptr;
    std::unique_ptr<PM_Recorder> recorder = std::make_unique<PM_Recorder>();
    std::vector<Call> calls;
    ZB_PageRecord lastRecord{};
    FILE* logFile = nullptr;
    long logRead = 0;
};

}  // namespace extest
