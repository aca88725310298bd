/*
 * Builds the connected parts of the edge-sink path, takes them down again, and passes job and page
 * calls on to the distributor. Create works out the pool's needs from both specs, then makes the
 * pool, the sinks, the reader, the decoder and the distributor in that order, because later parts
 * are given earlier ones. The sinks and the decoder share the pool, each with a reference of its
 * own. Image and line calls do not pass through here: the renderer fetches the distributor and
 * drives it directly.
 */
#include "render/edgesink/ES_EdgeSinkMgr.h"

#include "render/edgesink/ES_Distributor.h"
#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/ES_StageReq.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_ALLAStage.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\EdgeSink\\src\\ES_EdgeSinkMgr";

// Takes the work memory rather than the manager, so that it can report even when the manager's own
// record could not be allocated.
void Fatal(DCM_WorkMemory* memory, int32_t line) { ES_LogMessage(memory, ES_FATAL, kUnit, line); }

// Destroys what exists, each part through its own table; an empty Destroy
// slot is reported with `lines[i]` (0: silently) and skipped.
void Teardown(ES_EdgeSinkMgr* m, const int32_t lines[4]) {
    // The null tests let this run on a half-built manager: Create clears the record first, so a
    // part not reached yet is null. The pool does not appear here because its references belong to
    // the sinks and the decoder.
    if (m->sink1 != nullptr) {
        if (m->sink1->ops.Destroy != nullptr) {
            m->sink1->ops.Destroy(m->sink1);
        } else if (lines[0] != 0) {
            Fatal(m->memory, lines[0]);
        }
    }
    if (m->sink2 != nullptr) {
        if (m->sink2->ops.Destroy != nullptr) {
            m->sink2->ops.Destroy(m->sink2);
        } else if (lines[1] != 0) {
            Fatal(m->memory, lines[1]);
        }
    }
    if (m->reader != nullptr) {
        if (m->reader->ops.Destroy != nullptr) {
            m->reader->ops.Destroy(m->reader);
        } else if (lines[2] != 0) {
            Fatal(m->memory, lines[2]);
        }
    }
    if (m->decoder != nullptr) {
        if (m->decoder->ops.Destroy != nullptr) {
            m->decoder->ops.Destroy(m->decoder);
        } else if (lines[3] != 0) {
            Fatal(m->memory, lines[3]);
        }
    }
    // The manager's record goes last, since every step above reads its pointers from it.
    ES_Distributor_Destroy(m->distributor);
    DCM_WorkMemory_Free(m->memory, m);
}

// Logs one message, then tears down silently. releaseOne is true for the two sinks, which take
// over a pool reference when they succeed, and false for the reader, which is not given the pool.
ES_EdgeSinkMgr* Fail(ES_EdgeSinkMgr* m, int32_t line, bool releaseOne) {
    Fatal(m->memory, line);
    // The reference taken for the part that could not be built.
    if (releaseOne) ES_LinePool_Release(m->pool);
    static constexpr int32_t kQuiet[4] = {0, 0, 0, 0};
    Teardown(m, kQuiet);
    return nullptr;
}

}  // namespace

ES_EdgeSinkMgr* ES_EdgeSinkMgr_Create(int32_t maxWidth, int32_t maxHeight, int32_t bytesPerPixel,
                                      int32_t resolutionX, int32_t resolutionY, const ES_SinkSpec* spec1,
                                      const ES_SinkSpec* spec2, ES_WriteFunc writer, DCM_WorkMemory* memory) {
    // Returns without a message, since logging needs the work memory that may be the missing
    // argument.
    if (spec1 == nullptr || spec2 == nullptr || memory == nullptr) return nullptr;
    auto* m = static_cast<ES_EdgeSinkMgr*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_EdgeSinkMgr)));
    if (m == nullptr) {
        Fatal(memory, 71);
        return nullptr;
    }
    *m = ES_EdgeSinkMgr{};
    m->maxWidth = maxWidth;
    m->maxHeight = maxHeight;
    m->bytesPerPixel = bytesPerPixel;
    m->resolutionX = resolutionX;
    m->resolutionY = resolutionY;
    m->spec1 = *spec1;
    m->spec2 = *spec2;
    m->memory = memory;

    ES_StageReq tally{};
    // Runs on the manager's own copies and fills the tally that the pool is created with. On 0
    // only the record exists, so freeing it is the whole cleanup.
    if (ES_PoolReq(&m->spec1, &m->spec2, &tally) == 0) {
        Fatal(memory, 101);
        ES_LogMessage(memory, "Filter spec Error\n");
        DCM_WorkMemory_Free(memory, m);
        return nullptr;
    }
    m->pool = ES_LinePool_Create(memory, maxWidth, maxHeight, bytesPerPixel, &tally);
    if (m->pool == nullptr) {
        Fatal(memory, 134);
        DCM_WorkMemory_Free(memory, m);
        return nullptr;
    }
    // Edge sink 1 takes over the creation reference.
    m->sink1 = ES_EdgeSink_Create(&m->spec1, m->pool, 1, writer, resolutionX, resolutionY, memory);
    if (m->sink1 == nullptr) return Fail(m, 152, true);

    // Has to precede the creation it pays for. The creation reference went to edge sink 1, this
    // one goes to edge sink 2 and another is taken for the decoder, three in all.
    ES_LinePool_AddRef(m->pool);
    m->sink2 = ES_EdgeSink_Create(&m->spec2, m->pool, 0, writer, resolutionX, resolutionY, memory);
    if (m->sink2 == nullptr) return Fail(m, 183, true);

    // Multiplied in 64 bits so that a large width cannot wrap. With factor 1, 4 bytes per pixel
    // and a width of 5000 this is 20000; a width of 600000000 gives 2400000000, above INT32_MAX,
    // and no reader is created.
    const int64_t readerBytes = int64_t{ES_CodecLineFactor(m->spec2.encoderType)} * bytesPerPixel * maxWidth;
    if (readerBytes > 0 && readerBytes <= INT32_MAX) {
        m->reader = ES_Stream_Create(ES_STREAM_READER, static_cast<int32_t>(readerBytes), bytesPerPixel, writer,
                                     memory);
    }
    // Catches both a size out of range and a stream that could not be created.
    if (m->reader == nullptr) return Fail(m, 205, false);

    ES_LinePool_AddRef(m->pool);
    m->decoder = ES_ALLADecoderStage_Create(m->spec2.monoSet.bits, m->spec2.monoSet.tagWord, &m->spec2.monoSet.format,
                                            m->spec2.colourSet.bits, m->spec2.colourSet.tagWord,
                                            &m->spec2.colourSet.format, m->pool, m->reader, nullptr, memory);
    if (m->decoder == nullptr) {
        // The decoder reports nothing of its own.
        ES_LinePool_Release(m->pool);
        static constexpr int32_t kQuiet[4] = {0, 0, 0, 0};
        Teardown(m, kQuiet);
        return nullptr;
    }
    ES_ALLADecoder_SetOps(m->decoder);

    m->distributor = ES_Distributor_Create(&m->spec1, m->sink1, &m->spec2, m->sink2, m->reader, m->decoder, m->pool,
                                           memory);
    // Each pool reference has an owner by now, so teardown is enough and nothing is released
    // separately.
    if (m->distributor == nullptr) {
        static constexpr int32_t kQuiet[4] = {0, 0, 0, 0};
        Teardown(m, kQuiet);
        return nullptr;
    }
    return m;
}

int32_t ES_EdgeSinkMgr_Destroy(ES_EdgeSinkMgr* m) {
    if (m == nullptr) return 0;
    // In the order edge sink 1, edge sink 2, reader, decoder. Unlike the zeros used during
    // creation, these make an empty Destroy slot show up in the log.
    static constexpr int32_t kLines[4] = {308, 317, 326, 335};
    Teardown(m, kLines);
    return 0;
}

// This call and the three after it test only the manager, because Create never returns one without
// a distributor.
int32_t ES_EdgeSinkMgr_StartJob(ES_EdgeSinkMgr* m, ES_OutputHandles* handles, int32_t zero, uint64_t jobValue) {
    if (m == nullptr) return -1;
    return ES_Distributor_StartJob(m->distributor, handles, zero, jobValue);
}

int32_t ES_EdgeSinkMgr_EndJob(ES_EdgeSinkMgr* m, int32_t zero, uint64_t word1, uint64_t word2) {
    if (m == nullptr) return -1;
    return ES_Distributor_EndJob(m->distributor, zero, word1, word2);
}

int32_t ES_EdgeSinkMgr_StartPage(ES_EdgeSinkMgr* m, int32_t monoFlag, const DCM_PageParams* params) {
    if (m == nullptr) return -1;
    return ES_Distributor_StartPage(m->distributor, monoFlag, params);
}

int32_t ES_EdgeSinkMgr_EndPage(ES_EdgeSinkMgr* m, void* pageEnd) {
    if (m == nullptr) return -1;
    return ES_Distributor_EndPage(m->distributor, pageEnd);
}

// The manager keeps ownership, so the pointer is dead once the manager is destroyed.
ES_Distributor* ES_EdgeSinkMgr_GetDistributor(ES_EdgeSinkMgr* m) { return m == nullptr ? nullptr : m->distributor; }
