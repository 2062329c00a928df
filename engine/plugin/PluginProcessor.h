#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

#include "engine/core/Decimator.h"
#include "engine/core/Effects.h"
#include "engine/core/Lfo.h"
#include "engine/core/Sequencer.h"
#include "engine/core/SwitchAndPan.h"
#include "engine/plugin/StateXml.h"
#include "engine/plugin/Parameters.h"
#include "engine/core/Pattern.h"
#include "engine/core/Voice.h"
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
    PresetManager presetManager;

    // Readouts: written by the audio thread only, read by the editor without locks.
    static constexpr uint32_t scopeSize = 8192;
    static constexpr uint32_t minMaxSize = 4096;
    static constexpr uint32_t scopeWindow = 64;
    static constexpr int subBlockSize = 64;
    static_assert (subBlockSize <= DecimatorStage::maxRun, "the decimator takes a whole sub-block at once");
    static_assert (subBlockSize <= ReverbStage::maxRun, "the reverb takes a whole sub-block at once");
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
    void setSilenceSkipping (bool on) noexcept { skipSilentStages = on; }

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
    void writeScope (const float* left, const float* right, int numSamples) noexcept;
    juce::ValueTree stateTreeFrom (const StateDocument& document) const;

    // A run of n base-rate samples without events: for each sample a fresh
    // modulation record and pan value with LFO 1, LFO 2 and the modulation lane
    // added into them, the synced and free-running clocks advancing after each.
    // Returns false when nothing modulates the run: then the records are left
    // unwritten (every one would be the unmodulated record) and the pans are 0.
    bool computeLfoRun (VoiceModulation* mods, float* pan, int n, double ppqPerSample) noexcept;
    LfoSettings readLfoSettings (int lfoIndex) const noexcept;

    // The voice over a run of count base-rate samples into out (count x factor
    // samples). Returns true when the voice was at rest or silent all through:
    // then out holds nothing useful, and the run's samples are zeros.
    bool renderVoiceRun (const VoiceModulation* mods, int count, float* out) noexcept;

    void releaseVoice() noexcept;
    void applySequencerEvent (const SeqEvent& e) noexcept;
    // The steps of a block, in order.
    void readSequencerSettings() noexcept;
    void transposeFromKeys (const juce::MidiBuffer& midi) noexcept; // "SEQ" mode: keys set the transposition
    void readBlockSettings (double bpm) noexcept;                   // effects, quality, LFOs and lane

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

    // The voice's runs of one sub-block: which rested (first sample and length), and
    // whether all did.
    struct VoiceRuns
    {
        int resting[subBlockSize][2];
        int numResting = 0;
        bool silent = true;
    };
    // One sub-block through the chain: voice, decimator, switch and pan, delay,
    // reverb, output, scope.
    void renderSubBlock (BlockEvents& events, float* left, float* right, int start, int n, double ppqPerSample) noexcept;
    // Runs of samples between events over a sub-block from sample start: the events
    // at a run's first sample first, then the modulation and the voice for the run.
    void renderVoiceRuns (BlockEvents& events, int start, int n, double ppqPerSample, float* oversampled, float* pan,
                          VoiceRuns& runs) noexcept;
    // The voice back to the host rate into down, what it would have rendered where
    // it rested filled in; true when down is all +0 and the decimator was skipped.
    bool decimateVoice (const VoiceRuns& runs, float* down, int n) noexcept;
    void publishReadouts (const HostPosition& host, double ppqAtEnd) noexcept;
    void completeOversamplerSwitch() noexcept;

    double sampleRate = 44100.0;
    bool skipSilentStages = true;
    bool atRest = false;

    // The voice and its rest flag.
    Voice voice;
    bool voiceRestConfirmed = false; // found at rest, and nothing has touched it since

    // The stages after the voice, in the order the sound takes them (Stage.h).
    DecimatorStage decimator;
    SwitchAndPan switchAndPan;
    PingPongDelay delay;
    ReverbStage reverb;
    OutputStage output;
    juce::AudioBuffer<float> downBuffer;

    // The sequencer and its settings.
    StepSequencer sequencer;
    SequencerSettings seqSettings;
    int32_t transpose = 0;
    int32_t lastSeqMode = -1;

    // Held keys in "KEYS" mode, oldest first.
    int32_t heldNotes[16] {};
    int32_t heldCount = 0;

    // The LFOs, their clocks and the modulation lane.
    LfoState lfos[2];
    double syncClockPpq = 0.0;
    float lfoOutputCoef = 0.1f;
    float lfoDepthCoef = 0.01f;
    float currentLaneValue = 0.0f;
    LfoSettings lfoSettings[2]; // read once per block
    int32_t laneDest = 0;
    float laneDepth = 0.0f;
    VoiceModulation runModulation[subBlockSize];

    // The scope's window.
    uint32_t scopeCount = 0;
    uint32_t windowIndex = 0;
    float windowMin = 0.0f, windowMax = 0.0f;
    int32_t windowCount = 0;

    std::array<std::atomic<float>*, numParameters> paramValues {};
    // The last snapshot, in table order; the defaults until the first one.
    std::array<float, numParameters> blockParams {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrevakinAudioProcessor)
};
