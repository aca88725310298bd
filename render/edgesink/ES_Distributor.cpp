/*
 * Routes the renderer's scanlines to one of two edge sinks and, when an image comes with a
 * background file, hands out decoded background lines in place of empty ones from the pool.
 * BeginImage picks the sink by pass and sets state, current, currentLine and decoding, which
 * GetLine, PutLine and EndImage then rely on, so an image has to be begun before lines are moved.
 * Pass-0 images sit inside a page the caller opens and closes on edge sink 1, while a pass-1 image
 * opens its own page on edge sink 2 and EndImage closes it.
 */
#include "render/edgesink/ES_Distributor.h"

#include <cerrno>

#include "platform/posixio.h"

#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/codec/ES_ALLAStage.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\EdgeSink\\src\\ES_Distributor";

// Logs only: control comes back, and the caller decides what to return. The number is a constant
// written at each call, so moving code leaves the logged value unchanged.
void Fatal(const ES_Distributor* d, int32_t line) { ES_LogMessage(d->memory, ES_FATAL, kUnit, line); }

// Reads up to n bytes; the count read (short at the end of the file or on error).
int32_t ReadSome(int fd, uint8_t* out, int32_t n) {
    int32_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, out + done, static_cast<size_t>(n - done));
        // A read interrupted by a signal before any byte arrived is tried again. Other errors end
        // the loop just as the end of the file does, so callers see nothing but a short count.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<int32_t>(r);
    }
    return done;
}

// Most significant byte first, whatever the host's order: 00 00 09 60 gives 0x960, or 2400.
// Widening to uint32_t before the shift keeps a high byte such as 0xC2 out of an int's sign bit.
uint32_t BE32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Ends the background of an image that will not be completed: the decoder's
// held line goes back, its input ends, its page closes.
void DropBackground(ES_Distributor* d) {
    // The flag doubles as a guard: it is cleared before the decoder is touched, so a second call
    // does nothing.
    if (d->decoding == 0) return;
    d->decoding = 0;
    (void)ES_ALLADecoderStage_Abandon(d->decoder);
    (void)d->decoder->ops.EndPage(d->decoder, nullptr);
}

}  // namespace

// Copies both specs but only borrows the pointers. The sinks must be built first, because they may
// rewrite their spec and the copy has to hold the result.
ES_Distributor* ES_Distributor_Create(const ES_SinkSpec* spec1, ES_EdgeSink* sink1, const ES_SinkSpec* spec2,
                                      ES_EdgeSink* sink2, ES_Stream* reader, ES_Encoder* decoder,
                                      ES_LinePool* pool, DCM_WorkMemory* memory) {
    auto* d = static_cast<ES_Distributor*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_Distributor)));
    if (d == nullptr) {
        ES_LogMessage(memory, ES_FATAL, kUnit, 83);
        return nullptr;
    }
    *d = ES_Distributor{};
    d->spec1 = *spec1;
    d->spec2 = *spec2;
    d->memory = memory;
    d->pool = pool;
    d->sink1 = sink1;
    d->sink2 = sink2;
    d->reader = reader;
    d->decoder = decoder;
    d->state = ES_DIST_IDLE;
    d->current = sink1;
    return d;
}

// Null is accepted because the manager's teardown also runs when no distributor was ever built.
int32_t ES_Distributor_Destroy(ES_Distributor* d) {
    if (d != nullptr) DCM_WorkMemory_Free(d->memory, d);
    return 0;
}

int32_t ES_Distributor_StartJob(ES_Distributor* d, ES_OutputHandles* handles, int32_t zero, uint64_t jobValue) {
    d->state = ES_DIST_JOB;
    (void)d->sink1->ops.StartJob(d->sink1, handles, zero, jobValue);
    (void)d->sink2->ops.StartJob(d->sink2, nullptr, 0, jobValue);
    return 0;
}

int32_t ES_Distributor_EndJob(ES_Distributor* d, int32_t zero, uint64_t word1, uint64_t word2) {
    // Set before the sinks are told, so the distributor is idle even when one of them fails.
    d->state = ES_DIST_IDLE;
    int32_t result = d->sink1->ops.EndJob(d->sink1, zero, word1, word2);
    if (result != 0) {
        Fatal(d, 155);
        return result;
    }
    result = d->sink2->ops.EndJob(d->sink2, 0, 0, 0);
    if (result != 0) Fatal(d, 162);
    return result;
}

int32_t ES_Distributor_StartPage(ES_Distributor* d, int32_t monoFlag, const DCM_PageParams* params) {
    // Edge sink 2 hears nothing of the caller's pages; its pages are opened and closed image by
    // image.
    const int32_t result = d->sink1->ops.StartPage(d->sink1, monoFlag, params);
    if (result != 0) Fatal(d, 184);
    return result;
}

int32_t ES_Distributor_EndPage(ES_Distributor* d, void* pageEnd) {
    const int32_t result = d->sink1->ops.EndPage(d->sink1, pageEnd);
    if (result != 0) Fatal(d, 205);
    return result;
}

int32_t ES_Distributor_OpenBackground(ES_Encoder* decoder, const ES_ImageFormat*, const int64_t* handles,
                                      ES_Stream* reader) {
    const int fd = static_cast<int>(static_cast<uint32_t>(handles[0]));
    (void)::lseek(fd, 0, SEEK_SET);
    uint8_t word[4];
    static constexpr uint8_t kMagic[4] = {0xC2, 0xC0, 0xCF, 0xBB};
    // The header is 32 bytes: the mark, six values and a closing word. Reading it moves the
    // descriptor to byte 32, where the image data for the reader begins. Fewer than four bytes
    // here also counts as a foreign file.
    if (ReadSome(fd, word, 4) != 4 || BE32(word) != BE32(kMagic)) return -1;
    uint32_t values[6];
    // A value that cannot be read becomes 0 and needs no check of its own: a file that ends here
    // has no closing word either, and the next test returns -2.
    for (uint32_t& v : values) v = ReadSome(fd, word, 4) == 4 ? BE32(word) : 0;
    if (ReadSome(fd, word, 4) != 4 || BE32(word) != 0xFF) return -2;
    const int32_t width = static_cast<int32_t>(values[0]);
    const int32_t height = static_cast<int32_t>(values[1]);
    // The decoder gets the format stored in the file, not the one the caller passed for the image.
    const ES_ImageFormat format{values[2], values[3], values[4], values[5]};

    (void)decoder->ops.StartPage(decoder, 0, nullptr);
    const int32_t opened = reader->ops.Open(reader, nullptr, 0, 0, static_cast<uint64_t>(handles[0]));
    if (opened != 0) {
        (void)decoder->ops.EndPage(decoder, nullptr);
        return opened;
    }
    const int32_t begun = decoder->ops.BeginImage(decoder, width, height, &format);
    // By now the decoder's page, the stream and the image have been started, so Abandon is needed
    // as well as EndPage; the branch above had only the page to undo.
    if (begun != 0) {
        (void)ES_ALLADecoderStage_Abandon(decoder);
        (void)decoder->ops.EndPage(decoder, nullptr);
    }
    return begun;
}

int32_t ES_Distributor_BeginImage(ES_Distributor* d, int32_t pass, uint8_t* buffer, int32_t bufferBytes,
                                  int32_t width, int32_t height, const ES_ImageFormat* format,
                                  int64_t* backgroundHandles, ES_OutputHandles* outputHandles, void* opaque) {
    if (pass == 0) {
        ES_EdgeSink_SetOps(d->sink1, d->spec1.edgeSinkType);
        d->state = ES_DIST_PASS0;
        d->currentLine = nullptr;
        d->current = d->sink1;
    } else if (pass == 1) {
        if (d->sink2->ops.StartPage(d->sink2, 0, nullptr) != 0) Fatal(d, 253);
        ES_EdgeSink_SetOps(d->sink2, d->spec2.edgeSinkType);
        d->state = ES_DIST_PASS1;
        d->currentLine = nullptr;
        d->current = d->sink2;
    } else {
        // Rejected before state, current or currentLine change, so a wrong pass leaves the
        // distributor as it was.
        Fatal(d, 264);
        return -1;
    }
    ES_ALLADecoder_SetOps(d->decoder);

    int32_t result = 0;
    // A missing array or a first handle of -1 means no background, and GetLine then draws on the
    // pool.
    if (backgroundHandles == nullptr || backgroundHandles[0] == -1) {
        d->decoding = 0;
    } else {
        d->decoding = 1;
        result = ES_Distributor_OpenBackground(d->decoder, format, backgroundHandles, d->reader);
        if (result != 0) {
            d->decoding = 0;  // OpenBackground has ended what it began
            Fatal(d, 280);
        }
    }
    // The sink begins only after the background has opened, so a bad background file never leaves
    // a sink image to undo. In the opposite case, DropBackground takes the decoder back.
    if (result == 0) {
        result = d->current->ops.BeginImage(d->current, buffer, bufferBytes, width, height, format,
                                            backgroundHandles, outputHandles, opaque);
        if (result != 0) {
            Fatal(d, 301);
            DropBackground(d);
        }
    }
    if (result != 0) {
        // No image is open: a pass-1 page is closed again, so that the next
        // image finds both sinks as before this one.
        if (pass == 1) (void)d->sink2->ops.EndPage(d->sink2, nullptr);
        // After a pass-0 failure the page on edge sink 1 stays open, and the caller ends it with
        // EndPage.
        d->state = ES_DIST_JOB;
    }
    return result;
}

// Only one line is remembered at a time, so each has to be put before the next is fetched.
ES_EdgeLine* ES_Distributor_GetLine(ES_Distributor* d) {
    ES_EdgeLine* line = d->decoding != 0 ? d->decoder->ops.GetLine(d->decoder) : ES_LinePool_GetEdgeLine(d->pool);
    if (line == nullptr) {
        Fatal(d, 403);
        return nullptr;
    }
    d->currentLine = line;
    return line;
}

int32_t ES_Distributor_PutLine(ES_Distributor* d) {
    // Without a fetched line, as on a second PutLine in a row, this returns -1 and logs nothing.
    if (d->current == nullptr || d->currentLine == nullptr) return -1;
    ES_EdgeLine* line = d->currentLine;
    d->currentLine = nullptr;  // the sink owns it now; putting it twice would hand it out twice
    const int32_t result = d->current->ops.PutLine(d->current, line);
    if (result != 0) Fatal(d, 429);
    return result;
}

int32_t ES_Distributor_EndImage(ES_Distributor* d) {
    // Kept because state is reset at once, while the end of this function still has to know
    // whether a page on edge sink 2 needs closing.
    const int32_t remembered = d->state;
    d->state = ES_DIST_JOB;
    if (d->currentLine != nullptr) {
        // Fetched and never put (the renderer gave up on the image): back to
        // the pool, or every later page would be one line short.
        ES_LinePool_PutEdgeLine(d->pool, d->currentLine);
        d->currentLine = nullptr;
    }
    int32_t failure = 0;
    if (d->decoding != 0) {
        d->decoding = 0;
        const int32_t decoded = d->decoder->ops.EndImage(d->decoder);
        if (decoded != 0) {
            Fatal(d, 337);
            failure = decoded;
            (void)ES_ALLADecoderStage_Abandon(d->decoder);
        }
        (void)d->decoder->ops.EndPage(d->decoder, nullptr);
    }
    // The sink ends its image even after a background failure, so that it
    // lets go of its stream; the first failure is what the caller learns.
    int32_t result = d->current != nullptr ? d->current->ops.EndImage(d->current) : -1;
    if (result != 0) Fatal(d, 346);
    // The earliest failure wins: a decoder result of -2 stays -2 even if the sink then returns -1,
    // and a later success does not clear it.
    if (failure == 0) failure = result;
    if (remembered == ES_DIST_PASS1) {
        result = d->sink2->ops.EndPage(d->sink2, nullptr);
        if (result != 0) Fatal(d, 355);
        if (failure == 0) failure = result;
    }
    return failure;
}
