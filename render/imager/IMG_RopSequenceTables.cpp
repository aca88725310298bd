// The sequence tables, row for row.
#include "render/imager/IMG_RopSequenceTables.h"

namespace {

constexpr int32_t R2 = 0, R3 = 1;

// kind, code, req, A, B, role, colour, mask pair
constexpr IMG_RopStep k1StepNoDraw[] = {
    {R2, 11, 1, {0, -1}, {0, -1}, 8, 2, {0, 0}},
    {R3, 0xAA, 1, {0, -1}, {0, -1}, 8, 2, {0, 0}},
};

// The source picks what each pixel gets: under 0xB8 black source pixels take the pattern and white
// ones keep the destination, under 0xE2 the reverse.
constexpr IMG_RopStep k1Step[] = {
    {R3, 0x88, 1, {1, -1}, {0, -1}, 1, 0, {0, 0}},
    {R3, 0xBB, 1, {1, -1}, {0, -1}, 1, 0, {0, 0}},
    {R3, 0xB8, 1, {1, -1}, {0, -1}, 1, 0, {0, 0}},
    {R3, 0xE2, 1, {1, -1}, {0, -1}, 1, 1, {0, 0}},
};

// The mask step forces its area to black or white, and the second step then combines the picture
// with it. 0x88 opens two entries because either 0x66 or 0xEE may follow.
constexpr IMG_RopStep k2Step[] = {
    {R3, 0x88, 1, {1, -1}, {5, -1}, 2, 0, {6, 0}}, {R3, 0x66, 1, {4, 0}, {0, -1}, 1, 2, {0, 0}},
    {R3, 0x88, 1, {1, -1}, {5, -1}, 2, 0, {6, 0}}, {R3, 0xEE, 1, {4, 0}, {0, -1}, 1, 2, {0, 0}},
    {R3, 0xEE, 1, {1, -1}, {5, -1}, 2, 1, {0, 5}}, {R3, 0x88, 1, {4, 0}, {0, -1}, 1, 2, {0, 0}},
    {R3, 0x22, 1, {1, -1}, {5, -1}, 2, 1, {0, 6}}, {R3, 0xEE, 1, {4, 0}, {0, -1}, 1, 2, {0, 0}},
};

// XOR, mask, XOR. With destination 0x30 and picture 0x0F the first step gives 0x3F. Outside the
// mask the second XOR returns 0x30; where the mask painted 0, it leaves 0x0F.
constexpr IMG_RopStep k3Step[] = {
    {R2, 7, 1, {0, -1}, {0, -1}, 1, 2, {0, 0}},    {R2, 11, 0, {0, -1}, {0, -1}, 8, 2, {0, 0}},
    {R2, 13, 1, {1, -1}, {5, -1}, 2, 2, {0, 0}},   {R2, 7, 1, {3, 0}, {0, -1}, 1, 2, {0, 0}},

    {R2, 7, 1, {0, -1}, {0, -1}, 1, 2, {0, 0}},    {R2, 11, 0, {0, -1}, {0, -1}, 8, 2, {0, 0}},
    {R2, 9, 1, {1, -1}, {5, -1}, 2, 2, {0, 0}},    {R2, 7, 1, {3, 0}, {0, -1}, 1, 2, {0, 0}},

    {R2, 7, 1, {0, -1}, {0, -1}, 1, 2, {0, 0}},    {R2, 11, 0, {0, -1}, {0, -1}, 8, 2, {0, 0}},
    {R2, 9, 1, {2, -1}, {5, -1}, 4, 2, {0, 0}},    {R2, 7, 1, {3, 0}, {0, -1}, 1, 2, {0, 0}},

    {R3, 0x66, 1, {0, -1}, {0, -1}, 1, 2, {0, 0}}, {R2, 11, 0, {0, -1}, {0, -1}, 8, 2, {0, 0}},
    {R2, 13, 1, {1, -1}, {5, -1}, 2, 2, {0, 0}},   {R3, 0x66, 1, {3, 0}, {0, -1}, 1, 2, {0, 0}},

    {R2, 7, 1, {0, -1}, {0, -1}, 1, 2, {0, 0}},    {R2, 11, 0, {0, -1}, {0, -1}, 8, 2, {0, 0}},
    {R3, 0x88, 1, {1, -1}, {5, -1}, 2, 0, {0, 0}}, {R2, 7, 1, {3, 0}, {0, -1}, 1, 2, {0, 0}},

    {R3, 0x66, 1, {0, -1}, {0, -1}, 1, 2, {0, 0}}, {R2, 11, 0, {0, -1}, {0, -1}, 8, 2, {0, 0}},
    {R3, 0x88, 1, {1, -1}, {5, -1}, 2, 0, {0, 0}}, {R3, 0x66, 1, {3, 0}, {0, -1}, 1, 2, {0, 0}},
};

// As in the three-step chains, but a final OR lays a colour over the masked shape: black picture
// pixels take that colour, white ones stay white.
constexpr IMG_RopStep k4Step[] = {
    {R3, 0x66, 1, {1, -1}, {0, -1}, 1, 1, {0, 0}},
    {R2, 13, 1, {1, -1}, {5, -1}, 2, 2, {0, 0}},
    {R3, 0x66, 1, {3, 0}, {0, -1}, 1, 1, {0, 0}},
    {R2, 15, 1, {4, 1}, {0, -1}, 1, 2, {0, 0}},
};

// Takes the row count from the array type, so added rows are counted automatically. They must come
// as whole entries: 24 rows / 4 gives 6, and a remainder would be dropped.
template <int N>
constexpr int32_t Count(const IMG_RopStep (&)[N]) {
    return N;
}

}  // namespace

const IMG_RopSequenceTable IMG_ROP_SEQUENCE_TABLES[5] = {
    {"IMG_RopSequence4Step", k4Step, Count(k4Step) / 4, 4},
    {"IMG_RopSequence3Step", k3Step, Count(k3Step) / 4, 4},
    {"IMG_RopSequence2Step", k2Step, Count(k2Step) / 2, 2},
    {"IMG_RopSequence1Step", k1Step, Count(k1Step), 1},
    {"IMG_RopSequence1StepNoDraw", k1StepNoDraw, Count(k1StepNoDraw), 1},
};

bool IMG_RopReducer_IsCandidateRop(int32_t kind, int32_t code) {
    for (const IMG_RopSequenceTable& table : IMG_ROP_SEQUENCE_TABLES)
        for (int32_t e = 0; e < table.entryCount; ++e) {
            // Only the first row of each entry is compared; later rows cannot start a chain.
            const IMG_RopStep& first = table.rows[e * table.stepCount];
            if (first.ropKind == kind && first.ropCode == code) return true;
        }
    return false;
}
