// The two edge-line SQ21 kinds: SQ21-ALLA (lossless: exact runs of the five
// references and literals) and SQ21-ImageReduction (near matches and error
// diffusion on class-2 pixels), both coding an edge line run by run next to
// the runs of the line above, into the same code as SQ21-FullRaster. Not
// thread-safe.
#pragma once

#include <cstdint>

struct ES_SQ21CodecState;
struct ES_EdgeLine;

// Kind 0: codes the given line in place (it becomes the current line). 0
// within the line target, 1 over it (the page is left to EndImage); -1 when
// the stream cannot lend the per-line room.
int32_t ES_SQ21_ALLA_EncodeLine(ES_SQ21CodecState* codec, ES_EdgeLine* line);

// Kind 1: codes a pool copy of the line. 0 within the line target or once
// the page total passed the page target (page-over flag set), 1 over the
// line target; -1 when no pool line is free or the room is missing.
int32_t ES_SQ21_ImageReduction_EncodeLine(ES_SQ21CodecState* codec, ES_EdgeLine* line);

// Writes the lead run (32 fill pixels before x = 0) and the trailing run
// (x = width .. width + 2, sentinel first) of the codec's current line.
void ES_SQ21_PrepareLine(ES_SQ21CodecState* codec);

// Whether gray lines take the build of their steps for CPUs with AVX2 and
// BMI2 (the default where the CPU has both) or the plain build (tests run
// both; the same bytes). The setting before.
bool ES_SQ21_GrayLineWide(bool wide);

// Whether SQ21-ImageReduction codes stretches of image runs by its fast
// steps (the default) or every pixel by the general loop (tests run both;
// the same bytes). The setting before.
bool ES_SQ21_ReduceStretches(bool on);

// The same for SQ21-ALLA's image runs (exact match, else literal).
bool ES_SQ21_AllaStretches(bool on);
