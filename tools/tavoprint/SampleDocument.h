// The built-in sample document: pages as lists of ZB_* calls, each call named
// for the report and bound to its arguments, in the order the graphics
// driver would make them for a business document. Coordinates are in the
// job's input units (the library scales them to the device).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/tavoprint/ProcTable.h"

// One call: its export name and the call itself, returning the export's result.
struct DocCall {
    std::string name;
    std::function<int32_t(const ProcTable&, ZB_Handle*)> invoke;
};

struct DocPage {
    bool colour;                 // false: a mono page (gray only)
    std::vector<DocCall> calls;  // drawing and attribute calls between page start and show
    std::string postscript;      // the same drawing as a PostScript page program, ending in showpage
};

struct SampleDocument {
    std::string name;
    std::vector<DocPage> pages;
    std::string postscriptProlog;  // goes once before the pages' PostScript
};

// Two A4 pages: a colour business page (filled and stroked rectangles,
// polylines, Bezier paths, circles, ellipses, rounded rectangles, dashed and
// wide lines, rectangle and path clipping, hatch fills, a ROP2 XOR drawing)
// and a mono invoice page (gray fills, a table grid, ROP3 drawing, a dashed
// stamp). With colour false both pages are marked mono (the drawing is the
// same; the library converts it to gray).
SampleDocument SampleDocument_Build(uint16_t inputResolution, bool colour);

// The whole document as one PostScript program: the prolog, then every page.
std::string SampleDocument_PostScript(const SampleDocument& doc);
