// brevakin_editor_idle: what an open, idle plug-in window costs, as a share of one
// core. One process per measurement: a prepared processor (not processing), its
// editor in a real top-level window (needs an X display), the framework's own
// blocking message loop, and the process's CPU time (user + system, every thread)
// over a stretch of wall-clock time after a warm-up.
//
//   brevakin_editor_idle [--mode M] [--size WxH] [--seconds S] [--warmup S] [--runs N]
//
// Modes:
//   window         the editor open and refreshing (what a user pays)
//   playing        the editor open while the host plays the sequencer ("SEQ", the
//                  default pattern, 120 BPM): an audio thread runs the processor in
//                  real time with a playing host position; editor_percent leaves
//                  that thread's own CPU out (what the window costs while playing)
//   timer-stopped  the same window with the editor's refresh timer stopped after the
//                  warm-up: the floor of the framework's own timers and window
//   hidden         the editor embedded in a plain X window made without the
//                  framework, as hosts embed it, shown for the first half of the
//                  warm-up, then hidden (unmapped) by its "host", as hosts hide a
//                  plug-in window instead of closing it
//   offscreen      the editor refreshing but on no window: the refresh step alone,
//                  nothing is painted
//   no-window      the processor alone, no editor
//   bare-window    the processor and an empty opaque component of the same size in
//                  a top-level window, no editor: the framework's own floor for a
//                  window (its peer's refresh timer, the message loop)
//   frames         no display needed: paints --frames full repaints of the window
//                  (the background renewed, every child drawn) into an image the
//                  way the window's peer does, and prints the time per frame; run
//                  it under callgrind with --toggle-collect='*paintFullFrames*'
//   ticks          no display needed: the refresh step driven tick by tick (16 ms of
//                  a frozen animation clock and 16 ms of audio each) on a simulated
//                  window peer that gathers the repaint requests and paints them the
//                  way the Linux peer does; --transport playing|stopped. Prints the
//                  paint time per simulated second in all and per view, the area
//                  repainted, the counts of full and partial repaints and the
//                  rectangles the partial repaints covered. Deterministic: run it
//                  under callgrind (--toggle-collect='*paintMeasuredTick*') to
//                  compare builds by the instructions their paints take
//   all            (default) runs each of the above N times in child processes and
//                  prints the median and the lowest of each
//
// The machine may be busy: pin it (taskset -c 3 ...) and repeat runs.

#include "ForeignX11Window.h"
#include "QuietX11.h"
#include "SimulatedPeer.h"
#include "editor/Drawing.h"
#include "editor/PaintLedger.h"
#include "editor/PluginEditor.h"
#include "engine/plugin/PluginProcessor.h"

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <vector>

namespace
{
struct Options
{
    juce::String mode = "all";
    int width = 900, height = 470;
    double seconds = 10.0, warmup = 2.0;
    int runs = 3;
    int frames = 50;
    bool playingTransport = true;
};

[[noreturn]] void fail (const juce::String& message)
{
    std::cerr << "brevakin_editor_idle: " << message << "\n"
              << "usage: brevakin_editor_idle [--mode "
                 "window|playing|timer-stopped|hidden|offscreen|no-window|bare-window|frames|ticks|all]\n"
                 "                            [--size WxH] [--seconds S] [--warmup S] [--runs N] [--transport "
                 "playing|stopped]\n";
    std::exit (2);
}

Options parse (const juce::StringArray& args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (i + 1 >= args.size())
            fail ("missing value after " + a);
        const auto v = args[++i];
        if (a == "--mode")
            o.mode = v;
        else if (a == "--size")
        {
            o.width = v.upToFirstOccurrenceOf ("x", false, false).getIntValue();
            o.height = v.fromFirstOccurrenceOf ("x", false, false).getIntValue();
        }
        else if (a == "--seconds")
            o.seconds = v.getDoubleValue();
        else if (a == "--warmup")
            o.warmup = v.getDoubleValue();
        else if (a == "--runs")
            o.runs = v.getIntValue();
        else if (a == "--frames")
            o.frames = v.getIntValue();
        else if (a == "--transport" && (v == "playing" || v == "stopped"))
            o.playingTransport = v == "playing";
        else
            fail ("unknown option " + a);
    }
    const juce::StringArray modes { "window",    "playing",     "timer-stopped", "hidden", "offscreen",
                                    "no-window", "bare-window", "frames",        "ticks",  "all" };
    if (! modes.contains (o.mode))
        fail ("unknown mode " + o.mode);
    if (o.width <= 0 || o.height <= 0 || o.seconds <= 0.0 || o.warmup < 0.0 || o.runs < 1 || o.frames < 1)
        fail ("bad value");
    return o;
}

struct CpuTimes
{
    double user = 0.0, system = 0.0;
    long switches = 0;   // context switches, voluntary (wake-ups) and not
    long pageFaults = 0; // minor faults: memory the kernel maps in, e.g. for large new buffers
};

CpuTimes processCpu()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    auto seconds = [] (const timeval& t) { return (double) t.tv_sec + 1.0e-6 * (double) t.tv_usec; };
    return { seconds (usage.ru_utime), seconds (usage.ru_stime), usage.ru_nvcsw + usage.ru_nivcsw, usage.ru_minflt };
}

double wallSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// A host playing at 120 BPM: runs the processor's blocks in real time on a thread
// of its own, giving it a playing position that moves with the samples processed.
class PlayingHost
    : public juce::AudioPlayHead
    , private juce::Thread
{
public:
    explicit PlayingHost (BrevakinAudioProcessor& p) : juce::Thread ("playing host"), processor (p)
    {
        processor.setPlayHead (this);
        startThread (juce::Thread::Priority::high);
    }

    ~PlayingHost() override
    {
        stopThread (2000);
        processor.setPlayHead (nullptr);
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        const auto samples = samplesDone.load (std::memory_order_relaxed);
        info.setTimeInSamples (samples);
        info.setPpqPosition ((double) samples / sampleRate * bpm / 60.0);
        return info;
    }

    // The CPU time of the audio thread so far, in seconds.
    double cpuSeconds() const
    {
        clockid_t clock {};
        timespec t {};
        if (threadHandle == 0 || pthread_getcpuclockid (threadHandle, &clock) != 0 || clock_gettime (clock, &t) != 0)
            return 0.0;
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    static constexpr double sampleRate = 48000.0, bpm = 120.0;
    static constexpr int blockSize = 512;

private:
    void run() override
    {
        threadHandle = pthread_self();
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const double start = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            buffer.clear();
            midi.clear();
            processor.processBlock (buffer, midi);
            samplesDone.fetch_add (blockSize, std::memory_order_relaxed);
            const double due = start + 1000.0 * (double) samplesDone.load (std::memory_order_relaxed) / sampleRate;
            const double wait = due - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0.0)
                juce::Thread::sleep (juce::jmax (1, (int) wait));
        }
    }

    BrevakinAudioProcessor& processor;
    std::atomic<juce::int64> samplesDone { 0 };
    std::atomic<pthread_t> threadHandle { 0 };
};

// One measurement in this process; prints one line: mode, size, % of a core (user +
// system), the user and system parts, context switches per second (mostly the
// wake-ups of the message and timer threads), minor page faults per second and the
// measured wall time.
int measure (const Options& o)
{
    const bool bareWindow = o.mode == "bare-window";
    const bool hidden = o.mode == "hidden";
    const bool playing = o.mode == "playing";
    const bool needsWindow = o.mode == "window" || playing || o.mode == "timer-stopped" || bareWindow || hidden;
    if (needsWindow && juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        fail ("mode " + o.mode + " needs an X display (DISPLAY)");

    installQuietXErrorHandler();
    juce::ScopedJuceInitialiser_GUI runtime;

    BrevakinAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    // The pointer stays outside: a window under the mouse counts as active.
    if (needsWindow)
    {
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));
    }

    struct Bare : juce::Component
    {
        Bare() { setOpaque (true); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };
    std::unique_ptr<juce::Component> bare;
    if (bareWindow)
    {
        bare = std::make_unique<Bare>();
        bare->setBounds (0, 0, o.width, o.height);
        bare->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        bare->setVisible (true);
    }

    // A host's own top-level window, for the editor to be embedded in.
    std::unique_ptr<ForeignX11Window> hostWindow;
    if (hidden)
    {
        hostWindow = std::make_unique<ForeignX11Window> (o.width, o.height);
        if (! hostWindow->isValid())
            fail ("cannot make a plain X window");
    }

    std::unique_ptr<BrevakinAudioProcessorEditor> editor;
    if (o.mode != "no-window" && ! bareWindow)
    {
        editor.reset (dynamic_cast<BrevakinAudioProcessorEditor*> (processor.createEditor()));
        if (editor == nullptr)
            fail ("the processor made no editor");
        editor->setSize (o.width, o.height);
        if (hidden)
        {
            hostWindow->setShown (true);
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0, hostWindow->handle());
            editor->setVisible (true);
            juce::Timer::callAfterDelay (juce::roundToInt (o.warmup * 500.0), [&] { hostWindow->setShown (false); });
        }
        else if (needsWindow)
        {
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            editor->setVisible (true);
        }
        else
        {
            // The refresh step runs as for a window that is seen.
            editor->isOnScreen = [] { return true; };
        }
    }

    std::unique_ptr<PlayingHost> host;
    if (playing)
        host = std::make_unique<PlayingHost> (processor);

    CpuTimes cpuStart;
    double wallStart = 0.0, audioStart = 0.0;
    CpuTimes cpuEnd;
    double wallEnd = 0.0, audioEnd = 0.0;

    juce::Timer::callAfterDelay (juce::roundToInt (o.warmup * 1000.0),
                                 [&]
                                 {
        if (o.mode == "timer-stopped")
            editor->stopTimer();
        cpuStart = processCpu();
        wallStart = wallSeconds();
        audioStart = host != nullptr ? host->cpuSeconds() : 0.0;
        juce::Timer::callAfterDelay (juce::roundToInt (o.seconds * 1000.0),
                                     [&]
                                     {
            cpuEnd = processCpu();
            wallEnd = wallSeconds();
            audioEnd = host != nullptr ? host->cpuSeconds() : 0.0;
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
    });
    juce::MessageManager::getInstance()->runDispatchLoop();

    const double wall = wallEnd - wallStart;
    const double user = cpuEnd.user - cpuStart.user;
    const double system = cpuEnd.system - cpuStart.system;
    const double audio = audioEnd - audioStart;
    host.reset();
    const bool mouseOver = editor != nullptr && editor->content.isMouseOver (true);
    const bool rested = editor != nullptr && editor->isResting();
    const auto* shown = editor != nullptr ? static_cast<juce::Component*> (editor.get()) : bare.get();
    const auto size = shown != nullptr ? juce::String (shown->getWidth()) + "x" + juce::String (shown->getHeight())
                                       : juce::String ("-");

    if (editor != nullptr && needsWindow)
        editor->removeFromDesktop();
    editor.reset();
    bare.reset();
    hostWindow.reset();

    std::printf ("mode=%s size=%s cpu_percent=%.3f editor_percent=%.3f user_percent=%.3f system_percent=%.3f "
                 "switches_per_s=%.0f "
                 "faults_per_s=%.0f wall_s=%.2f%s%s\n",
                 o.mode.toRawUTF8(), size.toRawUTF8(), 100.0 * (user + system) / wall,
                 100.0 * (user + system - audio) / wall, 100.0 * user / wall, 100.0 * system / wall,
                 (double) (cpuEnd.switches - cpuStart.switches) / wall,
                 (double) (cpuEnd.pageFaults - cpuStart.pageFaults) / wall, wall,
                 mouseOver ? " (mouse over the window: active)" : "", rested ? " (refresh resting)" : "");
    std::fflush (stdout);
    return 0;
}

// A full repaint as the window's peer does it: the dirty area cleared, then the
// whole editor painted into it.
void __attribute__ ((noinline)) paintFullFrames (BrevakinAudioProcessorEditor& editor, juce::Image& target, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        editor.content.backgroundDirty = true;
        target.clear (target.getBounds());
        juce::Graphics g (target);
        editor.paintEntireComponent (g, true);
    }
}

int measureFrames (const Options& o)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    BrevakinAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<BrevakinAudioProcessorEditor> editor (
        dynamic_cast<BrevakinAudioProcessorEditor*> (processor.createEditor()));
    editor->setSize (o.width, o.height);

    juce::Image target (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    {
        // First frames: fonts, glyphs, the widgets' cached images.
        juce::Graphics g (target);
        editor->paintEntireComponent (g, true);
        editor->paintEntireComponent (g, true);
    }

    const auto cpuStart = processCpu();
    const double wallStart = wallSeconds();
    paintFullFrames (*editor, target, o.frames);
    const auto cpuEnd = processCpu();
    const double wall = wallSeconds() - wallStart;
    std::printf ("mode=frames size=%dx%d frames=%d ms_per_frame=%.3f cpu_ms_per_frame=%.3f\n", editor->getWidth(),
                 editor->getHeight(), o.frames, 1000.0 * wall / o.frames,
                 1000.0 * (cpuEnd.user + cpuEnd.system - cpuStart.user - cpuStart.system) / o.frames);
    return 0;
}

// A host that plays (or not) at 120 BPM, driven by the caller: each call processes
// the given number of samples on the calling thread.
class SteppedHost : public juce::AudioPlayHead
{
public:
    SteppedHost (BrevakinAudioProcessor& p, bool isPlaying) : processor (p), playing (isPlaying)
    {
        processor.setPlayHead (this);
    }
    ~SteppedHost() override { processor.setPlayHead (nullptr); }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setTimeInSamples (samplesDone);
        info.setPpqPosition ((double) samplesDone / sampleRate * bpm / 60.0);
        return info;
    }

    void process (int samples)
    {
        buffer.setSize (2, samples, false, false, true);
        buffer.clear();
        midi.clear();
        processor.processBlock (buffer, midi);
        if (playing)
            samplesDone += samples;
    }

    static constexpr double sampleRate = 48000.0, bpm = 120.0;

private:
    BrevakinAudioProcessor& processor;
    bool playing;
    juce::int64 samplesDone = 0;
    juce::AudioBuffer<float> buffer { 2, 768 };
    juce::MidiBuffer midi;
};

// The measured paints (not the warm-up's): run under callgrind with
// --toggle-collect='*paintMeasuredTick*' to count their instructions alone.
juce::RectangleList<int> __attribute__ ((noinline)) paintMeasuredTick (SimulatedPeer& peer, juce::Image& image)
{
    return peer.paintPending (image);
}

int measureTicks (const Options& o)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    BrevakinAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (SteppedHost::sampleRate, 768);
    processor.prepareToPlay (SteppedHost::sampleRate, 768);
    SteppedHost host (processor, o.playingTransport);

    OnSimulatedPeer<BrevakinAudioProcessorEditor> editor (processor);
    editor.isOnScreen = [] { return true; };
    editor.stopTimer(); // ticked here, not by the framework's timer
    editor.setSize (o.width, o.height);
    editor.addToDesktop (0);
    editor.setVisible (true);
    auto* peer = editor.simulatedPeer();
    if (peer == nullptr)
        fail ("no simulated peer");
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    const float scale = (float) editor.getWidth() / (float) BrevakinContent::canvasWidth;

    constexpr double tickMs = BrevakinAudioProcessorEditor::timerIntervalMs;
    constexpr int samplesPerTick = (int) (SteppedHost::sampleRate * tickMs / 1000.0);
    const int warmupTicks = juce::roundToInt (o.warmup * 1000.0 / tickMs);
    const int ticks = juce::roundToInt (o.seconds * 1000.0 / tickMs);
    double clock = 10000.0;

    PaintLedger ledger;
    struct Totals
    {
        long repaints = 0;
        double pixels = 0.0, seconds = 0.0;
    } full, partial;
    double tickSeconds = 0.0;
    std::map<juce::String, std::pair<long, double>> rectangles; // canvas rectangle: times, pixels
    using Clock = std::chrono::steady_clock;

    for (int i = -warmupTicks; i < ticks; ++i)
    {
        const bool measuring = i >= 0;
        clock += tickMs;
        freezeAnimClock (clock);
        host.process (samplesPerTick);

        const auto tickStart = Clock::now();
        editor.timerCallback();
        const auto paintStart = Clock::now();
        PaintLedger::installed() = measuring ? &ledger : nullptr;
        const auto region = measuring ? paintMeasuredTick (*peer, image) : peer->paintPending (image);
        PaintLedger::installed() = nullptr;
        const auto paintEnd = Clock::now();
        if (! measuring || region.isEmpty())
            continue;

        tickSeconds += std::chrono::duration<double> (paintStart - tickStart).count();
        double pixels = 0.0;
        for (auto r : region)
            pixels += (double) r.getWidth() * (double) r.getHeight();
        const bool isFull = region.containsRectangle (image.getBounds());
        auto& totals = isFull ? full : partial;
        ++totals.repaints;
        totals.pixels += pixels;
        totals.seconds += std::chrono::duration<double> (paintEnd - paintStart).count();
        if (! isFull)
        {
            for (auto r : region)
            {
                const auto canvas = (r.toFloat() / scale).getSmallestIntegerContainer();
                auto& entry = rectangles[canvas.toString()];
                ++entry.first;
                entry.second += (double) r.getWidth() * (double) r.getHeight();
            }
        }
    }
    releaseAnimClock();
    editor.removeFromDesktop();

    const double seconds = o.seconds;
    std::printf ("mode=ticks size=%dx%d transport=%s simulated_s=%.1f paint_ms_per_s=%.2f full_ms_per_s=%.2f "
                 "partial_ms_per_s=%.2f tick_ms_per_s=%.2f\n",
                 editor.getWidth(), editor.getHeight(), o.playingTransport ? "playing" : "stopped", seconds,
                 1000.0 * (full.seconds + partial.seconds) / seconds, 1000.0 * full.seconds / seconds,
                 1000.0 * partial.seconds / seconds, 1000.0 * tickSeconds / seconds);
    std::printf ("  full repaints %.1f/s (%.0f kpx/s), partial repaints %.1f/s (%.0f kpx/s)\n",
                 (double) full.repaints / seconds, full.pixels / seconds / 1000.0, (double) partial.repaints / seconds,
                 partial.pixels / seconds / 1000.0);
    std::printf ("  paint time per view (ms per s, paints per s; a view's time includes what it draws, not the\n"
                 "  widgets' cached images, which are in the rest):\n");
    double views = 0.0;
    for (const auto& [name, entry] : ledger.entries)
    {
        std::printf ("    %-20s %8.2f ms/s %7.1f/s\n", name.c_str(), 1000.0 * entry.seconds / seconds,
                     (double) entry.paints / seconds);
        if (name != "background renewal")
            views += entry.seconds;
    }
    std::printf ("    %-20s %8.2f ms/s\n", "rest", 1000.0 * (full.seconds + partial.seconds - views) / seconds);
    std::printf ("  rectangles of the partial repaints (canvas units; times per s, kpx per s), largest share first:\n");
    std::vector<std::pair<juce::String, std::pair<long, double>>> sorted (rectangles.begin(), rectangles.end());
    std::sort (sorted.begin(), sorted.end(),
               [] (const auto& a, const auto& b) { return a.second.second > b.second.second; });
    for (size_t k = 0; k < sorted.size() && k < 24; ++k)
        std::printf ("    %-22s %6.1f/s %8.1f kpx/s\n", sorted[k].first.toRawUTF8(),
                     (double) sorted[k].second.first / seconds, sorted[k].second.second / seconds / 1000.0);
    if (sorted.size() > 24)
        std::printf ("    ... %d more\n", (int) sorted.size() - 24);
    return 0;
}

double fieldOf (const juce::String& line, const juce::String& name)
{
    return line.fromFirstOccurrenceOf (name + "=", false, false)
        .upToFirstOccurrenceOf (" ", false, false)
        .getDoubleValue();
}

// Each mode N times, each run in a fresh process, interleaved so that a burst of
// load elsewhere on the machine spreads over all modes.
int measureAll (const Options& o, const juce::String& self)
{
    const juce::StringArray modes { "window",      "playing",   "timer-stopped", "hidden",
                                    "bare-window", "offscreen", "no-window" };
    std::map<juce::String, std::vector<double>> results, userResults, switchResults;

    for (int run = 0; run < o.runs; ++run)
    {
        for (const auto& mode : modes)
        {
            juce::StringArray command { self,
                                        "--mode",
                                        mode,
                                        "--size",
                                        juce::String (o.width) + "x" + juce::String (o.height),
                                        "--seconds",
                                        juce::String (o.seconds),
                                        "--warmup",
                                        juce::String (o.warmup) };
            juce::ChildProcess child;
            if (! child.start (command, juce::ChildProcess::wantStdOut))
                fail ("cannot start " + self);
            const auto output = child.readAllProcessOutput();
            child.waitForProcessToFinish (10000);
            const auto line = juce::StringArray::fromLines (output)
                                  .joinIntoString ("\n")
                                  .fromFirstOccurrenceOf ("mode=", true, false)
                                  .upToFirstOccurrenceOf ("\n", false, false);
            if (line.isEmpty())
                fail ("no result from mode " + mode + ":\n" + output);
            std::cout << "  run " << run + 1 << ": " << line << std::endl;
            results[mode].push_back (fieldOf (line, mode == "playing" ? "editor_percent" : "cpu_percent"));
            userResults[mode].push_back (fieldOf (line, "user_percent"));
            switchResults[mode].push_back (fieldOf (line, "switches_per_s"));
        }
    }

    // The CPU share moves with the load on the machine (each wake-up of a thread
    // costs kernel time); the context switches per second move much less.
    auto median = [] (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    };
    std::printf ("\nwindow %dx%d, %.0f s per run, %d runs: %% of one core (median / lowest), user-space part and\n"
                 "context switches per second (medians); playing: without the audio thread's own CPU\n",
                 o.width, o.height, o.seconds, o.runs);
    for (const auto& mode : modes)
        std::printf ("  %-14s %6.3f / %6.3f   user %6.3f   switches %5.0f/s\n", mode.toRawUTF8(),
                     median (results[mode]), *std::min_element (results[mode].begin(), results[mode].end()),
                     median (userResults[mode]), median (switchResults[mode]));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 0; i < argc; ++i)
        args.add (argv[i]);
    const auto options = parse (args);

    if (options.mode == "frames")
        return measureFrames (options);
    if (options.mode == "ticks")
        return measureTicks (options);
    if (options.mode == "all")
        return measureAll (options,
                           juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    return measure (options);
}
