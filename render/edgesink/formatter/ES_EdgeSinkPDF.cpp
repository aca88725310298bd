/*
 * Writes the images of a job as one PDF document with uncoded pixel data, sending text objects and
 * image bytes through the same stream. BeginImage emits a page's objects up to the start of its
 * pixel data, PutLine repacks lines and feeds them to the chain, and EndImage closes the image
 * object and adds its length and drawing. EndJob finishes with the page tree, cross-reference
 * table and trailer. Text is gathered in an assembly buffer while a running document offset
 * supplies the object positions. An image needs a started page and exactly as many lines as its
 * height.
 */
#include "render/edgesink/formatter/ES_EdgeSinkPDF.h"

#include <cstdarg>
#include <cstdio>

#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_LineConvert.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/ES_StageReq.h"
#include "render/edgesink/ES_Stream.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\EdgeSink\\Formatter\\src\\ES_EdgeSinkPDF";
constexpr int32_t kNoSet = -999;

ES_EdgeSinkPDF* Sink(ES_EdgeSink* s) { return reinterpret_cast<ES_EdgeSinkPDF*>(s); }

void Fatal(DCM_WorkMemory* memory, int32_t line) { ES_LogMessage(memory, ES_FATAL, kUnit, line); }

bool SpaceOk(uint32_t space) { return space == 0 || space == 2 || space == 3 || space == 4; }

// Gives 0 for an accepted specification, otherwise the number that Create passes to the fatal
// report. The equal-bits rule matters later: Create picks filters and layout from the mono set's
// bits alone.
int32_t CheckSpec(const ES_SinkSpec* spec) {
    if (spec->encoderType != ES_ENCODER_NULL) return 349;
    if (spec->monoSet.bits != spec->colourSet.bits) return 354;
    if (spec->monoSet.bits != 1 && spec->monoSet.bits != 8) return 360;
    if (spec->monoSet.tagWord != 0 || spec->colourSet.tagWord != 0) return 365;
    if (!SpaceOk(spec->monoSet.format.colorSpace)) return 373;
    if (!SpaceOk(spec->colourSet.format.colorSpace)) return 380;
    return 0;
}

// PDF's DeviceRGB takes red first: order 1 (c2, c1, c0, with c0 the blue of
// the run values).
void Normalise(ES_ImageFormat* f) {
    // One byte a pixel for gray, three for spaces 2 and 3, four for space 4. Create applies this
    // to its own copy, so the caller's specification keeps its values.
    f->bytesPerPixel = f->colorSpace <= 1 ? 1 : f->colorSpace <= 3 ? 3 : 4;
    f->packing = 0;
    f->order = f->colorSpace == 2 || f->colorSpace == 3 ? 1 : 0;
}

// Appends formatted text to the assembly buffer; false (nothing appended)
// when it would not fit, so that the caller sends what it holds first.
bool Append(ES_EdgeSinkPDF* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Append(ES_EdgeSinkPDF* sink, const char* format, ...) {
    const int32_t room = ES_PDF_ASSEMBLY - sink->assemblyUsed;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(sink->assembly + sink->assemblyUsed, static_cast<size_t>(room), format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, without the terminator. With 10 bytes of
    // room, 9 characters fit and 10 are refused; putting the terminator back hides the cut piece.
    if (n < 0 || n >= room) {
        sink->assembly[sink->assemblyUsed] = '\0';
        return false;
    }
    sink->assemblyUsed += n;
    // The offset advances when text is buffered, not when it is sent, so it already covers bytes
    // still waiting in the buffer.
    sink->offset += n;
    return true;
}

// Hands the assembled text to the stream; its write result is not examined.
void Send(ES_EdgeSinkPDF* sink) {
    if (sink->assemblyUsed > 0) {
        (void)sink->stream->ops.Write(sink->stream, reinterpret_cast<const uint8_t*>(sink->assembly),
                                      sink->assemblyUsed);
    }
    sink->assemblyUsed = 0;
}

// Appends, sending the buffer first when the text does not fit behind it.
// Fixed texts go as an argument of "%s": the format is always a literal.
void Put(ES_EdgeSinkPDF* sink, const char* format, auto... args) {
    // A refused Append leaves the buffer and offset as they were, so the same arguments can be
    // formatted again after Send, and a Mark taken just before stays right.
    if (Append(sink, format, args...)) return;
    Send(sink);
    (void)Append(sink, format, args...);
}

// Records where an object starts, so it has to run before that object's first Put. Numbers outside
// the table are ignored.
void Mark(ES_EdgeSinkPDF* sink, int32_t object) {
    if (object >= 0 && object < ES_PDF_OBJECTS) sink->objectOffset[object] = sink->offset;
}

int32_t StartJob(ES_EdgeSink* s, ES_OutputHandles*, int32_t, uint64_t) {
    ES_EdgeSinkPDF* sink = Sink(s);
    sink->pages = 0;
    sink->offset = 0;
    sink->assemblyUsed = 0;
    return 0;
}

int32_t EndJob(ES_EdgeSink* s, int32_t, uint64_t, uint64_t) {
    ES_EdgeSinkPDF* sink = Sink(s);
    // The PDF header goes out with the job's first image, so a job without images ends without
    // writing a trailer to nothing.
    if (sink->pages == 0) return 0;
    sink->assemblyUsed = 0;
    Mark(sink, 3);
    Put(sink, "%d 0 obj\n<< \n/Type /Pages \n/Kids [ ", 3);
    // The page object of page i is 5i - 1, so three pages list objects 4, 9 and 14.
    for (int32_t i = 1; i <= sink->pages; ++i) Put(sink, "%d 0 R ", 5 * i - 1);
    Put(sink, "] \n/Count %ld \n>> \nendobj\n", static_cast<long>(sink->pages));
    // One more than the highest object number, as entry 0 counts too. Two pages give 14: entries 0
    // to 13, the last being the second page's length object.
    const int32_t n = 5 * sink->pages + 4;
    // Taken before the table is put, because startxref has to give the byte position of the word
    // "xref".
    const int32_t xref = sink->offset;
    Mark(sink, n);
    Put(sink, "xref\n0 %d \n%.10d %.5d f \n", n, 0, 65535);
    // PDF readers find entries by position, so each must be exactly 20 bytes: 10 digits, a space,
    // 5 digits, a space, the letter n, a space and a newline.
    for (int32_t k = 1; k < n; ++k) Put(sink, "%.10ld %.5d n \n", static_cast<long>(sink->objectOffset[k]), 0);
    Put(sink, "trailer\n<< \n/Size %d \n/Root 1 0 R \n>> \nstartxref\n%ld\n%%%%EOF\n", n, static_cast<long>(xref));
    Send(sink);
    return sink->stream->ops.Flush(sink->stream) != 0 ? 1 : 0;
}

int32_t StartPage(ES_EdgeSink* s, int32_t monoFlag, const DCM_PageParams*) {
    ES_EdgeSinkPDF* sink = Sink(s);
    const ES_PageSet* set = monoFlag != 0 ? &sink->spec.monoSet : &sink->spec.colourSet;
    sink->monoFlag = monoFlag;
    sink->bits = static_cast<int32_t>(set->bits);
    // Points into the record's own copy of the specification, not the caller's, so it stays valid
    // for the life of the record.
    sink->set = &set->format;
    return sink->chain->ops.StartPage(sink->chain, monoFlag, sink->spec.controller);
}

// Clearing the set makes BeginImage refuse images until the next StartPage.
int32_t EndPage(ES_EdgeSink* s, void* pageEnd) {
    ES_EdgeSinkPDF* sink = Sink(s);
    sink->bits = kNoSet;
    sink->set = nullptr;
    return sink->chain->ops.EndPage(sink->chain, pageEnd);
}

const char* ColourName(uint32_t space) {
    static constexpr const char* kNames[5] = {"Gray", "Gray", "RGB", "RGB", "CMYK"};
    return space < 5 ? kNames[space] : "Gray";
}

// Opens the stream, then the chain, and writes everything of the page that precedes its pixels.
// Page p owns objects 5p - 1 (page), 5p (resources), 5p + 1 (image), 5p + 2 (drawing) and 5p + 3
// (length), so page 2 uses 9 to 13. The image counts as open only after the last step, so PutLine
// refuses lines after any failure here.
int32_t BeginImage(ES_EdgeSink* s, uint8_t* buffer, int32_t size, int32_t width, int32_t height,
                   const ES_ImageFormat* format, int64_t*, ES_OutputHandles* outputHandles, void*) {
    ES_EdgeSinkPDF* sink = Sink(s);
    sink->imageOpen = 0;
    if (sink->set == nullptr) {
        Fatal(sink->memory, 534);
        return -1;
    }
    // Five objects a page: the offset table ends the job's page count.
    if (format == nullptr || width <= 0 || height <= 0 || sink->pages >= ES_PDF_MAX_PAGES) return -1;
    if (format->bytesPerPixel < 1 || format->bytesPerPixel > 4) return -1;
    sink->given = *format;
    sink->output = *sink->set;
    // Gray of colour space 0 is ink: DeviceGray wants light, whichever set
    // (mono or colour) the page uses.
    sink->invertGray = sink->set->colorSpace == 0 ? 1 : 0;
    // Done before the page number is taken, so an image refused up to this point uses up no object
    // numbers.
    if (ES_ImageFormat_ChannelMap(&sink->given, &sink->output, sink->map) != 0) return -1;
    const int32_t page = ++sink->pages;
    sink->width = width;
    sink->height = height;
    sink->lines = 0;
    sink->assemblyUsed = 0;
    sink->lineBytes = static_cast<int32_t>(sink->output.bytesPerPixel) * width;
    const uint64_t handle = outputHandles != nullptr ? static_cast<uint64_t>(outputHandles->output) : ~uint64_t{0};
    const int32_t opened = sink->stream->ops.Open(sink->stream, buffer, size, 1, handle);
    if (opened != 0) return opened;
    const int32_t begun = sink->chain->ops.BeginImage(sink->chain, width, height, &sink->output);
    if (begun != 0) {
        // The stream is already open here, so it has to be dropped along with the image the chain
        // refused.
        ES_Stream_Discard(sink->stream);
        return begun;
    }
    // The header and the two fixed objects belong to the document and go out once. The header is
    // 15 bytes long, so object 1 is marked at offset 15.
    if (page == 1) {
        Put(sink, "%s", "%PDF-1.3\n%\342\343\317\323\n");
        Mark(sink, 1);
        Put(sink, "%d 0 obj\n<< \n/Type /Catalog \n/Outlines %d 0 R \n/Pages %d 0 R \n>> \nendobj\n", 1, 2, 3);
        Mark(sink, 2);
        Put(sink, "%d 0 obj\n<< \n/Type /Outlines \n/Count 0 \n>> \nendobj\n", 2);
        Send(sink);
    }
    // In integers: a quotient like 21 / 300 * 300 comes out a hair above 21 in
    // doubles, and its ceiling would leave a blank strip above the image.
    const auto boxW = static_cast<int32_t>((int64_t{width} * 300 + sink->resolutionX - 1) / sink->resolutionX);
    // Rounded up so that the box covers a fractional size: 1001 lines at 600 dpi are 500.5 units,
    // and (300300 + 599) / 600 gives 501.
    const auto boxH = static_cast<int32_t>((int64_t{height} * 300 + sink->resolutionY - 1) / sink->resolutionY);
    Mark(sink, 5 * page - 1);
    Put(sink,
        "%d 0 obj\n<< \n/Type /Page \n/Parent %d 0 R \n/MediaBox [ 0 0 %d %d ] \n/Contents %d 0 R \n"
        "/Resources %d 0 R \n>> \nendobj\n",
        5 * page - 1, 3, boxW, boxH, 5 * page + 2, 5 * page);
    Mark(sink, 5 * page);
    Put(sink, "%d 0 obj\n<< \n/ProcSet [ /PDF /ImageC ] \n/XObject << /Im1 %d 0 R >> \n>> \nendobj\n", 5 * page,
        5 * page + 1);
    Mark(sink, 5 * page + 1);
    // The length is a reference to object 5p + 3, because the byte count is known only when the
    // chain has ended the image.
    Put(sink,
        "%d 0 obj\n<< \n/Type /XObject \n/Subtype /Image \n/Width %ld \n/Height %ld \n/ColorSpace /Device%s \n"
        "/BitsPerComponent %d \n/Length %ld 0 R\n>> \nstream\n",
        5 * page + 1, static_cast<long>(width), static_cast<long>(height), ColourName(sink->output.colorSpace),
        sink->bits, static_cast<long>(5 * page + 3));
    // The chain was built on this same stream, so the buffered text has to leave before the first
    // line reaches the chain.
    Send(sink);
    sink->imageOpen = 1;
    return 0;
}

int32_t EndImage(ES_EdgeSink* s) {
    ES_EdgeSinkPDF* sink = Sink(s);
    if (sink->imageOpen == 0 || sink->lines != sink->height) return -1;
    sink->imageOpen = 0;
    // The result is the image's byte count, or negative on failure. Pixel data does not pass
    // through Append, so the count is added to the offset separately below.
    const int32_t bytes = sink->chain->ops.EndImage(sink->chain);
    if (bytes < 0) {
        ES_Stream_Discard(sink->stream);
        return bytes;
    }
    if (sink->stream->ops.Flush(sink->stream) != 0) {
        ES_Stream_Discard(sink->stream);
        return -1;
    }
    const int32_t page = sink->pages;
    sink->offset += bytes;
    sink->assemblyUsed = 0;
    Put(sink, "%s", "\nendstream\nendobj\n");
    // Object 5p + 3 goes out before 5p + 2. File order is free, because the cross-reference table
    // locates each object by its own offset.
    Mark(sink, 5 * page + 3);
    // The end-of-line before "endstream" is not part of the stream's data.
    Put(sink, "%ld 0 obj\n%ld\nendobj\n", static_cast<long>(5 * page + 3), static_cast<long>(bytes));
    // PDF draws an image into a one-by-one square, which the matrix stretches to the page: 2400
    // pixels at 600 dpi give 300 / 600 * 2400 = 1200 units, the scale of the media box.
    const float sx = 300.0f / static_cast<float>(sink->resolutionX) * static_cast<float>(sink->width);
    const float sy = 300.0f / static_cast<float>(sink->resolutionY) * static_cast<float>(sink->height);
    char drawing[128];
    const int drawn = std::snprintf(drawing, sizeof drawing, "q\n%f 0 0 %f 0 0 cm\n/Im1 Do\nQ\n", static_cast<double>(sx),
                                    static_cast<double>(sy));
    Mark(sink, 5 * page + 2);
    // The count includes the drawing's closing newline, so the declared length matches the text
    // exactly and "endstream" starts a new line.
    Put(sink, "%d 0 obj\n<< /Length %d >> \nstream\n", 5 * page + 2, drawn);
    Put(sink, "%sendstream\nendobj\n", drawing);
    Send(sink);
    return sink->stream->ops.Close(sink->stream);
}

ES_EdgeLine* GetLine(ES_EdgeSink* s) {
    ES_EdgeSinkPDF* sink = Sink(s);
    return sink->chain->ops.GetLine(sink->chain);
}

// Returns 0 for an accepted line, 1 when it is refused before the chain and 2 when the chain
// fails. A refused line goes back to the pool here; once handed to the chain it is no longer this
// method's to return.
int32_t PutLine(ES_EdgeSink* s, ES_EdgeLine* line) {
    ES_EdgeSinkPDF* sink = Sink(s);
    if (sink->imageOpen == 0 || sink->lines >= sink->height) {
        ES_LinePool_PutEdgeLine(sink->pool, line);
        return 1;
    }
    if (ES_EdgeLine_Repack(line, static_cast<int32_t>(sink->given.bytesPerPixel),
                           static_cast<int32_t>(sink->output.bytesPerPixel), sink->map, sink->invertGray) != 0) {
        ES_LinePool_PutEdgeLine(sink->pool, line);
        return 1;
    }
    if (sink->chain->ops.PutEdgeLine(sink->chain, line) < 0) return 2;
    ++sink->lines;
    return 0;
}

// The chain goes before the stream it was built on, and the record last because both pointers live
// in it. A non-zero result from either stops the teardown there.
int32_t Destroy(ES_EdgeSink* s) {
    ES_EdgeSinkPDF* sink = Sink(s);
    if (sink->chain->ops.Destroy(sink->chain) != 0) return 1;
    if (sink->stream->ops.Destroy(sink->stream) != 0) return 2;
    DCM_WorkMemory_Free(sink->memory, sink);
    return 0;
}

}  // namespace

ES_EdgeSink* ES_EdgeSinkPDF_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t, ES_WriteFunc writer,
                                   int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory) {
    if (spec == nullptr || pool == nullptr || resolutionX <= 0 || resolutionY <= 0) return nullptr;
    if (const int32_t line = CheckSpec(spec); line != 0) {
        Fatal(memory, line);
        Fatal(memory, 212);
        return nullptr;
    }
    auto* sink = static_cast<ES_EdgeSinkPDF*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_EdgeSinkPDF)));
    if (sink == nullptr) return nullptr;
    *sink = ES_EdgeSinkPDF{};
    // A private copy, because the page sets and the filter list are changed below.
    sink->spec = *spec;
    Normalise(&sink->spec.monoSet.format);
    Normalise(&sink->spec.colourSet.format);
    sink->invertGray = 0;  // set per page from the page's set
    sink->memory = memory;
    sink->pool = pool;
    sink->resolutionX = resolutionX;
    sink->resolutionY = resolutionY;
    // Multiplied in 64 bits, since the product can exceed the stream's 32-bit size; such a size is
    // passed as 0.
    const int64_t size = int64_t{ES_SpecCodecLines(spec)} * pool->lineLength * pool->bytesPerPixel;
    sink->stream = ES_Stream_Create(ES_STREAM_DIRECT, size <= INT32_MAX ? static_cast<int32_t>(size) : 0,
                                    pool->bytesPerPixel, writer, memory);
    if (sink->stream == nullptr) {
        Fatal(memory, 229);
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    int32_t form[ES_SINKSPEC_FILTERS] = {};
    int32_t layout = ES_FORM_EDGE;
    // One-bit output needs its two leading filters in this order, each with its own form, and a
    // raster layout at the end of the chain.
    if (sink->spec.monoSet.bits == 1) {
        if (sink->spec.filterType[0] != ES_FILTER_ERRORDIFFUSION || sink->spec.filterType[1] != ES_FILTER_SEP2CONTONE) {
            sink->stream->ops.Destroy(sink->stream);
            Fatal(memory, 248);
            ES_LogMessage(memory, "Set screen filter!!\n");
            DCM_WorkMemory_Free(memory, sink);
            return nullptr;
        }
        form[0] = ES_FORM_EDGE;
        form[1] = ES_FORM_PLANAR;
        layout = ES_FORM_RASTER;
    } else {
        // An end mark in the first slot empties the filter list, so 8-bit lines go straight to the
        // null encoder.
        sink->spec.filterType[0] = ES_FILTER_END;
    }
    const ES_PageSet& mono = sink->spec.monoSet;
    const ES_PageSet& colour = sink->spec.colourSet;
    sink->chain = ES_Chain_Create(sink->spec.filterType, sink->spec.filterParam, form, ES_ENCODER_NULL,
                                  sink->spec.encoderParam, layout, mono.bits, mono.tagWord, &mono.format, colour.bits,
                                  colour.tagWord, &colour.format, pool, sink->stream, nullptr, memory);
    if (sink->chain == nullptr) {
        sink->stream->ops.Destroy(sink->stream);
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    // Until StartPage there is no selected set, the same state that EndPage restores.
    sink->bits = kNoSet;
    ES_EdgeSink* s = reinterpret_cast<ES_EdgeSink*>(sink);
    ES_EdgeSinkPDF_SetOps(s);
    return s;
}

// Reaches through the chain and stream pointers, so it can run only once Create has built both.
void ES_EdgeSinkPDF_SetOps(ES_EdgeSink* s) {
    ES_EdgeSinkPDF* sink = Sink(s);
    sink->ops.StartJob = StartJob;
    sink->ops.EndJob = EndJob;
    sink->ops.StartPage = StartPage;
    sink->ops.EndPage = EndPage;
    sink->ops.BeginImage = BeginImage;
    sink->ops.EndImage = EndImage;
    sink->ops.GetLine = GetLine;
    sink->ops.PutLine = PutLine;
    sink->ops.Destroy = Destroy;
    ES_Chain_SetOps(sink->chain, &sink->spec);
    ES_Stream_SetOps(sink->stream, ES_STREAM_DIRECT);
}
