#include <gtest/gtest.h>

#include "engine/core/modulation/ModulationStage.h"

#include "ParameterSnapshot.h"

#include <algorithm>
#include <vector>

namespace
{
struct LfoCase
{
    int shape;
    bool sync;
    float rateHz;
    int syncRate;
    bool retrig;
};

void setLfo (ParameterSnapshot& p, int lfo, const LfoCase& c, int dest, float depth)
{
    p[lfoParamIndex (lfo, lfoShape)] = (float) c.shape;
    p[lfoParamIndex (lfo, lfoSync)] = c.sync ? 1.0f : 0.0f;
    p[lfoParamIndex (lfo, lfoRate)] = c.rateHz;
    p[lfoParamIndex (lfo, lfoSyncRate)] = (float) c.syncRate;
    p[lfoParamIndex (lfo, lfoDest)] = (float) dest;
    p[lfoParamIndex (lfo, lfoDepth)] = depth;
    p[lfoParamIndex (lfo, lfoRetrig)] = c.retrig ? 1.0f : 0.0f;
}

// One sub-block of 64 samples in runs of the given lengths (repeated as needed):
// the records (the unmodulated one where the stage gave none) and the pans.
struct SubBlock
{
    VoiceModulation mods[64];
    float pan[64];
    int unmodulatedRuns = 0, runs = 0;
};

SubBlock run (ModulationStage& stage, const std::vector<int>& lengths, double ppqPerSample)
{
    SubBlock b;
    for (int i = 0, r = 0; i < 64; ++r)
    {
        const int n = std::min (lengths[(size_t) r % lengths.size()], 64 - i);
        const VoiceModulation* mods = stage.computeLfoRun (i, n, ppqPerSample, false, b.pan + i);
        for (int k = 0; k < n; ++k)
            b.mods[i + k] = mods != nullptr ? mods[k] : VoiceModulation {};
        b.unmodulatedRuns += mods == nullptr ? 1 : 0;
        ++b.runs;
        i += n;
    }
    return b;
}

void expectSame (const SubBlock& a, const SubBlock& b, int block)
{
    for (int k = 0; k < 64; ++k)
    {
        SCOPED_TRACE (testing::Message() << "sub-block " << block << ", sample " << k);
        const auto& x = a.mods[k];
        const auto& y = b.mods[k];
        ASSERT_EQ (x.pitch, y.pitch);
        ASSERT_EQ (x.fmIndex, y.fmIndex);
        ASSERT_EQ (x.ratio, y.ratio);
        ASSERT_EQ (x.ratioStep, y.ratioStep);
        ASSERT_EQ (x.feedback, y.feedback);
        ASSERT_EQ (x.cutoff, y.cutoff);
        ASSERT_EQ (x.resonance, y.resonance);
        ASSERT_EQ (x.shapeA, y.shapeA);
        ASSERT_EQ (x.shapeB, y.shapeB);
        ASSERT_EQ (x.oscMix, y.oscMix);
        ASSERT_EQ (x.drive, y.drive);
        ASSERT_EQ (x.amp, y.amp);
        ASSERT_EQ (a.pan[k], b.pan[k]);
    }
}
} // namespace

// While nothing modulates the stage gives no records, but its clocks and its
// output smoothing run on as they do while it gives records; and runs of any
// length give the samples of whole sub-blocks. A stage left quiet, in short runs,
// then routed, modulates from the first routed sample exactly as one that gave
// records all along (the lane routed at depth 0), in whole sub-blocks, through a
// host jump of the synced clock and a note's retrigger.
TEST (ModulationStage, QuietRunsMoveTheClocksAsModulatingOnesDo)
{
    const LfoCase cases[][2] = {
        { { 0, true, 1.0f, 7, false }, { 3, false, 7.3f, 7, false } },  // synced sine, free square
        { { 4, false, 13.0f, 7, true }, { 1, true, 0.0f, 3, true } },   // free S&H and synced triangle, retriggered
        { { 2, false, 0.05f, 7, false }, { 4, true, 0.0f, 17, true } }, // a slow ramp, a 16-bar S&H
    };
    const std::vector<int> shortRuns { 1, 7, 3, 20 };
    const double rate = 48000.0, ppqPerSample = 133.0 / (60.0 * rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "shapes " << c[0].shape << ", " << c[1].shape);
        ParameterSnapshot quietParams;
        setLfo (quietParams, 0, c[0], 0, 0.0f);
        setLfo (quietParams, 1, c[1], 0, 0.0f);
        quietParams[pModLaneDest] = ModLaneDest::off;
        ParameterSnapshot routedParams = quietParams;
        routedParams[pModLaneDest] = ModLaneDest::fmIndex; // at depth 0: records, all unmodulated
        routedParams[pModLaneDepth] = 0.0f;

        ModulationStage quiet, routed;
        quiet.prepare (rate);
        routed.prepare (rate);
        quiet.setBlockSettings (quietParams.block());
        routed.setBlockSettings (routedParams.block());

        for (int block = 0; block < 60; ++block)
        {
            if (block == 20)
                for (auto* s : { &quiet, &routed })
                    s->followHost (37.3);
            if (block == 30)
                for (auto* s : { &quiet, &routed })
                    s->retrigger();

            const auto a = run (quiet, shortRuns, ppqPerSample);
            const auto b = run (routed, { 64 }, ppqPerSample);
            ASSERT_EQ (a.unmodulatedRuns, a.runs) << "nothing routed: no records";
            ASSERT_EQ (b.unmodulatedRuns, 0);
            expectSame (a, b, block);
        }

        // Both routed alike from here, the lane too.
        ParameterSnapshot both;
        setLfo (both, 0, c[0], 5, 0.7f);
        setLfo (both, 1, c[1], 12, -0.4f);
        both[pModLaneDest] = ModLaneDest::cutoff;
        both[pModLaneDepth] = 0.5f;
        for (auto* s : { &quiet, &routed })
        {
            s->setBlockSettings (both.block());
            s->setLaneValue (0.6f);
        }
        for (int block = 60; block < 90; ++block)
            expectSame (run (quiet, shortRuns, ppqPerSample), run (routed, { 64 }, ppqPerSample), block);
        EXPECT_EQ (quiet.syncClock(), routed.syncClock());
    }
}
