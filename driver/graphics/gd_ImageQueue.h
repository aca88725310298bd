// The image queue: 16/24/32-bpp source images held back as one run of
// bands, so that the colour-matching library sees every band of a picture
// before any is converted; each entry keeps its clip to be drawn later.
#pragma once

#include "driver/graphics/gd_ColourMath.h"
#include "driver/graphics/gd_Draw.h"

struct DrvImageEntry {
  DrvImageEntry* next;
  DrvImageEntry* prev;
  RECTL dst;            // ordered destination rectangle, the clip's bounds
  CLIPOBJ clip;         // the public fields of the caller's clip
  DrvPathCopy* path;    // the clip outline for DC_COMPLEX, else none; owned
  DrvImageHeader desc;  // 24-bit RGB (colour space 4), no palette, no mask
  BYTE* pixels;         // desc.imageSize bytes, owned (delete[])
};

struct DrvImageQueue {
  DrvImageRun run;
  DWORD count;
  DrvImageEntry* first;
  DrvImageEntry* last;
};

// 0, or -2 without memory or out pointer.
INT iq_Create(DrvImageQueue** out);
// Frees every entry and the queue.
void iq_Destroy(DrvImageQueue* q);
// Appends an image. 0 queued: the queue owns *pixels and *pixels is null;
// -2 no memory for the entry; -1 any other failure (the clip cannot be
// kept); on failure *pixels stays the caller's.
INT iq_Enqueue(DrvImageQueue* q, CLIPOBJ* clip, const RECTL* dst, const DrvImageHeader* desc, BYTE** pixels);
// Draws and removes the entries from the front. 0, or -1 at the first
// failure (what is left stays queued).
INT iq_EmitAll(DrvPDEV* pdev);
// Frees every entry (the run memory stays).
void iq_Clear(DrvImageQueue* q);

// The colour context's side of a flush: every queued image through white
// point and gamma and the image profile, then, in queue mode, seen by the
// colour-matching library as one set and converted by it, then the image
// matrix (and gray in colour mode gray). keepQueueMode FALSE leaves queue
// mode first. 0 done, -1 error, -2 no memory, -6 the library failed.
INT clr_ConvertQueue(DrvPDEV* pdev, DrvImageQueue* q, BOOL keepQueueMode);
