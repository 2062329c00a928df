// Reference renders of the whole engine, for changes that must keep the sound:
// every factory preset in "SEQ" mode (44.1 kHz 2x and 48 kHz 4x, two bars) and a
// set of "KEYS" phrases that reach every voice feature (LFOs on each destination,
// glide, legato, "A <> B", feedback, each filter type and slope, drives, knobs
// moved during held notes). Runs only when asked:
//   BREVAKIN_GOLDEN_WRITE=<dir>    writes one raw float file per case into dir;
//   BREVAKIN_GOLDEN_COMPARE=<dir>  renders again and reports, per case and over
//                                  all, the largest difference from the files.
// A developer tool: write with the build before a change, compare after it.

#include <gtest/gtest.h>

#include "engine/plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>

namespace
{
// A play head that always reports playing in 4/4 at a fixed tempo, with a ppq position that the
// render loop moves forward after each block. No host supplies a transport here, so the SEQ cases
// take their timing from this.
struct FixedHead : juce::AudioPlayHead
{
    // bpm stays at 120 for every case. At that tempo a 4/4 bar lasts 2 seconds, which is why the
    // SEQ cases render 4 seconds for two bars.
    double bpm = 120.0, ppq = 0.0;
    bool playing = true;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setIsPlaying (playing);
        p.setBpm (bpm);
        p.setPpqPosition (ppq);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return p;
    }
};

// Converts a plain value, as the knob shows it, through the parameter's own range before setting
// it. Choices and switches take their index as the plain value. ASSERT_NE in a void helper returns
// only from this helper, so an unknown id records a failure while the caller goes on.
void setPlain (BrevakinAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

using Settings = std::vector<std::pair<const char*, float>>;

// A MIDI note at a sample of the render (note-off when velocity is 0), and a knob
// move at the start of the block that contains sample `at`.
struct Note
{
    // at counts samples from the start of the whole render, not from the start of a block;
    // velocity 0 turns the entry into a note-off.
    int at, note, velocity;
};
struct Move
{
    // For Move, at is in samples once a case is built. The keys tables hold it in milliseconds,
    // and allCases converts it per sample rate.
    int at;
    const char* id;
    float value;
};

// One render. rate and hq choose the sample rate and oversampling, keys chooses KEYS (MIDI notes)
// over SEQ, preset -1 keeps the processor's defaults, and samples is the length in frames; the
// output holds twice that many floats.
struct Case
{
    std::string name;
    double rate;
    bool hq;
    bool keys;
    int preset = -1;
    Settings settings;
    std::vector<Note> notes;
    std::vector<Move> moves;
    int samples = 0;
};

// Builds a fresh processor for each case so no voice, LFO or sequencer state carries from one case
// to the next. The preset is loaded first, then mode and quality, then the case's settings, so a
// setting always overrides the preset's value. After that it prepares and renders block by block.
std::vector<float> renderCase (const Case& c)
{
    BrevakinAudioProcessor p;
    if (c.preset >= 0)
        p.presetManager.loadFactoryPreset (c.preset);
    // Set after the preset so that the case's mode and quality win over whatever the preset
    // stored.
    setPlain (p, "seqMode", c.keys ? 1.0f : 0.0f);
    setPlain (p, "oversampling", c.hq ? 1.0f : 0.0f);
    for (const auto& [id, v] : c.settings)
        setPlain (p, id, v);

    FixedHead head;
    p.setPlayHead (&head);
    // At 44.1 kHz a 4 s SEQ render (176400 samples) is exactly 882 blocks. A 3 s KEYS render
    // (132300 samples) ends with a short block of 100 samples.
    constexpr int blockSize = 200; // not a multiple of the engine's sub-block
    p.setRateAndBufferSizeDetails (c.rate, blockSize);
    p.prepareToPlay (c.rate, blockSize);

    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int start = 0; start < c.samples; start += blockSize)
    {
        // n is blockSize except in the last block, where it is whatever is left of c.samples.
        const int n = std::min (blockSize, c.samples - start);
        // A knob move is applied before processBlock, so it takes effect at the start of the block
        // that holds its sample rather than on that exact sample. For example, 200 ms at 44.1 kHz
        // is sample 8820, which falls in the block from 8800, so the move lands 20 samples early.
        for (const auto& m : c.moves)
            if (m.at >= start && m.at < start + n)
                setPlain (p, m.id, m.value);
        juce::MidiBuffer midi;
        // Unlike moves, notes keep their exact position: each one goes in at its offset inside the
        // block (note.at - start).
        for (const auto& note : c.notes)
            if (note.at >= start && note.at < start + n)
                midi.addEvent (note.velocity > 0 ? juce::MidiMessage::noteOn (1, note.note, (juce::uint8) note.velocity)
                                                 : juce::MidiMessage::noteOff (1, note.note),
                               note.at - start);
        // Wraps the first n frames of the one persistent buffer without a copy, so the short last
        // block gets a buffer of exactly its length. processBlock writes its output in place.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
        p.processBlock (block, midi);
        for (int i = 0; i < n; ++i)
        {
            // Stored interleaved: left then right for each frame.
            out.push_back (block.getSample (0, i));
            out.push_back (block.getSample (1, i));
        }
        // Advances the play head by the block's length in quarter notes. 200 samples at 120 BPM
        // and 44100 Hz is 200·120/(60·44100) ≈ 0.00907 quarter notes.
        head.ppq += n * head.bpm / (60.0 * c.rate);
    }
    // head was declared after p, so it is destroyed first. Detaching here leaves the processor
    // with no pointer to it when p is destroyed.
    p.setPlayHead (nullptr);
    return out;
}

// A phrase of overlapping and separate notes, with a repeated note and a wide jump.
std::vector<Note> phrase (double rate)
{
    // Converts seconds to a sample index, truncated. At 44100 Hz, 0.35 s becomes 15435 and 0.62 s
    // becomes 27342.
    const auto at = [rate] (double seconds) { return (int) (seconds * rate); };
    // 55 starts before 48 ends and 60 starts before 55 ends, so a voice with legato and glide sees
    // overlaps. 36 to 72 is a three-octave leap, also overlapped. The last note ends at 2.6 s,
    // which leaves 0.4 s of release in the 3 s render.
    return {
        { at (0.00), 48, 110 }, { at (0.30), 55, 90 }, { at (0.35), 48, 0 },   { at (0.60), 60, 127 },
        { at (0.62), 55, 0 },   { at (0.90), 60, 0 },  { at (1.00), 36, 70 },  { at (1.40), 72, 100 },
        { at (1.45), 36, 0 },   { at (1.80), 72, 0 },  { at (1.90), 50, 100 }, { at (2.60), 50, 0 },
    };
}

// Lists every factory preset twice in SEQ mode (44.1 kHz 2x and 48 kHz 4x), then every KEYS recipe
// at the same two qualities. The case name is also the file name, so names must stay unique and
// unchanged between a write and a compare.
std::vector<Case> allCases()
{
    std::vector<Case> cases;
    const auto& presets = getFactoryPresets();
    for (int i = 0; i < (int) presets.size(); ++i)
        for (const bool hq : { false, true })
        {
            Case c;
            c.name = "seq_" + std::to_string (i) + (hq ? "_48k4x" : "_44k2x");
            c.rate = hq ? 48000.0 : 44100.0;
            c.hq = hq;
            c.keys = false;
            c.preset = i;
            // 176400 samples at 44.1 kHz and 192000 at 48 kHz.
            c.samples = (int) (4.0 * c.rate); // two bars at 120 BPM
            cases.push_back (c);
        }

    struct Keys
    {
        const char* name;
        Settings settings;
        std::vector<Move> moves; // times in seconds x 1000 (ms)
    };
    // Values are plain values, as in setPlain, so list and switch parameters take an index.
    // lfo2Dest 12 in lfo_amp_pan is the last entry of the 13-entry destination list, which
    // ChoiceLists checks is Pan.
    const std::vector<Keys> keys = {
        { "plain", {}, {} },
        { "glide_legato", { { "glide", 120.0f }, { "legato", 1.0f } }, {} },
        { "glide_retrig", { { "glide", 60.0f }, { "legato", 0.0f } }, {} },
        { "feedback", { { "fmFeedback", 0.7f }, { "fmIndex", 3.0f } }, {} },
        { "cross", { { "fmMode", 1.0f }, { "fmIndex", 4.0f }, { "fmFeedback", 0.3f } }, {} },
        { "shapes", { { "oscAShape", 0.3f }, { "oscBShape", 0.8f }, { "oscMix", 0.35f }, { "oscBRatio", 3.0f } }, {} },
        { "free_ratio",
          { { "oscBFree", 1.0f },
            { "oscBFreeRatio", 2.71f },
            { "oscBFine", 13.0f },
            { "oscAFine", -20.0f },
            { "oscACoarse", -5.0f } },
          {} },
        { "bandpass24",
          { { "filterType", 1.0f }, { "filterSlope", 1.0f }, { "cutoff", 900.0f }, { "resonance", 0.8f } },
          {} },
        { "highpass12",
          { { "filterType", 2.0f }, { "cutoff", 1500.0f }, { "resonance", 0.5f }, { "filterDrive", 0.6f } },
          {} },
        { "lowpass24_env",
          { { "filterSlope", 1.0f },
            { "cutoff", 300.0f },
            { "resonance", 0.95f },
            { "filterEnv", 40.0f },
            { "keyTrack", 0.7f } },
          {} },
        { "modenv",
          { { "modToIndex", 6.0f },
            { "modToCutoff", 30.0f },
            { "modToPitch", -7.0f },
            { "modCurve", 0.8f },
            { "cutoff", 2000.0f },
            { "modDecay", 400.0f } },
          {} },
        { "drives", { { "filterDrive", 0.9f }, { "fxDrive", 0.5f }, { "ampSustain", 1.0f } }, {} },
        { "sustain0", { { "ampSustain", 0.0f }, { "ampDecay", 150.0f } }, {} },
        { "lfo_pitch_cutoff",
          { { "lfo1Dest", 1.0f },
            { "lfo1Depth", 0.2f },
            { "lfo1Sync", 0.0f },
            { "lfo1Rate", 5.0f },
            { "lfo2Dest", 5.0f },
            { "lfo2Depth", -0.6f },
            { "lfo2Shape", 1.0f },
            { "cutoff", 1200.0f } },
          {} },
        { "lfo_index_ratio",
          { { "lfo1Dest", 2.0f },
            { "lfo1Depth", 0.4f },
            { "lfo1Shape", 4.0f },
            { "lfo1SyncRate", 2.0f },
            { "lfo2Dest", 3.0f },
            { "lfo2Depth", 0.3f },
            { "lfo2Shape", 2.0f },
            { "lfo2Sync", 0.0f },
            { "lfo2Rate", 2.0f } },
          {} },
        { "lfo_feedback_res",
          { { "lfo1Dest", 4.0f },
            { "lfo1Depth", 0.8f },
            { "lfo2Dest", 6.0f },
            { "lfo2Depth", 0.7f },
            { "lfo2Shape", 3.0f },
            { "cutoff", 700.0f } },
          {} },
        { "lfo_shapes_mix",
          { { "lfo1Dest", 7.0f },
            { "lfo1Depth", 0.9f },
            { "lfo2Dest", 8.0f },
            { "lfo2Depth", -0.9f },
            { "lfo2Shape", 1.0f },
            { "oscMix", 0.5f } },
          {} },
        { "lfo_mix_drive",
          { { "lfo1Dest", 9.0f },
            { "lfo1Depth", 0.5f },
            { "lfo2Dest", 10.0f },
            { "lfo2Depth", 0.6f },
            { "lfo2Sync", 0.0f },
            { "lfo2Rate", 11.0f } },
          {} },
        { "lfo_amp_pan",
          { { "lfo1Dest", 11.0f },
            { "lfo1Depth", -0.7f },
            { "lfo1Retrig", 1.0f },
            { "lfo2Dest", 12.0f },
            { "lfo2Depth", 0.8f } },
          {} },
        { "lane_keys", { { "modLaneDest", 2.0f }, { "modLaneDepth", 1.0f } }, {} },
        { "moves_held",
          { { "ampSustain", 1.0f }, { "glide", 0.0f } },
          { { 200, "filterDrive", 0.7f },
            { 450, "cutoff", 600.0f },
            { 700, "resonance", 0.9f },
            { 950, "fmIndex", 5.0f },
            { 1100, "oscAShape", 0.9f },
            { 1250, "filterType", 2.0f },
            { 1500, "filterSlope", 1.0f },
            { 1700, "fmMode", 1.0f },
            { 1900, "fxDrive", 0.4f },
            { 2100, "oscBFine", 30.0f },
            { 2300, "fmFeedback", 0.5f },
            { 2500, "filterEnv", -20.0f } } },
        { "moves_lfo",
          { { "ampSustain", 1.0f } },
          { { 300, "lfo1Dest", 5.0f },
            { 300, "lfo1Depth", 0.5f },
            { 900, "lfo1Dest", 1.0f },
            { 1500, "lfo1Dest", 0.0f },
            { 2000, "lfo2Dest", 11.0f },
            { 2000, "lfo2Depth", 0.5f } } },
    };

    // Every recipe plays the same phrase; only its settings and knob moves differ.
    for (const auto& k : keys)
        for (const bool hq : { false, true })
        {
            Case c;
            c.name = std::string ("keys_") + k.name + (hq ? "_48k4x" : "_44k2x");
            c.rate = hq ? 48000.0 : 44100.0;
            c.hq = hq;
            c.keys = true;
            c.settings = k.settings;
            c.notes = phrase (c.rate);
            // m is a copy, so converting milliseconds to samples does not change the recipe that
            // the other sample rate reads next. 200 ms becomes 8820 samples at 44.1 kHz and 9600
            // at 48 kHz.
            for (auto m : k.moves)
            {
                m.at = (int) (m.at * 0.001 * c.rate);
                c.moves.push_back (m);
            }
            // 132300 samples at 44.1 kHz and 144000 at 48 kHz.
            c.samples = (int) (3.0 * c.rate);
            cases.push_back (c);
        }
    return cases;
}
} // namespace

TEST (GoldenRender, WriteOrCompare)
{
    // If both variables are set, the write branch runs for every case and continues before any
    // comparison, so the run only writes.
    const char* writeDir = std::getenv ("BREVAKIN_GOLDEN_WRITE");
    const char* compareDir = std::getenv ("BREVAKIN_GOLDEN_COMPARE");
    if (writeDir == nullptr && compareDir == nullptr)
        GTEST_SKIP() << "set BREVAKIN_GOLDEN_WRITE or BREVAKIN_GOLDEN_COMPARE to a folder";

    // worstDb starts far below any real result, so the first case that differs replaces it. If
    // every case is bit-identical, the summary shows "none".
    double worstDb = -1000.0, worstAbs = 0.0;
    std::string worstCase;
    int identical = 0, total = 0;
    for (const auto& c : allCases())
    {
        const auto render = renderCase (c);
        // One file per case, named after the case, in whichever folder was given.
        const std::string file = std::string (writeDir != nullptr ? writeDir : compareDir) + "/" + c.name + ".f32";
        if (writeDir != nullptr)
        {
            std::ofstream f (file, std::ios::binary);
            // Raw interleaved floats in the machine's own byte order, with no header. The compare
            // branch reads them back the same way, so both runs must use the same float layout.
            f.write (reinterpret_cast<const char*> (render.data()), (std::streamsize) (render.size() * sizeof (float)));
            continue;
        }
        std::ifstream f (file, std::ios::binary);
        // ASSERT ends the whole test at the first missing file; the cases after it are not
        // compared.
        ASSERT_TRUE (f.good()) << file;
        // Reads exactly as many floats as this render produced. A shorter file fails the gcount
        // check below.
        std::vector<float> golden (render.size());
        f.read (reinterpret_cast<char*> (golden.data()), (std::streamsize) (golden.size() * sizeof (float)));
        ASSERT_EQ ((size_t) f.gcount(), golden.size() * sizeof (float)) << file;

        // peak is taken from the stored render, so the dB figure is measured against the reference
        // and not against the new output.
        double maxDiff = 0.0, peak = 0.0;
        for (size_t i = 0; i < render.size(); ++i)
        {
            maxDiff = std::max (maxDiff, std::fabs ((double) render[i] - (double) golden[i]));
            peak = std::max (peak, std::fabs ((double) golden[i]));
        }
        ++total;
        // Cases that match exactly are counted but not printed, and they never become the worst
        // case.
        if (maxDiff == 0.0)
        {
            ++identical;
            continue;
        }
        // Difference relative to the reference's peak. For example, peak 0.5 and max diff 0.0005
        // give 20·log10(0.001) = -60 dB. The 1e-12 floor keeps a silent reference from dividing by
        // zero.
        const double db = 20.0 * std::log10 (maxDiff / std::max (peak, 1.0e-12));
        std::printf ("%-32s peak %.4f  max diff %.3g  (%.1f dB re peak)\n", c.name.c_str(), peak, maxDiff, db);
        if (db > worstDb)
        {
            worstDb = db;
            worstAbs = maxDiff;
            worstCase = c.name;
        }
    }
    // The summary appears only in compare mode; in write mode total stays 0 and nothing is
    // printed.
    if (compareDir != nullptr)
        std::printf ("%d of %d cases identical to the bit; worst: %s, max diff %.3g (%.1f dB re peak)\n", identical,
                     total, worstCase.empty() ? "none" : worstCase.c_str(), worstAbs, worstDb);
}
