#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

#include "engine/core/effects/Decimator.h"
#include "engine/core/effects/Effects.h"
#include "engine/core/voice/HeldKeys.h"
#include "engine/core/modulation/ModulationStage.h"
#include "engine/core/effects/ScopeTap.h"
#include "engine/core/sequencer/Sequencer.h"
#include "engine/core/effects/SwitchAndPan.h"
#include "engine/core/voice/VoiceStage.h"
#include "engine/plugin/StateXml.h"
#include "engine/plugin/Parameters.h"
#include "engine/plugin/PresetState.h"
#include "engine/core/sequencer/Pattern.h"
#include "presets/PresetManager.h"

// The plug-in's audio processor: owns the parameters, the pattern hand-over,
// the presets, the engine and the readouts the editor shows.
class BrevakinAudioProcessor : public juce::AudioProcessor
{
public:
    BrevakinAudioProcessor();
    ~BrevakinAudioProcessor() override;

    const juce::String getName() const override { return "Brevakin"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 4.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Hosts and the conformance validator expect the one program to have a name.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;
    SwitchEcho switchEcho { *this };
    PatternStore patternStore;
    PresetState presetState { apvts };
    PresetManager presetManager;

    // Readouts: written by the audio thread only, read by the editor without locks.
    static constexpr uint32_t scopeSize = ScopeTap::scopeSize;
    static constexpr uint32_t minMaxSize = ScopeTap::minMaxSize;
    static constexpr uint32_t scopeWindow = ScopeTap::scopeWindow;
    static constexpr int subBlockSize = 64;
    static_assert (subBlockSize <= VoiceStage::maxRun && subBlockSize <= ModulationStage::maxRun
                       && subBlockSize <= DecimatorStage::maxRun && subBlockSize <= ReverbStage::maxRun
                       && subBlockSize <= ScopeTap::maxRun,
                   "every stage takes a whole sub-block at once");
    // Sample rates outside this range are not taken (the previous rate stays).
    static constexpr double minSampleRate = 8000.0, maxSampleRate = 768000.0;

    std::atomic<float> meterPeak { 0.0f };
    std::atomic<float> fmIndexReadout { 0.0f };
    std::atomic<float> ampEnvReadout { 0.0f };
    std::atomic<int32_t> lastNote { -1 };
    std::atomic<float> ratioReadout { 1.0f };
    std::atomic<double> playheadPpq { 0.0 };
    std::atomic<int32_t> noteCounter { 0 };
    std::array<std::atomic<float>, scopeSize> scopeRing {};
    std::array<std::atomic<float>, minMaxSize> scopeMinRing {};
    std::array<std::atomic<float>, minMaxSize> scopeMaxRing {};
    // Running counts, never wrapped: readers index with `& (size - 1)` in unsigned arithmetic.
    std::atomic<uint32_t> scopeWritePos { 0 };
    std::atomic<uint32_t> minMaxWritePos { 0 };
    std::atomic<float> carrierHzReadout { 130.8f };
    std::atomic<double> sampleRateReadout { 44100.0 };
    std::atomic<double> bpmReadout { 120.0 };
    std::atomic<float> lastVelocity { 0.8f };
    std::atomic<bool> lastAccent { false };
    std::atomic<bool> hostPlaying { false };

    // The sequencer's current modulation-lane step, written by the audio thread.
    const std::atomic<int32_t>& currentLaneStep() const noexcept { return sequencer.currentLaneStep; }

    // The host position of a block, with every absent or unusable value at its default.
    struct HostPosition
    {
        bool playing = false;
        double ppq = 0.0;
        double bpm = 120.0;
        double barQuarterNotes = 4.0;
        double hostBpm = 120.0; // the host's own tempo before the clamp (for jump detection)
    };
    static HostPosition readHostPosition (const juce::Optional<juce::AudioPlayHead::PositionInfo>& info);

    // On by default: a stage whose input and memories are exact zeros (the voice at
    // rest, the decimator, the delay, the reverb, the output gain at rest) is skipped
    // and only its clocks move, which leaves every output sample and every later one
    // as running it would. Tests turn it off to compare against the full run.
    void setSilenceSkipping (bool on) noexcept
    {
        skipSilentStages = on;
        voice.setRestSkipping (on);
    }

    // True when the last sub-block took the cheap path all through: the voice at
    // rest and silence through every stage. For tests and diagnostics.
    bool isAtRest() const noexcept { return atRest; }

    // Note handling, called by processBlock on the audio thread.
    void handleMidiMessage (const juce::MidiMessage& message, bool live) noexcept;
    void noteOn (int note, float velocity, bool accent, bool slide, float lkIdx, float lkCut) noexcept;

private:
    // The block's parameter snapshot, into `blockParams`: every raw value finite
    // and within its range.
    void takeParameterSnapshot() noexcept;
    juce::ValueTree stateTreeFrom (const StateDocument& document) const;

    void releaseVoice() noexcept;
    void applySequencerEvent (const SeqEvent& e) noexcept;
    // The steps of a block, in order.
    void readSequencerSettings() noexcept;
    void transposeFromKeys (const juce::MidiBuffer& midi) noexcept; // "SEQ" mode: keys set the transposition
    void readBlockSettings (double bpm) noexcept;                   // the stages' settings

    // A block's events not yet applied: its MIDI (in "KEYS" mode) and the sequencer's.
    struct BlockEvents
    {
        juce::MidiBufferIterator midi, midiEnd;
        int next = 0, count = 0; // the sequencer's next event, and how many it made
        bool keysMode = false;
    };
    // Applies the events at or before sample s; returns end, or the first later
    // event's sample where that comes before end.
    int applyEventsUpTo (BlockEvents& events, int s, int end) noexcept;

    // One sub-block through the chain: voice, decimator, switch and pan, delay,
    // reverb, output, scope.
    void renderSubBlock (BlockEvents& events, float* left, float* right, int start, int n,
                         double ppqPerSample) noexcept;
    // Runs of samples between events over a sub-block from sample start: the events
    // at a run's first sample first, then the modulation and the voice for the run.
    void renderVoiceRuns (BlockEvents& events, int start, int n, double ppqPerSample, float* pan) noexcept;
    // The voice back to the host rate into down, what it would have rendered where
    // it rested filled in; true when down is all +0 and the decimator was skipped.
    bool decimateVoice (float* down, int n) noexcept;
    void publishReadouts (const HostPosition& host, double ppqAtEnd) noexcept;
    void completeOversamplerSwitch() noexcept;

    double sampleRate = 44100.0;
    bool skipSilentStages = true;
    bool atRest = false;

    // The chain, in the order the sound takes it (Stage.h), with what modulates
    // the voice beside it.
    ModulationStage modulation;
    VoiceStage voice;
    DecimatorStage decimator;
    SwitchAndPan switchAndPan;
    PingPongDelay delay;
    ReverbStage reverb;
    OutputStage output;
    ScopeTap scope { scopeRing.data(), scopeMinRing.data(), scopeMaxRing.data(), scopeWritePos, minMaxWritePos };
    juce::AudioBuffer<float> downBuffer;

    // The sequencer and its settings.
    StepSequencer sequencer;
    SequencerSettings seqSettings;
    int32_t transpose = 0;
    int32_t lastSeqMode = -1;

    // Keys held in "KEYS" mode.
    HeldKeys heldKeys;

    std::array<std::atomic<float>*, numParameters> paramValues {};
    // The last snapshot, in table order; the defaults until the first one.
    std::array<float, numParameters> blockParams {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrevakinAudioProcessor)
};
