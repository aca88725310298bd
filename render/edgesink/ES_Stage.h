// The two operation tables of the output side, in their fixed slot order:
// ES_EdgeSinkOps at the front of every edge sink (formatter), ES_EncoderOps
// at the front of every encoder, filter and the ALLA decoder; and the two
// shared empty operations that fill any slot of these tables and of
// ES_StreamOps. Callers see stages only through these tables.
#pragma once

#include <cstdint>
#include <type_traits>

#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/ES_Interface.h"

struct ES_EdgeSink;
struct ES_Encoder;

// Results are 0 for success unless stated; a failing callee's code is passed
// up unchanged.
struct ES_EdgeSinkOps {
    // The job begins; the second edge sink receives a null pointer and 0.
    int32_t (*StartJob)(ES_EdgeSink* sink, ES_OutputHandles* handles, int32_t zero, uint64_t jobValue);
    // The job ends; the words are the job controller's, passed through.
    int32_t (*EndJob)(ES_EdgeSink* sink, int32_t zero, uint64_t word1, uint64_t word2);
    // Mono flag non-zero selects the sink specification's mono set; params null for edge sink 2.
    int32_t (*StartPage)(ES_EdgeSink* sink, int32_t monoFlag, const DCM_PageParams* params);
    int32_t (*EndPage)(ES_EdgeSink* sink, void* pageEnd);
    // One pass of the renderer over the page: the render buffer the sink may
    // lend its stream, the lines' size and format, background descriptors
    // (-1 none), the output handle (first word) and the renderer's pointer.
    int32_t (*BeginImage)(ES_EdgeSink* sink, uint8_t* buffer, int32_t size, int32_t width, int32_t height,
                          const ES_ImageFormat* format, int64_t* backgroundHandles,
                          ES_OutputHandles* outputHandles, void* opaque);
    int32_t (*EndImage)(ES_EdgeSink* sink);
    // The first stage's GetLine.
    ES_EdgeLine* (*GetLine)(ES_EdgeSink* sink);
    // One finished scanline, top first; the sink owns it from then on.
    int32_t (*PutLine)(ES_EdgeSink* sink, ES_EdgeLine* line);
    // Frees the sink, its encoder chain and its stream.
    int32_t (*Destroy)(ES_EdgeSink* sink);
};

struct ES_EncoderOps {
    // Selects the page set; filters forward it.
    int32_t (*StartPage)(ES_Encoder* stage, int32_t monoFlag, DCM_Controller* controller);
    int32_t (*EndPage)(ES_Encoder* stage, void* pageEnd);
    // A filter forwards the format it produces.
    int32_t (*BeginImage)(ES_Encoder* stage, int32_t width, int32_t height, const ES_ImageFormat* format);
    // Encoders: bytes written for the image (>= 0), negative on failure.
    int32_t (*EndImage)(ES_Encoder* stage);
    // A free line (encoders), the next decoded line (decoder), or null.
    ES_EdgeLine* (*GetLine)(ES_Encoder* stage);
    int32_t (*PassLine)(ES_Encoder* stage, void* line);  // nothing calls it; may be empty
    // Takes the line over (the stage gives it back to the pool). Negative: failure.
    int32_t (*PutEdgeLine)(ES_Encoder* stage, ES_EdgeLine* line);
    int32_t (*PutRasterLine)(ES_Encoder* stage, ES_RasterLine* line);
    // Frees the stage, the stages behind it first.
    int32_t (*Destroy)(ES_Encoder* stage);
};

// Every edge sink begins with its table.
struct ES_EdgeSink {
    ES_EdgeSinkOps ops;
};

// Every encoder, filter and decoder begins with its table.
struct ES_Encoder {
    ES_EncoderOps ops;
};

// A filter's record holds its next stage right after its table.
struct ES_Filter {
    ES_EncoderOps ops;
    ES_Encoder* next;  // the stage lines go to
};

// The shared empty operations. Each converts to any slot's function type:
// ES_NoOp does nothing and returns 0 (null for a pointer result),
// ES_Unsupported does nothing and returns -1.
template <typename R, typename... A>
using ES_OpPointer = R (*)(A...);

struct ES_NoOpOperation {
    template <typename R, typename... A>
    constexpr operator ES_OpPointer<R, A...>() const {
        return [](A...) -> R { return R{}; };
    }
};

struct ES_UnsupportedOperation {
    template <typename R, typename... A>
    constexpr operator ES_OpPointer<R, A...>() const {
        static_assert(std::is_integral_v<R>, "ES_Unsupported fills integer slots only");
        return [](A...) -> R { return static_cast<R>(-1); };
    }
};

inline constexpr ES_NoOpOperation ES_NoOp{};
inline constexpr ES_UnsupportedOperation ES_Unsupported{};
