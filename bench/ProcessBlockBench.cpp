// The whole engine: processBlock at 48 kHz with 512-sample blocks and one held
// note, delay and reverb on. Reports the real-time factor (audio seconds per CPU second).

#include <benchmark/benchmark.h>

#include "engine/PluginProcessor.h"

namespace
{
void setPlain (BrevakinAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

void processBlockBench (benchmark::State& state)
{
    const bool hq = state.range (0) == 1;

    BrevakinAudioProcessor p;
    setPlain (p, "seqMode", 1.0f);         // KEYS
    setPlain (p, "oversampling", hq ? 1.0f : 0.0f);
    setPlain (p, "delayMix", 0.3f);
    setPlain (p, "reverbMix", 0.3f);
    setPlain (p, "ampSustain", 1.0f);
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer noteOn, none;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
    p.processBlock (buffer, noteOn);

    for (auto _ : state)
    {
        p.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double audioSeconds = (double) state.iterations() * 512.0 / 48000.0;
    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.SetLabel (hq ? "HQ 4x" : "Eco 2x");
}
} // namespace

BENCHMARK (processBlockBench)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
