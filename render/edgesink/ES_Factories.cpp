/*
 * Turns the type numbers of a sink spec into objects: edge sinks, encoders and the filters in
 * front of them, and installs their operation tables. A chain is built from the encoder backwards,
 * so that each filter can be given the stage it feeds, and the returned pointer is the stage that
 * receives lines first. Creating and setting operations are separate steps that choose by the same
 * type, and the SetOps functions trust the type they are given, so it must be the one the object
 * was built with. A type without an implementation gives null from the Create functions.
 */
#include "render/edgesink/ES_Factories.h"

#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/codec/ES_ALLAStage.h"
#include "render/edgesink/codec/ES_DeltaRowEncoder.h"
#include "render/edgesink/codec/ES_NullEncoder.h"
#include "render/edgesink/codec/ES_SQ21Encoder.h"
#include "render/edgesink/codec/SIF_ES_JBIGEncoder.h"
#include "render/edgesink/codec/SIF_ES_TessanEncoder.h"
#include "render/edgesink/filter/ES_FilterErrorDiffusion.h"
#include "render/edgesink/filter/ES_FilterSep2Contone.h"
#include "render/edgesink/filter/ES_FilterTrapping.h"
#include "render/edgesink/filter/SIF_ES_FilterHalftone.h"
#include "render/edgesink/formatter/ES_EdgeSinkALLA.h"
#include "render/edgesink/formatter/ES_EdgeSinkALLASep.h"
#include "render/edgesink/formatter/ES_EdgeSinkBMP.h"
#include "render/edgesink/formatter/ES_EdgeSinkDRASTER.h"
#include "render/edgesink/formatter/ES_EdgeSinkDump.h"
#include "render/edgesink/formatter/ES_EdgeSinkKVN.h"
#include "render/edgesink/formatter/ES_EdgeSinkKestraImage.h"
#include "render/edgesink/formatter/SIF_ES_EdgeSink10.h"
#include "render/edgesink/formatter/SIF_ES_EdgeSink8.h"
#include "render/edgesink/formatter/ES_EdgeSinkPDF.h"

namespace {

// Codec and filter types from this value up go to the ES_Plugin functions: 4096 itself does, 4095
// does not. Edge sinks are not split this way; their plugin types are named case by case.
constexpr uint32_t kPluginBase = 4096;

}  // namespace

// Null can mean a missing argument, a type that builds nothing or a failed creation, and the
// caller cannot tell which. The pool reference meant for the sink then stays with the caller, as
// the manager's cleanup assumes. The spec is not const because a sink may rewrite it.
ES_EdgeSink* ES_EdgeSink_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory) {
    if (spec == nullptr || pool == nullptr) return nullptr;
    switch (spec->edgeSinkType) {
        case ES_EDGESINK_ALLA:
            return ES_EdgeSinkALLA_Create(spec, pool, isFirst, writer, resolutionX, resolutionY, memory);
        // Gives the same result as an unknown type. The manager requires both sinks, so a spec
        // with this type makes its creation fail.
        case ES_EDGESINK_NONE:
            return nullptr;
        // These three are told apart by a second switch in ES_PluginEdgeSink_Create. A new plugin
        // sink needs a case in both switches, and in both SetOps functions as well.
        case ES_EDGESINK_TAG8:
        case ES_EDGESINK_KORA:
        case ES_EDGESINK_TAG10:
            return ES_PluginEdgeSink_Create(spec, pool, isFirst, writer, resolutionX, resolutionY, memory);
        case ES_EDGESINK_PDF:
            return ES_EdgeSinkPDF_Create(spec, pool, isFirst, writer, resolutionX, resolutionY, memory);
        case ES_EDGESINK_BMP:
            return ES_EdgeSinkBMP_Create(spec, pool, isFirst, writer, resolutionX, resolutionY, memory);
        case ES_EDGESINK_DUMP:
            return ES_EdgeSinkDump_Create(spec, pool, isFirst, writer, resolutionX, resolutionY, memory);
        case ES_EDGESINK_ALLASEP:
            return ES_EdgeSinkALLASep_Create(spec, pool, isFirst, writer, resolutionX, resolutionY, memory);
        case ES_EDGESINK_KESTRA:
            return ES_EdgeSinkKestraImage_Create(spec, pool, isFirst, writer, resolutionX, resolutionY, memory);
        case ES_EDGESINK_KVN:
            return ES_EdgeSinkKVN_Create(spec, pool, isFirst, writer, resolutionX, resolutionY, memory);
        case ES_EDGESINK_DRASTER:
            return ES_EdgeSinkDRASTER_Create(spec, pool, isFirst, writer, resolutionX, resolutionY, memory);
        default:
            return nullptr;
    }
}

// Returns 0 for a null sink or an unknown type, and then leaves the table as it was. The
// distributor calls this before each image with the type from its copy of the spec.
int32_t ES_EdgeSink_SetOps(ES_EdgeSink* sink, uint32_t type) {
    if (sink == nullptr) return 0;
    switch (type) {
        case ES_EDGESINK_ALLA:
            ES_EdgeSinkALLA_SetOps(sink);
            return 1;
        case ES_EDGESINK_PDF:
            ES_EdgeSinkPDF_SetOps(sink);
            return 1;
        case ES_EDGESINK_BMP:
            ES_EdgeSinkBMP_SetOps(sink);
            return 1;
        case ES_EDGESINK_DUMP:
            ES_EdgeSinkDump_SetOps(sink);
            return 1;
        case ES_EDGESINK_DRASTER:
            ES_EdgeSinkDRASTER_SetOps(sink);
            return 1;
        case ES_EDGESINK_ALLASEP:
            ES_EdgeSinkALLASep_SetOps(sink);
            return 1;
        case ES_EDGESINK_KESTRA:
            // This sink and the next report their own result, where the cases above return a fixed
            // 1.
            return ES_EdgeSinkKestraImage_SetOps(sink);
        case ES_EDGESINK_KVN:
            return ES_EdgeSinkKVN_SetOps(sink);
        case ES_EDGESINK_TAG8:
        case ES_EDGESINK_KORA:
        case ES_EDGESINK_TAG10:
            return ES_PluginEdgeSink_SetOps(sink, type);
        default:
            return 0;
    }
}

// What parameter, form and spare mean depends on the type, so they are passed through unread. On
// success the codec takes over the caller's pool reference; on null the caller still has it.
ES_Encoder* ES_Codec_Create(uint32_t type, uint32_t parameter, int32_t form, uint32_t monoBits,
                            uint32_t monoTagWord, const ES_ImageFormat* monoFormat, uint32_t colourBits,
                            uint32_t colourTagWord, const ES_ImageFormat* colourFormat, ES_LinePool* pool,
                            ES_Stream* stream, void* spare, DCM_WorkMemory* memory) {
    // Tested first, so the switch below sees only built-in types.
    if (type >= kPluginBase) {
        return ES_PluginCodec_Create(type, parameter, form, monoBits, monoTagWord, monoFormat, colourBits,
                                     colourTagWord, colourFormat, pool, stream, spare, memory);
    }
    switch (type) {
        case ES_ENCODER_ALLA:
            // The parameter is the ALLA encoder's plane mode.
            return ES_ALLAEncoderStage_Create(static_cast<int32_t>(parameter), monoBits, monoTagWord, monoFormat,
                                              colourBits, colourTagWord, colourFormat, pool, stream, spare, memory);
        case ES_ENCODER_SQ21:
        {
            // The parameter is the SQ21 configuration word. The table is filled
            // at once so that a chain failing behind it can destroy it.
            ES_SQ21CodecState* codec = ES_SQ21Encoder_Create(parameter, monoBits, monoTagWord, monoFormat, colourBits,
                                                             colourTagWord, colourFormat, pool, stream, spare, memory);
            if (codec != nullptr) ES_SQ21Encoder_SetOps(codec);
            // The state is handed out as a plain ES_Encoder, and callers reach its ops through
            // that pointer. The SQ21 record therefore has to start with the same layout as
            // ES_Encoder.
            return reinterpret_cast<ES_Encoder*>(codec);
        }
        case ES_ENCODER_NULL:
            // The form is the layout; `spare` is the second stream.
            return ES_NullEncoder_Create(static_cast<int32_t>(parameter), form, static_cast<int32_t>(monoBits),
                                         static_cast<int32_t>(monoTagWord), monoFormat,
                                         static_cast<int32_t>(colourBits), static_cast<int32_t>(colourTagWord),
                                         colourFormat, pool, stream, static_cast<ES_Stream*>(spare), memory);
        // Takes only the pool and the two streams; the parameter, form, bits, tag words and
        // formats are not passed on.
        case ES_ENCODER_DELTAROW:
            // `spare` is the second stream.
            return ES_DeltaRowEncoder_Create(pool, stream, static_cast<ES_Stream*>(spare), memory);
        default:
            return nullptr;
    }
}

// The type is read from the spec, so the spec has to be the one the encoder was built from. A type
// with no branch here leaves the table unchanged.
void ES_Codec_SetOps(ES_Encoder* encoder, const ES_SinkSpec* spec) {
    if (encoder == nullptr || spec == nullptr) return;
    if (spec->encoderType >= kPluginBase) {
        ES_PluginCodec_SetOps(encoder, spec->encoderType);
        return;
    }
    // At most one of these tests can match, so their order does not matter.
    if (spec->encoderType == ES_ENCODER_NULL) ES_NullEncoder_SetOps(encoder);
    if (spec->encoderType == ES_ENCODER_ALLA) ES_ALLAEncoder_SetOps(encoder);
    if (spec->encoderType == ES_ENCODER_SQ21) ES_SQ21Encoder_SetOps(reinterpret_cast<ES_SQ21CodecState*>(encoder));
    if (spec->encoderType == ES_ENCODER_DELTAROW) ES_DeltaRowEncoder_SetOps(encoder);
}

// Here next is the stage that the new filter feeds, and it has to exist already. The filters take
// different subsets of the settings, so a value set in the spec does not reach each of them.
ES_Encoder* ES_Filter_Create(uint32_t type, int32_t parameter, int32_t form, uint32_t monoBits,
                             uint32_t monoTagWord, const ES_ImageFormat* monoFormat, uint32_t colourBits,
                             uint32_t colourTagWord, const ES_ImageFormat* colourFormat, ES_Encoder* next,
                             ES_LinePool* pool, DCM_WorkMemory* memory) {
    if (type >= kPluginBase) {
        return ES_PluginFilter_Create(type, parameter, form, monoBits, monoTagWord, monoFormat, colourBits,
                                      colourTagWord, colourFormat, next, pool, memory);
    }
    switch (type) {
        case ES_FILTER_TRAPPING:
            return ES_FilterTrapping_Create(parameter, form, monoBits, monoTagWord, monoFormat, colourBits,
                                            colourTagWord, colourFormat, next, pool, memory);
        // Gets the bits and formats but neither tag word.
        case ES_FILTER_SEP2CONTONE:
            return ES_FilterSep2Contone_Create(parameter, form, monoBits, monoFormat, colourBits, colourFormat, next,
                                               pool, memory);
        // Gets only the two formats of the mono and colour settings, without bits or tag words.
        case ES_FILTER_ERRORDIFFUSION:
            return ES_FilterErrorDiffusion_Create(parameter, form, monoFormat, colourFormat, next, pool, memory);
        default:
            return nullptr;  // 1-4, 7 and 8 build no filter
    }
}

// The three filter arrays run in parallel, entry i describing filter i. With two filters A and B
// before the end mark, n is 2; the encoder is built, then B in front of it, then A in front of B.
// A is returned, and lines travel from A to B to the encoder. With the end mark first, n is 0 and
// the encoder itself is returned.
ES_Encoder* ES_Chain_Create(const uint32_t* filterType, const int32_t* filterParam, const int32_t* form,
                            uint32_t encoderType, uint32_t encoderParam, int32_t encoderForm, uint32_t monoBits,
                            uint32_t monoTagWord, const ES_ImageFormat* monoFormat, uint32_t colourBits,
                            uint32_t colourTagWord, const ES_ImageFormat* colourFormat, ES_LinePool* pool,
                            ES_Stream* stream, void* spare, DCM_WorkMemory* memory) {
    // Counts the filters in use. The bound is tested before the entry is read, so a full list
    // needs no end mark.
    int32_t n = 0;
    while (n < ES_SINKSPEC_FILTERS && filterType[n] != ES_FILTER_END) ++n;
    ES_Encoder* stage = ES_Codec_Create(encoderType, encoderParam, encoderForm, monoBits, monoTagWord, monoFormat,
                                        colourBits, colourTagWord, colourFormat, pool, stream, spare, memory);
    // Nothing has been built yet, and the pool reference is still the caller's, so there is
    // nothing to undo.
    if (stage == nullptr) return nullptr;
    // Runs from the last filter to the first because a filter is given its successor when it is
    // created.
    for (int32_t i = n - 1; i >= 0; --i) {
        ES_Encoder* filter = ES_Filter_Create(filterType[i], filterParam[i], form[i], monoBits, monoTagWord,
                                              monoFormat, colourBits, colourTagWord, colourFormat, stage, pool,
                                              memory);
        if (filter == nullptr) {
            // Destroying the stages releases the encoder's reference, which
            // is still the caller's on failure.
            ES_LinePool_AddRef(pool);
            // Must follow the AddRef, since otherwise this could give up the last reference to a
            // pool the caller still counts on. It goes through the stage's table, so a stage needs
            // its Destroy slot filled as soon as it is created.
            stage->ops.Destroy(stage);
            return nullptr;
        }
        stage = filter;
    }
    return stage;
}

// Walks the chain and the spec's filter list in step, so both must describe the same filters in
// the same order. If they differ, a stage is given another unit's table.
void ES_Chain_SetOps(ES_Encoder* first, const ES_SinkSpec* spec) {
    ES_Encoder* stage = first;
    for (int32_t i = 0; i < ES_SINKSPEC_FILTERS && stage != nullptr; ++i) {
        const uint32_t type = spec->filterType[i];
        // The end mark means that stage already points at the encoder, which must not be treated
        // as a filter.
        if (type == ES_FILTER_END) break;
        // The filter units install their own tables here as they land.
        if (type == ES_FILTER_TRAPPING) ES_FilterTrapping_SetOps(stage);
        if (type >= kPluginBase) ES_PluginFilter_SetOps(stage, type);
        if (type == ES_FILTER_SEP2CONTONE) ES_FilterSep2Contone_SetOps(stage);
        if (type == ES_FILTER_ERRORDIFFUSION) ES_FilterErrorDiffusion_SetOps(stage);
        // The cast holds only because the list says this stage is a filter; an encoder has no next
        // to follow.
        stage = reinterpret_cast<ES_Filter*>(stage)->next;
    }
    // After two filters the loop has followed next twice, and stage is the encoder. An empty list
    // arrives here at once with first itself, and a null stage is ignored by the callee.
    ES_Codec_SetOps(stage, spec);
}

// Both codecs take spare as their second stream, so a caller has to pass an ES_Stream or null
// there. An unknown type gives null, which ES_Chain_Create treats as a failed chain.
ES_Encoder* ES_PluginCodec_Create(uint32_t type, uint32_t parameter, int32_t form, uint32_t monoBits,
                                  uint32_t monoTagWord, const ES_ImageFormat* monoFormat, uint32_t colourBits,
                                  uint32_t colourTagWord, const ES_ImageFormat* colourFormat, ES_LinePool* pool,
                                  ES_Stream* stream, void* spare, DCM_WorkMemory* memory) {
    switch (type) {
        case ES_ENCODER_TESSAN:
            return SIF_ES_TessanEncoder_Create(parameter, form, monoBits, monoTagWord, monoFormat, colourBits,
                                               colourTagWord, colourFormat, pool, stream,
                                               static_cast<ES_Stream*>(spare), memory);
        case ES_ENCODER_JBIG:
            return SIF_ES_JBIGEncoder_Create(parameter, form, monoBits, monoTagWord, monoFormat, colourBits,
                                             colourTagWord, colourFormat, pool, stream,
                                             static_cast<ES_Stream*>(spare), memory);
        default:
            return nullptr;
    }
}

// Returns 1 when a table was installed, and 0 for a null encoder or an unknown type.
// ES_Codec_SetOps does not pass this result on.
int32_t ES_PluginCodec_SetOps(ES_Encoder* encoder, uint32_t type) {
    if (encoder == nullptr) return 0;
    switch (type) {
        case ES_ENCODER_TESSAN:
            SIF_ES_TessanEncoder_SetOps(encoder);
            return 1;
        case ES_ENCODER_JBIG:
            SIF_ES_JBIGEncoder_SetOps(encoder);
            return 1;
        default:
            return 0;
    }
}

// Reads the spec without a null test, because ES_EdgeSink_Create has made that test before coming
// here.
ES_EdgeSink* ES_PluginEdgeSink_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                      int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory) {
    switch (spec->edgeSinkType) {
        // This type is served by the functions named Harrow, both here and in
        // ES_PluginEdgeSink_SetOps. The two places have to stay paired, or the sink gets a table
        // that does not fit its record.
        case ES_EDGESINK_KORA:
            return SIF_ES_EdgeSinkHarrow_Create(spec, pool, isFirst, writer, resolutionX, resolutionY, memory);
        case ES_EDGESINK_TAG8:
            return SIF_ES_EdgeSink8_Create(spec, pool, isFirst, writer, resolutionX, resolutionY, memory);
        case ES_EDGESINK_TAG10:
            return SIF_ES_EdgeSink10_Create(spec, pool, isFirst, writer, resolutionX, resolutionY, memory);
        default:
            return nullptr;
    }
}

// Null sinks are turned away in ES_EdgeSink_SetOps before this is reached. The result is that of
// the sink's own function, or 0 for other types.
int32_t ES_PluginEdgeSink_SetOps(ES_EdgeSink* sink, uint32_t type) {
    if (type == ES_EDGESINK_KORA) return SIF_ES_EdgeSinkHarrow_SetOps(sink);
    if (type == ES_EDGESINK_TAG8) return SIF_ES_EdgeSink8_SetOps(sink);
    if (type == ES_EDGESINK_TAG10) return SIF_ES_EdgeSink10_SetOps(sink);
    return 0;
}

// The two unnamed parameters are the tag words, kept so that the call matches the other filter
// factories; the halftone filter does not take them.
ES_Encoder* ES_PluginFilter_Create(uint32_t type, int32_t parameter, int32_t form, uint32_t monoBits, uint32_t,
                                   const ES_ImageFormat* monoFormat, uint32_t colourBits, uint32_t,
                                   const ES_ImageFormat* colourFormat, ES_Encoder* next, ES_LinePool* pool,
                                   DCM_WorkMemory* memory) {
    if (type == ES_FILTER_HALFTONE) {
        return SIF_ES_FilterHalftone_Create(parameter, form, monoBits, monoFormat, colourBits, colourFormat, next, pool,
                                            memory);
    }
    // An unknown plugin filter is not skipped: null makes ES_Chain_Create destroy the stages built
    // so far and fail.
    return nullptr;
}

int32_t ES_PluginFilter_SetOps(ES_Encoder* filter, uint32_t type) {
    // Both tests come before the table is touched, so a result of 0 means the filter is unchanged.
    if (type != ES_FILTER_HALFTONE || filter == nullptr) return 0;
    SIF_ES_FilterHalftone_SetOps(filter);
    return 1;
}
