// An instance with nothing to play skips the voice, the decimator, the delay and
// the reverb once they hold only zeros. These tests hold that the skipping changes
// nothing: every sample, the scope and the readouts are bit for bit those of the
// same engine running every stage all the time, through silences in which the
// clocks, glides, fades and smoothed values go on moving, and for the first note
// afterwards. And that tails do end: the delay and the reverb come to exact zeros.

#include <gtest/gtest.h>

#include "engine/core/effects/Effects.h"
#include "engine/plugin/PluginProcessor.h"

#include <cstring>
#include <functional>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

struct Transport : juce::AudioPlayHead
{
    bool playing = false;
    double bpm = 135.0;
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setTimeSignature (TimeSignature { 4, 4 });
        return info;
    }
};

void setPlain (BrevakinAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// One processor with its transport, rendering in blocks and keeping every sample.
struct Rig
{
    explicit Rig (bool skipping)
    {
        p.setSilenceSkipping (skipping);
        p.setPlayHead (&transport);
    }

    void prepare (int size)
    {
        blockSize = size;
        p.prepareToPlay (rate, blockSize);
    }

    // Renders at least `seconds`; `midi` goes into the first block. Returns the
    // number of blocks that ended at rest.
    int render (double seconds, const juce::MidiBuffer& midi = {})
    {
        int restingBlocks = 0;
        juce::AudioBuffer<float> buffer (2, blockSize);
        const int blocks = (int) std::ceil (seconds * rate / blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer events (b == 0 ? midi : juce::MidiBuffer());
            p.processBlock (buffer, events);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
            readouts.push_back (p.meterPeak.load());
            readouts.push_back ((float) p.playheadPpq.load());
            readouts.push_back (p.ampEnvReadout.load());
            readouts.push_back (p.fmIndexReadout.load());
            if (transport.playing)
                transport.ppq += blockSize * transport.bpm / (60.0 * rate);
            restingBlocks += p.isAtRest() ? 1 : 0;
        }
        return restingBlocks;
    }

    std::vector<float> scope() const
    {
        std::vector<float> s;
        for (const auto& x : p.scopeRing)
            s.push_back (x.load());
        for (const auto& x : p.scopeMinRing)
            s.push_back (x.load());
        for (const auto& x : p.scopeMaxRing)
            s.push_back (x.load());
        s.push_back ((float) p.scopeWritePos.load());
        s.push_back ((float) p.minMaxWritePos.load());
        return s;
    }

    BrevakinAudioProcessor p;
    Transport transport;
    int blockSize = 512;
    std::vector<float> out, readouts;
};

// The first index where the two differ bit for bit, or -1.
long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return (long) i;
    return -1;
}

float peak (const std::vector<float>& x, size_t from)
{
    float m = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}
} // namespace

// The first preset (delay and reverb on) plays, stops and falls silent; while it
// rests, something changes; then it plays again. With and without the skipping,
// every sample, the scope rings and the readouts are the same bits, and the
// skipping did run (the instance came to rest, and came back to it after the change).
TEST (Silence, SkippingChangesNoSampleThroughRestAndTheNoteAfter)
{
    struct Case
    {
        const char* what;
        bool keys; // a MIDI note in "KEYS" instead of the pattern in "SEQ"
        int blockSize;
        bool restsAfterChange; // the change itself leaves the instance at rest
        std::function<void (Rig&)> change;
    };
    const Case cases[] = {
        { "nothing changes", false, 512, true, [] (Rig&) {} },
        { "delay time, mix and output gain move while resting", false, 32, true,
          [] (Rig& r)
          {
              setPlain (r.p, "delayTime", 9.0f); // a crossfade between two silent taps
              setPlain (r.p, "reverbMix", 0.6f);
              setPlain (r.p, "reverbSize", 0.9f);
              setPlain (r.p, "outGain", 3.0f);   // a gain ramp over silence
          } },
        { "tempo change glides the delay over silence", false, 100, true,
          [] (Rig& r) { r.transport.bpm = 136.0; } },
        { "quality switch while resting", true, 64, true,
          [] (Rig& r) { setPlain (r.p, "oversampling", 1.0f); } },
        { "a synced LFO on the pan keeps moving", false, 256, false,
          [] (Rig& r)
          {
              setPlain (r.p, "lfo1Dest", 12.0f); // "Pan"
              setPlain (r.p, "lfo1Depth", 1.0f);
              setPlain (r.p, "lfo1SyncRate", 4.0f);
          } },
        { "glide and the filter's smoothing move over a resting voice", true, 512, true,
          [] (Rig& r)
          {
              setPlain (r.p, "cutoff", 400.0f);
              setPlain (r.p, "glide", 300.0f);
              setPlain (r.p, "fmIndex", 4.0f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig skipping (true), full (false);
        int rested = 0, restedAfterChange = 0;
        for (Rig* r : { &skipping, &full })
        {
            setPlain (r->p, "seqMode", c.keys ? 1.0f : 0.0f);
            r->prepare (c.blockSize);

            // Play: a bar of the pattern, or a note starting at sample 37.
            juce::MidiBuffer noteOn, noteOff;
            noteOn.addEvent (juce::MidiMessage::noteOn (1, 50, 0.9f), 37);
            noteOff.addEvent (juce::MidiMessage::noteOff (1, 50), 5);
            r->transport.playing = ! c.keys;
            if (c.keys)
            {
                r->render (0.4, noteOn);
                r->render (0.1, noteOff);
            }
            else
                r->render (1.8);
            r->transport.playing = false;

            // The tails die out; then the change, and more silence.
            const int restingBlocks = r->render (14.0);
            c.change (*r);
            const int restingAfter = r->render (1.5);
            if (r == &skipping)
            {
                rested = restingBlocks;
                restedAfterChange = restingAfter;
            }

            // And play again.
            r->transport.playing = ! c.keys;
            if (c.keys)
                r->render (0.5, noteOn);
            else
                r->render (1.8);
        }

        EXPECT_GT (rested, 0) << "the skipping never ran";
        if (c.restsAfterChange)
        {
            EXPECT_GT (restedAfterChange, 0) << "not back at rest after the change";
        }
        EXPECT_GT (peak (skipping.out, skipping.out.size() - (size_t) (0.5 * rate)), 0.01f) << "the last part plays";
        EXPECT_EQ (firstDifference (skipping.out, full.out), -1);
        EXPECT_EQ (firstDifference (skipping.scope(), full.scope()), -1);
        EXPECT_EQ (firstDifference (skipping.readouts, full.readouts), -1);
    }
}

// Tails end. The longest the parameters allow (delay feedback 0.95, the largest
// room) still come to exact zeros and rest once the echoes have fallen far below
// hearing (at 0.95 an echo falls by 140 dB after 314 repeats).
TEST (Silence, TheLongestTailsComeToRest)
{
    Rig r (true);
    setPlain (r.p, "seqMode", 1.0f);
    setPlain (r.p, "delayFeedback", 0.95f);
    setPlain (r.p, "delayTime", 2.0f); // "1/16": 314 echoes to fall by 140 dB
    setPlain (r.p, "delayTone", 0.0f);
    setPlain (r.p, "delayMix", 1.0f);
    setPlain (r.p, "reverbSize", 1.0f);
    setPlain (r.p, "reverbDamp", 0.0f);
    setPlain (r.p, "reverbMix", 1.0f);
    r.transport.bpm = 120.0;
    r.prepare (512);

    juce::MidiBuffer note;
    note.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    note.addEvent (juce::MidiMessage::noteOff (1, 60), 4000);
    r.render (0.1, note);
    ASSERT_GT (peak (r.out, 0), 0.1f);

    double seconds = 0.1;
    while (seconds < 120.0 && r.render (1.0) == 0)
        seconds += 1.0;
    EXPECT_LT (seconds, 120.0) << "never came to rest";
    const size_t quietFrom = r.out.size();
    r.render (1.0);
    EXPECT_EQ (peak (r.out, quietFrom), 0.0f) << "at rest, the output is exact zeros";
}

// The reverb alone: a long, undamped room settles into rounding cycles that the
// lines' own guard never ends; the tail floor does, and a silent room passes
// silence through processSilence exactly as through processStereo.
TEST (Silence, ReverbFallsSilentAndStaysExact)
{
    RoomReverb a, b;
    for (RoomReverb* reverb : { &a, &b })
    {
        reverb->setSampleRate (rate);
        reverb->setParameters (makeReverbParameters (1.0f, 0.0f));
    }

    std::vector<float> l (64), r (64), l2 (64), r2 (64);
    int samples = 0;
    l[0] = r[0] = 1.0f;
    l2 = l;
    r2 = r;
    a.processStereo (l.data(), r.data(), 64);
    b.processStereo (l2.data(), r2.data(), 64);
    while (! a.isSilent() && samples < 60 * (int) rate)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        a.processStereo (l.data(), r.data(), 64);
        std::fill (l2.begin(), l2.end(), 0.0f);
        std::fill (r2.begin(), r2.end(), 0.0f);
        b.processStereo (l2.data(), r2.data(), 64);
        samples += 64;
    }
    ASSERT_TRUE (a.isSilent()) << "still ringing after a minute";
    ASSERT_TRUE (b.isSilent());

    // Silence: one skipped, one processed; a run of 17 leaves the line positions
    // somewhere else; then the same click into both gives the same samples.
    for (int k = 0; k < 50; ++k)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        a.processSilence (l.data(), r.data(), k % 3 == 0 ? 17 : 64);
        ASSERT_EQ (peak (l, 0) + peak (r, 0), 0.0f);
        std::fill (l2.begin(), l2.end(), 0.0f);
        std::fill (r2.begin(), r2.end(), 0.0f);
        b.processStereo (l2.data(), r2.data(), k % 3 == 0 ? 17 : 64);
        ASSERT_EQ (peak (l2, 0) + peak (r2, 0), 0.0f);
    }
    for (int k = 0; k < 200; ++k)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        if (k == 0)
            l[5] = r[9] = 0.5f;
        l2 = l;
        r2 = r;
        a.processStereo (l.data(), r.data(), 64);
        b.processStereo (l2.data(), r2.data(), 64);
        ASSERT_EQ (firstDifference (l, l2), -1) << k;
        ASSERT_EQ (firstDifference (r, r2), -1) << k;
    }
}
