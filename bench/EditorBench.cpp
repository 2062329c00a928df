// Cost of the plug-in window: painting the whole content, and the CPU an open
// window takes while nothing happens.

#include <benchmark/benchmark.h>

#include "editor/Drawing.h"
#include "editor/PluginEditor.h"
#include "engine/plugin/PluginProcessor.h"

#include <sys/resource.h>

// The framework's own message pump (not in its public headers): dispatches the next
// message, waiting for one when `returnIfNoPendingMessages` is false.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
struct OpenEditor
{
    BrevakinAudioProcessor processor;
    std::unique_ptr<BrevakinAudioProcessorEditor> editor { dynamic_cast<BrevakinAudioProcessorEditor*> (
        processor.createEditor()) };

    ~OpenEditor() { editor.reset(); }
};

void paintContent (BrevakinContent& content, juce::Image& image, float scale)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    content.paintEntireComponent (g, false);
}

// Every widget's cached image renewed and the background rebuilt: the worst frame.
void BM_EditorPaintEverything (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    OpenEditor open;
    auto& content = open.editor->content;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (900 * scale), juce::roundToInt (470 * scale), true);

    for (auto _ : state)
    {
        content.backgroundDirty = true;
        for (auto* child : content.getChildren())
            child->repaint();
        paintContent (content, image, scale);
    }
    benchmark::DoNotOptimize (image.getPixelAt (10, 10));
}
BENCHMARK (BM_EditorPaintEverything)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// The background rebuilt, every widget drawn from its cached image.
void BM_EditorPaintNewBackground (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    OpenEditor open;
    auto& content = open.editor->content;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (900 * scale), juce::roundToInt (470 * scale), true);
    paintContent (content, image, scale);

    for (auto _ : state)
    {
        content.backgroundDirty = true;
        paintContent (content, image, scale);
    }
}
BENCHMARK (BM_EditorPaintNewBackground)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// Background and widgets all from their caches.
void BM_EditorPaintFromCaches (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    OpenEditor open;
    auto& content = open.editor->content;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (900 * scale), juce::roundToInt (470 * scale), true);
    paintContent (content, image, scale);

    for (auto _ : state)
        paintContent (content, image, scale);
}
BENCHMARK (BM_EditorPaintFromCaches)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// A full repaint of an idle window as the window's peer does it, four times a
// second: the area cleared, the editor painted at the window's size (the cache
// renewed, every view drawn). Time per repaint; x 0.4 gives
// the share of a core in percent.
void BM_EditorIdleFullRepaint (benchmark::State& state)
{
    OpenEditor open;
    auto& editor = *open.editor;
    editor.setSize ((int) state.range (0) * BrevakinContent::canvasWidth,
                    (int) state.range (0) * BrevakinContent::canvasHeight);
    juce::Image target (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    auto paint = [&]
    {
        target.clear (target.getBounds());
        juce::Graphics g (target);
        editor.paintEntireComponent (g, true);
    };
    paint();

    for (auto _ : state)
    {
        editor.content.backgroundDirty = true;
        paint();
    }
}
BENCHMARK (BM_EditorIdleFullRepaint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// The mouse moving along the step grid: each move hovers the next column (the
// grid's cells change) and the window repaints the grid.
void BM_EditorGridHoverRepaint (benchmark::State& state)
{
    OpenEditor open;
    auto& editor = *open.editor;
    auto& content = editor.content;
    const int scale = (int) state.range (0);
    editor.setSize (scale * BrevakinContent::canvasWidth, scale * BrevakinContent::canvasHeight);
    juce::Image target (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    {
        juce::Graphics g (target);
        editor.paintEntireComponent (g, true);
    }

    const auto grid = content.seqGrid.getBounds() * scale;
    int column = 0;
    for (auto _ : state)
    {
        column = (column + 1) % 16;
        const auto x =
            content.seqGrid.noteArea().getX() + ((float) column + 0.5f) * content.seqGrid.noteArea().getWidth() / 16.0f;
        content.seqGrid.mouseMove (juce::MouseEvent (
            juce::Desktop::getInstance().getMainMouseSource(), { x, 60.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
            &content.seqGrid, &content.seqGrid, juce::Time(), { x, 60.0f }, juce::Time(), 0, false));
        juce::Graphics g (target);
        g.reduceClipRegion (grid);
        editor.paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_EditorGridHoverRepaint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// One refresh step of an idle window.
void BM_EditorIdleTick (benchmark::State& state)
{
    OpenEditor open;
    for (auto _ : state)
        benchmark::DoNotOptimize (open.editor->content.tick());
}
BENCHMARK (BM_EditorIdleTick)->Unit (benchmark::kMicrosecond);

// One timer tick and what the window would paint after it, while the host plays:
// the clock moves 16 ms per tick, so one tick in eight is a full repaint (background
// renewed, everything drawn) and the others paint the scope, the grid, the meter and
// the logo wave only. The scope reads a live ring; the play-head walks the grid.
// Time per tick; x 62.5 gives the share of a core.
void BM_EditorTickAndPaintPlaying (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    OpenEditor open;
    auto& content = open.editor->content;
    auto& p = open.processor;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (900 * scale), juce::roundToInt (470 * scale), true);

    p.hostPlaying = true;
    p.carrierHzReadout = 110.0f;
    p.meterPeak = 0.5f;
    uint32_t written = 0;
    double clockMs = juce::Time::getMillisecondCounterHiRes();
    double ppq = 0.0;
    int fullRepaints = 0;

    juce::RectangleList<int> moving;
    for (auto* c : std::initializer_list<juce::Component*> { &content.fmScreen, &content.seqGrid, &content.meter })
        moving.add (c->getBounds());
    moving.add (BrevakinContent::logoWaveArea);

    for (auto _ : state)
    {
        // 16 ms of audio at 44.1 kHz into the scope ring, a note now and then.
        for (int i = 0; i < 706; ++i, ++written)
            p.scopeRing[written & (BrevakinAudioProcessor::scopeSize - 1)] =
                0.4f * std::sin (0.0157f * (float) written);
        p.scopeWritePos = written;
        if ((written / 706) % 8 == 0)
            p.noteCounter.fetch_add (1);
        ppq += 0.016 * 2.0;
        p.playheadPpq = ppq;
        clockMs += 16.0;
        freezeAnimClock (clockMs);

        content.tick();
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        if (content.backgroundDirty)
            ++fullRepaints;
        else
            g.reduceClipRegion (moving);
        content.paintEntireComponent (g, false);
    }
    releaseAnimClock();
    state.counters["full_repaints_per_tick"] = benchmark::Counter ((double) fullRepaints / (double) state.iterations());
}
BENCHMARK (BM_EditorTickAndPaintPlaying)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

//==============================================================================
double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    auto seconds = [] (const timeval& t) { return (double) t.tv_sec + 1.0e-6 * (double) t.tv_usec; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

void pumpMessagesFor (double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    // Timers wake the loop (the window's every 16 ms, the framework's at least every
    // half second), so a blocking wait overshoots little.
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

// CPU time of the whole process (message thread and the framework's timer thread)
// over 10 s with an editor open and no interaction, as a share of one core.
// With an X display the editor is a real window and paints; without one only the
// timers and the refresh step run. Argument 1 stops the editor's refresh timer: what
// the framework's own timers (peer, tooltip, parameter tree) cost with the editor.
// Argument 2 shows an empty component in the window instead of the editor: the
// framework's floor for any open window (the peer's refresh timer, 100 Hz where the
// display reports no refresh rate, as on a virtual X server).
// The pointer is moved off the window (under it, the window counts as active). On
// a shared machine the figure varies from run to run: tools/editor_idle.cpp
// repeats it in fresh processes, with baselines, through the framework's own loop.
void BM_EditorIdleWindowCpu (benchmark::State& state)
{
    const bool hasDisplay = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    const bool withoutRefresh = state.range (0) == 1;
    const bool bareWindow = state.range (0) == 2;
    OpenEditor open;
    auto& editor = *open.editor;
    struct Bare : juce::Component
    {
        Bare() { setOpaque (true); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    } bare;
    bare.setSize (editor.getWidth(), editor.getHeight());
    if (bareWindow)
        editor.stopTimer();

    auto& shown = bareWindow ? static_cast<juce::Component&> (bare) : static_cast<juce::Component&> (editor);
    if (hasDisplay)
    {
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));
        shown.setTopLeftPosition (0, 0);
        shown.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        shown.setVisible (true);
    }
    pumpMessagesFor (1.0); // first paints and caches
    if (withoutRefresh)
        editor.stopTimer();

    constexpr double measured = 10.0;
    double cpu = 0.0;
    for (auto _ : state)
    {
        const double before = processCpuSeconds();
        pumpMessagesFor (measured);
        cpu = processCpuSeconds() - before;
    }

    state.counters["cpu_percent_of_core"] = 100.0 * cpu / measured;
    state.SetLabel ((juce::String (hasDisplay ? "real window" : "no display: timers and refresh step only")
                     + (withoutRefresh ? ", refresh timer stopped" : "")
                     + (bareWindow ? ", empty component, no editor" : ""))
                        .toStdString());
    shown.removeFromDesktop();
}
BENCHMARK (BM_EditorIdleWindowCpu)->Arg (0)->Arg (1)->Arg (2)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace
