/*
 * Checks how two sink specifications are reduced to one tally of edge lines, raster lines and
 * margins. The pool call covers the complete pair, the chain call covers one filter list with its
 * encoder, and the lookups expose the records those sums draw on. Lines add up along a chain,
 * while the two chains are merged by maximum before the extra lines are added. A type that has no
 * record makes the tally fail with 0 instead of being counted as nothing.
 */
#include "render/edgesink/ES_StageReq.h"

#include <gtest/gtest.h>

namespace {

// The two specifications the graphics driver hands over.
ES_SinkSpec Production1(bool trapping) {
    // Zeroing matters: filter slots that are not set below must hold 0, the entry a tally skips.
    ES_SinkSpec s{};
    s.edgeSinkType = ES_EDGESINK_KORA;
    if (trapping) {
        s.filterType[0] = ES_FILTER_TRAPPING;
        s.filterParam[0] = 5;
    }
    s.encoderType = ES_ENCODER_SQ21;
    s.monoSet = {8, 0, {1, 1, 0, 0}};
    s.colourSet = {8, 0x1000008, {3, 3, 0, 1}};
    return s;
}

ES_SinkSpec Production2() {
    ES_SinkSpec s{};
    s.edgeSinkType = ES_EDGESINK_ALLA;
    s.encoderType = ES_ENCODER_ALLA;
    s.monoSet = {8, 255, {2, 4, 2, 1}};
    s.colourSet = {8, 255, {2, 4, 2, 1}};
    return s;
}

TEST(StageReq, PoolTalliesOfTheProductionSpecifications) {
    struct Case {
        bool trapping;
        int32_t edgeLines;
    } cases[] = {{true, 7}, {false, 4}};
    // With trapping the first chain needs 2 + 3 lines and the second 1, so the pool needs max(5,
    // 1) + 1 + 1 = 7. Without it the sum is max(2, 1) + 1 + 1 = 4.
    for (const Case& c : cases) {
        const ES_SinkSpec s1 = Production1(c.trapping);
        const ES_SinkSpec s2 = Production2();
        ES_StageReq tally{};
        ASSERT_EQ(ES_PoolReq(&s1, &s2, &tally), 1);
        EXPECT_EQ(tally.edgeLines, c.edgeLines) << "trapping " << c.trapping;
        EXPECT_EQ(tally.rasterLines, 0);
        EXPECT_EQ(tally.leadMargin, 32);
        EXPECT_EQ(tally.tailMargin, 3);
        EXPECT_EQ(tally.leadAlign, 1);
        EXPECT_EQ(tally.widthAlign, 1);
    }
}

TEST(StageReq, SecondSpecMergesByMaximumAndAddsALLAOnce) {
    // Delta-row first (2 lines, no margins), ALLA second: max(2, 1) + 1 + 1.
    ES_SinkSpec s1 = Production1(false);
    s1.encoderType = ES_ENCODER_DELTAROW;
    s1.edgeSinkType = ES_EDGESINK_DRASTER;
    ES_SinkSpec s2 = Production2();
    ES_StageReq tally{};
    ASSERT_EQ(ES_PoolReq(&s1, &s2, &tally), 1);
    EXPECT_EQ(tally.edgeLines, 4);
    EXPECT_EQ(tally.leadMargin, 32);  // from the ALLA record
    // An ALLA formatter as edge sink 1 needs one ALLA line more.
    s1.edgeSinkType = ES_EDGESINK_ALLA;
    // The tally still holds the previous result. The call has to overwrite it; adding to it would
    // give more than 5.
    ASSERT_EQ(ES_PoolReq(&s1, &s2, &tally), 1);
    EXPECT_EQ(tally.edgeLines, 5);
    // Error diffusion brings raster lines and its margins.
    s1.filterType[0] = ES_FILTER_ERRORDIFFUSION;
    s1.encoderType = ES_ENCODER_NULL;
    s2.encoderType = ES_ENCODER_NULL;
    s1.edgeSinkType = ES_EDGESINK_PDF;
    // With both encoders null the ALLA record no longer takes part, so the lead falls from 32 to
    // the filter's own 1.
    ASSERT_EQ(ES_PoolReq(&s1, &s2, &tally), 1);
    EXPECT_EQ(tally.edgeLines, 1);
    EXPECT_EQ(tally.rasterLines, 2);
    EXPECT_EQ(tally.leadMargin, 1);
    EXPECT_EQ(tally.tailMargin, 3);
}

TEST(StageReq, TypesWithoutARecordCannotBeTallied) {
    const ES_SinkSpec good = Production2();
    struct Case {
        const char* what;
        uint32_t encoder;
        uint32_t filter;
        bool inSecond;
    } cases[] = {
        {"encoder 5", 5, 0, false},      {"encoder 4098", 4098, 0, false}, {"filter 10", 1, 10, false},
        {"filter 4097", 1, 4097, false}, {"spec-2 encoder 6", 6, 0, true},
    };
    for (const Case& c : cases) {
        ES_SinkSpec s1 = good;
        ES_SinkSpec s2 = good;
        ES_SinkSpec& bad = c.inSecond ? s2 : s1;
        // Each case spoils one thing only. The filter cases keep encoder 1, which has a record,
        // and the encoder cases write filter 0, which is ignored.
        bad.encoderType = c.encoder;
        bad.filterType[3] = c.filter;  // behind the list's end: still checked
        ES_StageReq tally{};
        EXPECT_EQ(ES_PoolReq(&s1, &s2, &tally), 0) << c.what;
    }
}

TEST(StageReq, ChainTallyIgnoresZeroEntriesAndSumsFilters) {
    uint32_t none[ES_SINKSPEC_FILTERS] = {};
    uint32_t twice[ES_SINKSPEC_FILTERS] = {ES_FILTER_TRAPPING, ES_FILTER_KORA7, ES_FILTER_TRAPPING};
    ES_StageReq a{}, b{};
    ASSERT_EQ(ES_ChainReq(&a, none, ES_ENCODER_SQ21), 1);
    EXPECT_EQ(a.acceptedForms, 0);
    EXPECT_EQ(a.edgeLines, 2);
    ASSERT_EQ(ES_ChainReq(&b, twice, ES_ENCODER_SQ21), 1);
    // The encoder needs 2 lines and each trapping entry 3, counted once per appearance. The KORA7
    // entry between them adds none.
    EXPECT_EQ(b.edgeLines, 2 + 3 + 3);
    EXPECT_EQ(b.leadMargin, 32);
}

TEST(StageReq, LookupsAndLineFactors) {
    struct Case {
        uint32_t encoder;
        int32_t factor;
        bool record;
    } cases[] = {{0, 1, true},     {1, 2, true},     {2, 2, true},   {3, -1, true}, {4, -1, true},
                 {5, -1, false},   {4096, 1, true},  {4097, 1, true}, {4098, 1, false}};
    // Factor and record are independent answers: encoders 3 and 4 have a record but factor -1,
    // while 4098 has factor 1 and no record. Neither can be used to infer the other.
    for (const Case& c : cases) {
        EXPECT_EQ(ES_CodecLineFactor(c.encoder), c.factor) << c.encoder;
        EXPECT_EQ(ES_CodecReq(c.encoder) != nullptr, c.record) << c.encoder;
    }
    // Compares addresses: both lookups must return the same record, and the ALLA lookup gives null
    // for encoder 2.
    EXPECT_EQ(ES_ALLAReq(1), ES_CodecReq(1));
    EXPECT_EQ(ES_ALLAReq(2), nullptr);
    EXPECT_NE(ES_FilterReq(4096), nullptr);
    EXPECT_EQ(ES_FilterReq(4096)->rasterLines, 1);
    ES_SinkSpec s{};
    for (uint32_t t : {8u, 9u, 10u}) {
        s.edgeSinkType = t;
        EXPECT_EQ(ES_IsPluginEdgeSink(&s), 1);
    }
    s.edgeSinkType = ES_EDGESINK_NONE;
    ES_StageReq tally{};
    // Without an edge sink there is no formatter to look up, so the call reports 0.
    EXPECT_EQ(ES_FormatterReq(&s, &tally), 0);
    EXPECT_EQ(ES_IsPluginEdgeSink(&s), 0);
}

}  // namespace
