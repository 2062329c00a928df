// The whole engine: processBlock at 48 kHz with 512-sample blocks and one held
// note, delay and reverb on, in each quality: on the plain sound (every parameter
// at its default) and on the factory preset a new instance loads (with feedback,
// whose sample-by-sample chain is the voice's most expensive path). "realtime_x" is the real-time factor: seconds of audio rendered per
// second of CPU time on one core. "target_x" is the factor the engine is built to
// reach in that quality.

#include <benchmark/benchmark.h>

#include "engine/plugin/PluginProcessor.h"

namespace
{
void setPlain (BrevakinAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

void processBlockBench (benchmark::State& state, bool hq, bool plainSound)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    BrevakinAudioProcessor p;
    if (plainSound)
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost (param->getDefaultValue());
    setPlain (p, "seqMode", 1.0f); // KEYS
    setPlain (p, "oversampling", hq ? 1.0f : 0.0f);
    setPlain (p, "delayMix", 0.3f);
    setPlain (p, "reverbMix", 0.3f);
    setPlain (p, "ampSustain", 1.0f);
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer noteOn, none;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
    p.processBlock (buffer, noteOn);

    for (auto _ : state)
    {
        p.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double audioSeconds = (double) state.iterations() * blockSize / rate;
    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.counters["target_x"] = hq ? 250.0 : 500.0;
}
} // namespace

BENCHMARK_CAPTURE (processBlockBench, Eco2x, false, true)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (processBlockBench, HQ4x, true, true)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (processBlockBench, Eco2x_firstPreset, false, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (processBlockBench, HQ4x_firstPreset, true, false)->Unit (benchmark::kMicrosecond);
