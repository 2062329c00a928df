#include <gtest/gtest.h>

#include "engine/plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
    if (bpm)
        p.setBpm (*bpm);
    if (ppq)
        p.setPpqPosition (*ppq);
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
    struct Case
    {
        const char* what;
        juce::Optional<juce::AudioPlayHead::PositionInfo> info;
        bool playing;
        double bpm, ppq;
    };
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
    auto firstStepNote = [] (int key)
    {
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
    struct Case
    {
        int key;
        int transpose;
    };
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

namespace
{
float rawOf (BrevakinAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// What a note started now would begin with, from the knobs alone: the Index knob,
// and B's ratio (the table's or the free one) detuned by Fine B.
float knobIndex (BrevakinAudioProcessor& p)
{
    return rawOf (p, "fmIndex");
}

double knobRatio (BrevakinAudioProcessor& p)
{
    const double r0 =
        rawOf (p, "oscBFree") > 0.5f ? rawOf (p, "oscBFreeRatio") : ratioTable[(size_t) rawOf (p, "oscBRatio")];
    return r0 * std::exp2 (rawOf (p, "oscBFine") / 1200.0);
}

void expectKnobReadouts (BrevakinAudioProcessor& p)
{
    EXPECT_FLOAT_EQ (p.fmIndexReadout.load(), knobIndex (p));
    EXPECT_NEAR (p.ratioReadout.load(), knobRatio (p), 1e-5 * knobRatio (p));
}
} // namespace

// While no note sounds the FM screen shows what the next note would start from:
// the index and ratio readouts follow the knobs from the first block on, whatever
// moves them while stopped (the knobs, a preset), and neither the mod envelope's
// amount nor an LFO that keeps the resting voice running adds to them.
TEST (Processor, FmReadoutsFollowTheKnobsWhileNothingSounds)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> changes;
    };
    const Case cases[] = {
        { "a new instance", {} },
        { "index", { { "fmIndex", 4.2f } } },
        { "index at its top", { { "fmIndex", 10.0f } } },
        { "index at 0", { { "fmIndex", 0.0f } } },
        { "ratio choice at its top", { { "oscBRatio", 11.0f } } },
        { "ratio choice at 0", { { "oscBRatio", 0.0f } } },
        { "free ratio", { { "oscBFree", 1.0f }, { "oscBFreeRatio", 2.73f } } },
        { "free ratio at its ends", { { "oscBFree", 1.0f }, { "oscBFreeRatio", 16.0f }, { "oscBFine", -100.0f } } },
        { "fine B", { { "oscBRatio", 5.0f }, { "oscBFine", 100.0f } } },
        { "mod envelope on the index", { { "fmIndex", 3.0f }, { "modToIndex", 10.0f }, { "modAttack", 0.1f } } },
        { "LFOs on the index and the ratio",
          { { "lfo1Dest", 2.0f }, { "lfo1Depth", 1.0f }, { "lfo2Dest", 3.0f }, { "lfo2Depth", -1.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BrevakinAudioProcessor p;
        p.prepareToPlay (48000.0, 512);
        render (p, 512);
        expectKnobReadouts (p);

        for (const auto& [id, value] : c.changes)
            setPlain (p, id, value);
        render (p, 512);
        expectKnobReadouts (p);
        render (p, 37);
        expectKnobReadouts (p);
    }

    // Every factory preset applied while stopped: the next block shows its knobs.
    BrevakinAudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    render (p, 256);
    for (int k = 0; k < (int) getFactoryPresets().size(); ++k)
    {
        SCOPED_TRACE (getFactoryPresets()[(size_t) k].name);
        p.presetManager.loadFactoryPreset (k);
        render (p, 256);
        expectKnobReadouts (p);
    }
}

// While a note sounds the readouts are the voice's own: the index with the step's
// lock and the mod envelope's amount, the ratio with an LFO's motion. Once the note
// has died away they are the knobs' again.
TEST (Processor, FmReadoutsAreTheVoicesWhileANoteSounds)
{
    BrevakinAudioProcessor p;
    Pattern locked;
    for (auto& st : locked.steps)
    {
        st.on = true;
        st.lkIdx = 7.0f;
    }
    p.patternStore.replaceAndPublish (locked);
    setPlain (p, "seqMode", 0.0f);
    setPlain (p, "fmIndex", 1.5f);
    setPlain (p, "ampRelease", 1000.0f); // each step sounds into the next
    FakeHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 480);

    // The step's lock: the index glides to 7 (8 ms smoothing) and stays there.
    double ppq = 0.0;
    auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            head.info = position (true, 120.0, ppq);
            render (p, 480);
            ppq += 480 * 120.0 / (60.0 * 48000.0);
        }
    };
    play (10);
    EXPECT_NEAR (p.fmIndexReadout.load(), 7.0f, 1e-3f);
    // Nothing moves the ratio: the smoothed one, within the engine's fast power of two.
    EXPECT_NEAR (p.ratioReadout.load(), knobRatio (p), 1e-4 * knobRatio (p));
    EXPECT_GT (p.noteCounter.load(), 0);

    // The mod envelope adds its amount; the index is limited to 12.
    setPlain (p, "modToIndex", 10.0f);
    setPlain (p, "modAttack", 0.1f);
    setPlain (p, "modDecay", 5000.0f);
    play (20);
    EXPECT_GT (p.fmIndexReadout.load(), 7.5f);
    EXPECT_LE (p.fmIndexReadout.load(), 12.0f);
    setPlain (p, "modToIndex", 0.0f);

    // An LFO on the ratio moves it away from the knob's while the note sounds.
    setPlain (p, "lfo1Dest", 3.0f);
    setPlain (p, "lfo1Depth", 1.0f);
    setPlain (p, "lfo1Sync", 0.0f);
    setPlain (p, "lfo1Rate", 3.0f);
    std::vector<float> ratios;
    for (int b = 0; b < 20; ++b)
    {
        play (1);
        ratios.push_back (p.ratioReadout.load());
    }
    EXPECT_GT (*std::max_element (ratios.begin(), ratios.end()) - *std::min_element (ratios.begin(), ratios.end()),
               0.1f);

    // Stopped: the note is released and dies away; the knobs' values come back.
    setPlain (p, "ampRelease", 5.0f);
    head.info = position (false, 120.0, ppq);
    for (int b = 0; b < 100; ++b)
        render (p, 480);
    EXPECT_LT (p.ampEnvReadout.load(), 1e-5f);
    expectKnobReadouts (p);
    p.setPlayHead (nullptr);
}
