#include <gtest/gtest.h>

#include "engine/plugin/PluginProcessor.h"

namespace
{
struct FakeHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};

juce::AudioPlayHead::PositionInfo position (bool playing, std::optional<double> bpm, std::optional<double> ppq)
{
    juce::AudioPlayHead::PositionInfo p;
    p.setIsPlaying (playing);
    if (bpm) p.setBpm (*bpm);
    if (ppq) p.setPpqPosition (*ppq);
    return p;
}

void setPlain (BrevakinAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

float render (BrevakinAudioProcessor& p, int n, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> b (2, n);
    p.processBlock (b, midi);
    return n > 0 ? b.getMagnitude (0, n) : 0.0f;
}

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST (HostPosition, DefaultsClampsAndUnusableValues)
{
    using HP = BrevakinAudioProcessor::HostPosition;
    struct Case { const char* what; juce::Optional<juce::AudioPlayHead::PositionInfo> info; bool playing; double bpm, ppq; };
    const Case cases[] = {
        { "no position", {}, false, 120.0, 0.0 },
        { "playing", position (true, 128.0, 7.5), true, 128.0, 7.5 },
        { "slow tempo", position (true, 5.0, 1.0), true, 20.0, 1.0 },
        { "fast tempo", position (true, 2000.0, 1.0), true, 999.0, 1.0 },
        { "no ppq", position (true, 128.0, std::nullopt), false, 128.0, 0.0 },
        { "nan tempo", position (true, kNan, 3.0), true, 120.0, 3.0 },
        { "inf tempo", position (true, kInf, 3.0), true, 120.0, 3.0 },
        { "nan ppq", position (true, 128.0, kNan), false, 128.0, 0.0 },
        { "inf ppq", position (true, 128.0, -kInf), false, 128.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        const HP hp = BrevakinAudioProcessor::readHostPosition (c.info);
        EXPECT_EQ (hp.playing, c.playing) << c.what;
        EXPECT_DOUBLE_EQ (hp.bpm, c.bpm) << c.what;
        EXPECT_DOUBLE_EQ (hp.ppq, c.ppq) << c.what;
    }
    EXPECT_DOUBLE_EQ (BrevakinAudioProcessor::readHostPosition (position (true, 2000.0, 1.0)).hostBpm, 2000.0);
}

TEST (Processor, ReadoutsWithoutAPlayHead)
{
    BrevakinAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    render (p, 480);
    EXPECT_FALSE (p.hostPlaying.load());
    EXPECT_DOUBLE_EQ (p.bpmReadout.load(), 120.0);
    EXPECT_NEAR (p.playheadPpq.load(), 2.0 * 480 / 48000.0, 1e-12);
    EXPECT_DOUBLE_EQ (p.sampleRateReadout.load(), 48000.0);
}

TEST (Processor, UnusableSampleRateKeepsThePreviousOne)
{
    BrevakinAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    // Beyond the sane range: 3e291 overflowed the delay line's length, 1e8 asked for gigabytes.
    for (double bad : { 0.0, -44100.0, kNan, kInf, 7999.0, 768001.0, 1e8, 3e291 })
    {
        p.prepareToPlay (bad, 512);
        render (p, 64);
        EXPECT_DOUBLE_EQ (p.sampleRateReadout.load(), 48000.0) << bad;
    }
    for (double edge : { 8000.0, 768000.0 })
    {
        p.prepareToPlay (edge, 512);
        render (p, 64);
        EXPECT_DOUBLE_EQ (p.sampleRateReadout.load(), edge);
    }
}

TEST (Processor, EmptyBlocksLoseNoEvents)
{
    BrevakinAudioProcessor p;
    setPlain (p, "seqMode", 1.0f);
    p.prepareToPlay (48000.0, 512);
    render (p, 64);

    // A note-on in an empty block still starts the note.
    juce::MidiBuffer on;
    on.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    render (p, 0, on);
    EXPECT_EQ (p.lastNote.load(), 60);
    EXPECT_GT (render (p, 4800), 0.01f);
    const float before = p.meterPeak.load();
    render (p, 0);
    EXPECT_FLOAT_EQ (p.meterPeak.load(), 0.8f * before);

    // And its note-off in an empty block ends it.
    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    render (p, 0, off);
    render (p, 48000);
    EXPECT_LT (p.ampEnvReadout.load(), 1.0e-4f);

    // In "SEQ" mode a stop seen in an empty block ends the sounding step.
    BrevakinAudioProcessor q;
    Pattern allOn;
    for (auto& st : allOn.steps)
        st.on = true;
    q.patternStore.replaceAndPublish (allOn);
    FakeHead head;
    q.setPlayHead (&head);
    q.prepareToPlay (48000.0, 512);
    head.info = position (true, 120.0, 0.0);
    render (q, 512);
    EXPECT_GT (q.noteCounter.load(), 0);
    head.info = position (false, 120.0, 512 * 120.0 / (60.0 * 48000.0));
    render (q, 0);
    render (q, 48000);
    EXPECT_LT (q.ampEnvReadout.load(), 1.0e-4f);
    q.setPlayHead (nullptr);
}

TEST (Processor, SeqModeKeysTransposeAndNeverSound)
{
    // The note the first step plays, with a MIDI key (or none) in the same block.
    auto firstStepNote = [] (int key) {
        BrevakinAudioProcessor p;
        Pattern allOn;
        for (auto& st : allOn.steps)
            st.on = true;
        p.patternStore.replaceAndPublish (allOn);
        FakeHead head;
        head.info = position (true, 120.0, 0.0);
        p.setPlayHead (&head);
        p.prepareToPlay (48000.0, 512);
        juce::MidiBuffer midi;
        if (key >= 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 300);
        render (p, 512, midi);
        p.setPlayHead (nullptr);
        return p.lastNote.load();
    };

    const int base = firstStepNote (-1);
    struct Case { int key; int transpose; };
    for (const auto c : { Case { 48, -12 }, Case { 20, -36 }, Case { 127, 36 }, Case { 60, 0 }, Case { 67, 7 } })
        EXPECT_EQ (firstStepNote (c.key) - base, c.transpose) << c.key;

    // With the transport stopped a key in "SEQ" mode sounds nothing.
    BrevakinAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer keys;
    keys.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 10);
    EXPECT_EQ (render (p, 4800, keys), 0.0f);
    EXPECT_EQ (p.noteCounter.load(), 0);
}

TEST (Processor, NoteReadoutsAndVelocityGain)
{
    BrevakinAudioProcessor p;
    setPlain (p, "seqMode", 1.0f);
    p.prepareToPlay (48000.0, 512);
    render (p, 64);
    p.noteOn (50, 0.6f, true, false, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (p.lastNote.load(), 50);
    EXPECT_FLOAT_EQ (p.lastVelocity.load(), 0.6f);
    EXPECT_TRUE (p.lastAccent.load());
    EXPECT_EQ (p.noteCounter.load(), 1);
}

TEST (Processor, MidiMessagesCutShortAreSkipped)
{
    // A status byte without the data bytes it needs: its note and velocity would be
    // read from uninitialised memory. Whole messages around it still play.
    BrevakinAudioProcessor p;
    setPlain (p, "seqMode", 1.0f); // "KEYS"
    p.prepareToPlay (48000.0, 512);
    render (p, 64);
    const int before = p.noteCounter.load();

    juce::MidiBuffer midi;
    const uint8_t noStatusData[] = { 0x90 }, oneDataByte[] = { 0x90, 60 }, whole[] = { 0x90, 64, 100 };
    midi.addEvent (noStatusData, 1, 0);
    midi.addEvent (oneDataByte, 2, 1);
    midi.addEvent (whole, 3, 2);
    render (p, 64, midi);
    EXPECT_EQ (p.noteCounter.load(), before + 1);
    EXPECT_EQ (p.lastNote.load(), 64);
}
