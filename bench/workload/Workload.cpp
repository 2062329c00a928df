// The real workload: what the engine spends on the sounds it ships with, as a
// host runs them. Every figure is CPU time of this thread per second of audio
// rendered at 48 kHz ("us/s"; 1000 us/s is 0.1 % of one core, 1e6 us/s is real
// time). The engine is reached only through the processor's public interface,
// the factory preset table and parameters by id, so that this file also builds
// against earlier commits (scripts/bench-compare.sh builds it beside an older
// tree and compares the two in one run).
//
// Figures (q = "eco" for "Eco 2x" or "hq" for "HQ 4x", b = host block size 32 or 512):
//   seq.q.bb.median / .slowest  every factory preset playing its own pattern in
//                               "SEQ" at its bank's tempo, transport running: the
//                               median and the slowest preset's cost
//   seq.q.bb.default            the preset a new instance loads, the same way
//   keys.q.bb                   a "KEYS" phrase (legato, velocities, rests) on the
//                               first preset with LFO 1 on the cutoff and LFO 2 on
//                               the pitch and LFO 2 synced, both moving
//   held.q.bb / heldplain.q.bb  one held note in "KEYS", delay and reverb mix at
//                               30 %: the first preset / every parameter at default
//   idle.q.bb                   the first preset after playing two bars, the
//                               transport stopped and the tails left to die out
//
// Usage: brevakin_workload [--quick] [--filter TEXT] [--list]
// Prints one line per figure: "<name> <us/s>".
//
// Only the chunks a figure is worked out from are timed: never the set-up (a new
// processor per preset, its delay lines and reverb filled on prepareToPlay, which
// takes page faults) nor the warm-up. A profile of the whole program shows the
// set-up too (about a tenth of it); perf samples the timed chunks alone when the
// program is given perf's control and acknowledgement fifos:
//   mkfifo /tmp/perf.ctl /tmp/perf.ack
//   export BREVAKIN_PERF_CONTROL=/tmp/perf.ctl BREVAKIN_PERF_ACK=/tmp/perf.ack
//   perf record -D -1 --control fifo:/tmp/perf.ctl,/tmp/perf.ack build/bench/brevakin_workload --filter seq.eco.b512

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

// scripts/bench-compare.sh builds this file against earlier commits too, from
// before the engine was split into engine/core and engine/plugin.
#if __has_include("engine/plugin/PluginProcessor.h")
 #include "engine/plugin/PluginProcessor.h"
#else
 #include "engine/PluginProcessor.h"
#endif
#include "presets/FactoryPresets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// perf's control fifo (see the top), or none: sampling on and off around the timed chunks.
class ProfilerControl
{
public:
    ProfilerControl()
    {
        const char* path = std::getenv ("BREVAKIN_PERF_CONTROL");
        const char* ackPath = std::getenv ("BREVAKIN_PERF_ACK");
        if (path != nullptr && ackPath != nullptr)
        {
            fifo = std::fopen (path, "w");
            ack = std::fopen (ackPath, "r");
        }
    }
    ~ProfilerControl()
    {
        if (fifo != nullptr)
            std::fclose (fifo);
        if (ack != nullptr)
            std::fclose (ack);
    }
    void sample (bool on)
    {
        if (fifo == nullptr || ack == nullptr)
            return;
        std::fputs (on ? "enable\n" : "disable\n", fifo);
        std::fflush (fifo);
        char reply[16];
        if (std::fgets (reply, sizeof reply, ack) == nullptr) // perf has taken it
            return;
    }

private:
    std::FILE* fifo = nullptr;
    std::FILE* ack = nullptr;
};

ProfilerControl& profiler()
{
    static ProfilerControl control;
    return control;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// A host transport: playing or stopped at a tempo, 4/4, moving by each block.
class Transport : public juce::AudioPlayHead
{
public:
    bool playing = true;
    double bpm = 120.0;
    double ppq = 0.0;
    juce::int64 samples = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setTimeInSamples (samples);
        info.setTimeSignature (TimeSignature { 4, 4 });
        return info;
    }

    void advance (int numSamples)
    {
        if (! playing)
            return;
        ppq += numSamples * bpm / (60.0 * rate);
        samples += numSamples;
    }
};

void setPlain (BrevakinAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    if (param == nullptr)
    {
        std::fprintf (stderr, "workload: no parameter %s\n", id);
        std::exit (2);
    }
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// A MIDI phrase that repeats every bar: (beat, length in beats, note, velocity).
struct PhraseNote
{
    double beat, length;
    int note;
    float velocity;
};

const std::vector<PhraseNote>& keysPhrase()
{
    // Eighths and sixteenths with two legato overlaps, a held note and rests.
    static const std::vector<PhraseNote> phrase { { 0.0, 0.45, 45, 1.0f },  { 0.5, 0.3, 57, 0.6f },
                                                  { 0.75, 0.5, 52, 0.8f }, // 52 overlaps 55
                                                  { 1.125, 0.4, 55, 0.7f }, { 1.75, 0.2, 45, 0.9f },
                                                  { 2.0, 1.1, 48, 0.5f }, // 48 held past 60
                                                  { 2.75, 0.25, 60, 1.0f }, { 3.5, 0.25, 43, 0.75f } };
    return phrase;
}

// One processor as a host runs it: blocks of a fixed size, the transport, and
// the MIDI of the block (from a phrase in "KEYS" mode, or one held note).
class Session
{
public:
    enum class Midi
    {
        none,
        heldNote,
        phrase
    };

    Session (int blockSize_, bool hq) : blockSize (blockSize_), buffer (2, blockSize_)
    {
        processor = std::make_unique<BrevakinAudioProcessor>();
        processor->setPlayHead (&transport);
        setPlain (*processor, "oversampling", hq ? 1.0f : 0.0f);
    }

    BrevakinAudioProcessor& p() { return *processor; }

    void prepare()
    {
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    // Renders `seconds` of audio; returns the thread's CPU seconds it took.
    double render (double seconds)
    {
        const auto blocks = (juce::int64) std::ceil (seconds * rate / blockSize);
        const double start = threadSeconds();
        for (juce::int64 b = 0; b < blocks; ++b)
            renderBlock();
        return threadSeconds() - start;
    }

    // Median cost over `chunks` chunks of `seconds`, in us of CPU per second of audio.
    double cost (int chunks, double seconds)
    {
        std::vector<double> perChunk ((size_t) chunks);
        profiler().sample (true);
        for (auto& c : perChunk)
            c = render (seconds) / seconds * 1e6;
        profiler().sample (false);
        return median (perChunk);
    }

    Transport transport;
    Midi midiSource = Midi::none;
    int heldNote = 57;

private:
    void renderBlock()
    {
        midi.clear();
        if (midiSource == Midi::heldNote && renderedSamples == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, heldNote, (juce::uint8) 100), 0);
        else if (midiSource == Midi::phrase)
            addPhraseEvents();

        processor->processBlock (buffer, midi);
        if (++blocksRendered % 16 == 0) // a sample of the blocks: the check costs time too
            checkOutput();
        transport.advance (blockSize);
        renderedSamples += blockSize;
    }

    // The phrase's events that fall in this block, at their sample, at 120 BPM.
    void addPhraseEvents()
    {
        constexpr double samplesPerBeat = rate * 60.0 / 120.0;
        const auto barLength = (juce::int64) (4.0 * samplesPerBeat);
        const juce::int64 from = renderedSamples, to = renderedSamples + blockSize;
        for (juce::int64 bar = from / barLength; bar * barLength < to; ++bar)
            for (const auto& n : keysPhrase())
            {
                const auto on = bar * barLength + (juce::int64) (n.beat * samplesPerBeat);
                const auto off = bar * barLength + (juce::int64) ((n.beat + n.length) * samplesPerBeat);
                if (on >= from && on < to)
                    midi.addEvent (juce::MidiMessage::noteOn (1, n.note, n.velocity), (int) (on - from));
                if (off >= from && off < to)
                    midi.addEvent (juce::MidiMessage::noteOff (1, n.note), (int) (off - from));
            }
    }

    // A workload that blew up, or (see loudest) played nothing, measures the wrong thing.
    void checkOutput()
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* x = buffer.getReadPointer (ch);
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (x[i]))
                {
                    std::fprintf (stderr, "workload: output not finite\n");
                    std::exit (3);
                }
            float peak = 0.0f;
            for (int i = 0; i < blockSize; ++i)
                peak = std::max (peak, std::abs (x[i]));
            loudest = std::max (loudest, peak);
        }
    }

public:
    float loudest = 0.0f;

private:
    int blockSize;
    std::unique_ptr<BrevakinAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::int64 renderedSamples = 0;
    juce::int64 blocksRendered = 0;
};

struct Options
{
    bool quick = false;
    std::string filter;
};

using Emit = std::function<void (const std::string& name, double value)>;

const char* qualityName (bool hq)
{
    return hq ? "hq" : "eco";
}

std::string figureBase (const char* kind, bool hq, int blockSize)
{
    return std::string (kind) + "." + qualityName (hq) + ".b" + std::to_string (blockSize);
}

bool wanted (const Options& o, const std::string& base)
{
    return o.filter.empty() || base.find (o.filter) != std::string::npos;
}

// Every factory preset with its own pattern, in "SEQ" at its bank's tempo.
void seqPresets (const Options& o, bool hq, int blockSize, const Emit& emit)
{
    const auto base = figureBase ("seq", hq, blockSize);
    if (! wanted (o, base))
        return;

    const auto& presets = getFactoryPresets();
    std::vector<double> costs;
    for (int i = 0; i < (int) presets.size(); ++i)
    {
        Session s (blockSize, hq);
        s.p().presetManager.loadFactoryPreset (i);
        setPlain (s.p(), "seqMode", 0.0f); // "SEQ"
        s.transport.bpm = presets[(size_t) i].bpm;
        s.prepare();

        // One bar in, then bars: every chunk plays the same length of the pattern.
        const double bar = 4.0 * 60.0 / s.transport.bpm;
        s.render (bar);
        costs.push_back (s.cost (o.quick ? 2 : 4, bar));
        if (i == 0)
            emit (base + ".default", costs.back());
    }
    emit (base + ".median", median (costs));
    emit (base + ".slowest", *std::max_element (costs.begin(), costs.end()));
}

// A "KEYS" phrase on the first preset with both LFOs routed and moving.
void keysPhraseFigure (const Options& o, bool hq, int blockSize, const Emit& emit)
{
    const auto base = figureBase ("keys", hq, blockSize);
    if (! wanted (o, base))
        return;

    Session s (blockSize, hq);
    setPlain (s.p(), "seqMode", 1.0f);   // "KEYS"
    setPlain (s.p(), "lfo1Shape", 0.0f); // sine
    setPlain (s.p(), "lfo1Sync", 0.0f);
    setPlain (s.p(), "lfo1Rate", 3.0f);
    setPlain (s.p(), "lfo1Dest", 5.0f); // cutoff
    setPlain (s.p(), "lfo1Depth", 0.5f);
    setPlain (s.p(), "lfo2Shape", 1.0f); // triangle
    setPlain (s.p(), "lfo2Sync", 1.0f);
    setPlain (s.p(), "lfo2SyncRate", 7.0f);
    setPlain (s.p(), "lfo2Dest", 1.0f); // pitch
    setPlain (s.p(), "lfo2Depth", 0.1f);
    setPlain (s.p(), "glide", 40.0f);
    s.transport.bpm = 120.0;
    s.midiSource = Session::Midi::phrase;
    s.prepare();

    s.render (0.5);
    emit (base, s.cost (o.quick ? 3 : 5, 2.0)); // a chunk is one bar
}

// One held note, as processBlock's own benchmark plays it.
void heldNote (const Options& o, bool hq, int blockSize, bool plainSound, const Emit& emit)
{
    const auto base = figureBase (plainSound ? "heldplain" : "held", hq, blockSize);
    if (! wanted (o, base))
        return;

    Session s (blockSize, hq);
    if (plainSound)
        for (auto* param : s.p().getParameters())
            param->setValueNotifyingHost (param->getDefaultValue());
    setPlain (s.p(), "oversampling", hq ? 1.0f : 0.0f);
    setPlain (s.p(), "seqMode", 1.0f);
    setPlain (s.p(), "delayMix", 0.3f);
    setPlain (s.p(), "reverbMix", 0.3f);
    setPlain (s.p(), "ampSustain", 1.0f);
    s.transport.playing = false;
    s.midiSource = Session::Midi::heldNote;
    s.prepare();

    s.render (0.5);
    emit (base, s.cost (o.quick ? 3 : 5, 1.0));
}

// The first preset, played for two bars and stopped: what an instance costs once
// its tails have died out (transport stopped, nothing sounding).
void idleInstance (const Options& o, bool hq, int blockSize, const Emit& emit)
{
    const auto base = figureBase ("idle", hq, blockSize);
    if (! wanted (o, base))
        return;

    Session s (blockSize, hq);
    setPlain (s.p(), "seqMode", 0.0f);
    s.transport.bpm = getFactoryPresets().front().bpm;
    s.prepare();

    s.render (2.0 * 4.0 * 60.0 / s.transport.bpm);
    if (s.loudest <= 0.0f)
    {
        std::fprintf (stderr, "workload: the first preset played nothing\n");
        std::exit (3);
    }
    s.transport.playing = false;
    s.render (30.0); // longer than any tail the first preset leaves
    emit (base, s.cost (o.quick ? 3 : 5, 2.0));
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    bool listOnly = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--quick")
            options.quick = true;
        else if (a == "--list")
            listOnly = true;
        else if (a == "--filter" && i + 1 < argc)
            options.filter = argv[++i];
        else
        {
            std::fprintf (stderr, "usage: %s [--quick] [--filter TEXT] [--list]\n", argv[0]);
            return 1;
        }
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;

    const Emit emit = [] (const std::string& name, double value)
    {
        std::printf ("%s %.3f\n", name.c_str(), value);
        std::fflush (stdout);
    };

    struct Group
    {
        std::string name;
        std::function<void (const Emit&)> run;
    };
    std::vector<Group> groups;
    for (const int blockSize : { 512, 32 })
        for (const bool hq : { false, true })
        {
            groups.push_back (
                { figureBase ("seq", hq, blockSize), [=] (const Emit& e) { seqPresets (options, hq, blockSize, e); } });
            groups.push_back ({ figureBase ("keys", hq, blockSize),
                                [=] (const Emit& e) { keysPhraseFigure (options, hq, blockSize, e); } });
            groups.push_back ({ figureBase ("held", hq, blockSize),
                                [=] (const Emit& e) { heldNote (options, hq, blockSize, false, e); } });
            groups.push_back ({ figureBase ("heldplain", hq, blockSize),
                                [=] (const Emit& e) { heldNote (options, hq, blockSize, true, e); } });
            groups.push_back ({ figureBase ("idle", hq, blockSize),
                                [=] (const Emit& e) { idleInstance (options, hq, blockSize, e); } });
        }

    for (const auto& g : groups)
    {
        if (listOnly)
        {
            if (wanted (options, g.name))
                std::printf ("%s\n", g.name.c_str());
            continue;
        }
        g.run (emit);
    }
    return 0;
}
