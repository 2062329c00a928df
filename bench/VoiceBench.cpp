// Cost of the voice per base-rate sample: each iteration renders one base-rate
// sample (2 or 4 oversampled samples), so "Time" reads as ns per base-rate sample.

#include <benchmark/benchmark.h>

#include "engine/core/support/Dsp.h"
#include "engine/core/modulation/Lfo.h"
#include "engine/core/voice/Voice.h"

#include <limits>

namespace
{
constexpr double benchRate = 44100.0;
constexpr int notePeriod = 4410; // a new note every 100 ms keeps both envelopes moving

// A busy patch: every oscillator shape stage, feedback, both drives, 24 dB.
void setUpBusyPatch (Voice& v, int factor)
{
    v.prepare (benchRate, factor);
    v.oscAShape = 0.3f;
    v.oscBShape = 0.7f;
    v.oscBRatio = 3;
    v.fmIndex = 3.0f;
    v.fmFeedback = 0.3f;
    v.fmMode = 1;
    v.modToIndex = 2.0f;
    v.modToCutoff = 24.0f;
    v.modDecay = 150.0f;
    v.cutoff = 1500.0f;
    v.resonance = 0.5f;
    v.filterSlope = 1;
    v.filterDrive = 0.4f;
    v.fxDrive = 0.2f;
    v.legato = false;
    v.updateBlockFields();
}

void startBenchNote (Voice& v, int n)
{
    const float none = std::numeric_limits<float>::quiet_NaN();
    v.startNote (36 + (n % 24), 0.9f, (n % 4) == 0, false, none, none);
}

// The voice with its parameters held and no modulation.
void voiceRender (benchmark::State& state)
{
    Voice v;
    setUpBusyPatch (v, (int) state.range (0));
    const VoiceModulation mod;
    float out[4] {};
    int n = 0, notes = 0;
    startBenchNote (v, notes++);

    for (auto _ : state)
    {
        v.render (mod, out);
        benchmark::DoNotOptimize (out);
        if (++n == notePeriod)
        {
            n = 0;
            startBenchNote (v, notes++);
        }
    }
    state.SetItemsProcessed (state.iterations());
}

// The same with both LFOs stepping every sample: LFO 1 (sine, free 5 Hz) on the
// cutoff, LFO 2 (triangle, synced 1/16) on the pitch, so that the cutoff and
// the pitch change on every call.
void voiceRenderWithLfos (benchmark::State& state)
{
    Voice v;
    setUpBusyPatch (v, (int) state.range (0));
    LfoState lfos[2];
    LfoSettings settings[2];
    settings[0].shape = 0;
    settings[0].sync = false;
    settings[0].rate = 5.0;
    settings[0].dest = 5;
    settings[0].depth = 0.4f;
    settings[1].shape = 1;
    settings[1].syncRate = 2;
    settings[1].dest = 1;
    settings[1].depth = 0.05f;
    const float outputCoef = onePoleCoefficient (1.0f, benchRate);
    const float depthCoef = onePoleCoefficient (10.0f, benchRate);
    const double ppqPerSample = 120.0 / (60.0 * benchRate);
    double syncClock = 0.0;

    float out[4] {};
    int n = 0, notes = 0;
    startBenchNote (v, notes++);

    for (auto _ : state)
    {
        VoiceModulation mod;
        float pan = 0.0f;
        float outputs[2][1];
        for (int j = 0; j < 2; ++j)
            lfoValues (lfos[j], settings[j], j, &syncClock, 1, benchRate, outputs[j]);
        slewLfoOutputs (lfos[0], lfos[1], outputCoef, outputs[0], outputs[1], 1);
        for (int j = 0; j < 2; ++j)
            if (! lfoIsSilent (lfos[j], settings[j]))
                addLfoRun (lfos[j], settings[j], outputs[j], 1, depthCoef, &mod, &pan);
        applyModulationLane (2, 0.5f, 0.3f, false, mod);
        v.render (mod, out);
        benchmark::DoNotOptimize (out);
        benchmark::DoNotOptimize (pan);
        syncClock += ppqPerSample;
        if (++n == notePeriod)
        {
            n = 0;
            startBenchNote (v, notes++);
        }
    }
    state.SetItemsProcessed (state.iterations());
}

// A held note at rest, the engine's common case: runs of 64 calls without
// modulation, as the processor renders them ("Time" per run of 64 base-rate samples).
void voiceHeldNote (benchmark::State& state)
{
    Voice v;
    v.prepare (48000.0, (int) state.range (0));
    v.oscAShape = 0.08f;
    v.oscBRatio = 6;
    v.fmIndex = 0.8f;
    v.fmFeedback = 0.12f;
    v.cutoff = 3200.0f;
    v.resonance = 0.22f;
    v.keyTrack = 0.4f;
    v.ampSustain = 1.0f;
    v.updateBlockFields();
    v.startNote (57, 0.8f, false, false, std::numeric_limits<float>::quiet_NaN(),
                 std::numeric_limits<float>::quiet_NaN());

    float out[64 * 4];
    for (int i = 0; i < 100; ++i)
        v.renderBlock (nullptr, 64, out);
    for (auto _ : state)
    {
        v.renderBlock (nullptr, 64, out);
        benchmark::DoNotOptimize (out);
    }
    state.SetItemsProcessed (state.iterations() * 64);
}
} // namespace

BENCHMARK (voiceRender)->ArgName ("factor")->Arg (2)->Arg (4);
BENCHMARK (voiceHeldNote)->ArgName ("factor")->Arg (2)->Arg (4);
BENCHMARK (voiceRenderWithLfos)->ArgName ("factor")->Arg (2)->Arg (4);
