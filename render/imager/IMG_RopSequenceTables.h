// The raster-operation chains the reducer knows, one table per kind of
// candidate. Each entry is a run of rows (steps); a row names its raster
// operation, whether the step is required, its two checks (kind, matched
// step the check looks back at or -1), the step's role and the colour it
// must draw with. The candidates read them; the reduction filter asks only
// IMG_RopReducer_IsCandidateRop.
#pragma once

#include <cstdint>

struct IMG_RopStep {
    int32_t ropKind;       // 0 ROP2, 1 ROP3
    int32_t ropCode;
    int32_t required;      // 0: the step may be left out
    int32_t checkA[2];     // check kind (0 none), step index or -1
    int32_t checkB[2];
    int32_t role;          // 1 drawn, 2 mask, 4 pattern mask, 8 no-op
    int32_t colour;        // 0 black, 1 black-and-white, 2 any
    uint32_t maskPair[2];  // forbidden pixel classes (two-step entries, first row)
};

struct IMG_RopSequenceTable {
    const char* objectName;
    const IMG_RopStep* rows;
    int32_t entryCount;
    int32_t stepCount;     // rows of one entry
};

// The five tables, in the order the reducer asks them: 4Step, 3Step, 2Step, 1Step, NoDraw.
extern const IMG_RopSequenceTable IMG_ROP_SEQUENCE_TABLES[5];

// True when (kind, code) is the first step of an entry of any table.
bool IMG_RopReducer_IsCandidateRop(int32_t kind, int32_t code);
