#include "EditorTestSupport.h"

#include "AudioThreadGuard.h"
#include "NullGraphicsContext.h"
#include "editor/PluginEditor.h"
#include "engine/plugin/PluginProcessor.h"

#include <cmath>
#include <limits>

// The window's refresh step and background cache, with the animation clock frozen
// and moved by hand: every tick is one 16 ms timer callback.

namespace
{
// Stands in for a component's image cache to count the repaints that reach it:
// whole repaints, the areas of partial ones, and (with `mark` after each tick)
// the ticks in which anything of it was repainted.
struct RepaintCounter : juce::CachedComponentImage
{
    int whole = 0;
    std::vector<juce::Rectangle<int>> areas;
    int ticks = 0;
    bool reached = false;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++whole;
        reached = true;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        reached = true;
        return true;
    }
    void releaseResources() override {}

    void mark() { ticks += std::exchange (reached, false) ? 1 : 0; }
    int count (juce::Rectangle<int> area) const { return (int) std::count (areas.begin(), areas.end(), area); }
    void reset()
    {
        whole = 0;
        areas.clear();
        ticks = 0;
        reached = false;
    }
};

RepaintCounter& countRepaints (juce::Component& c)
{
    auto* counter = new RepaintCounter();
    c.setCachedComponentImage (counter); // the component owns it
    counter->reset();                    // installing it repaints once
    return *counter;
}

void setParameter (BrevakinAudioProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

class EditorRefresh : public EditorTest
{
protected:
    void SetUp() override { freezeAnimClock (clockMs); }
    void TearDown() override
    {
        editor.reset();
        releaseAnimClock();
        EditorTest::TearDown();
    }

    // One timer callback, 16 ms after the last.
    bool tick()
    {
        clockMs += 16.0;
        freezeAnimClock (clockMs);
        return content().tick();
    }

    BrevakinContent& content() { return editor->content; }

    double clockMs = 5.0e6;
    BrevakinAudioProcessor processor;
    std::unique_ptr<BrevakinAudioProcessorEditor> editor { dynamic_cast<BrevakinAudioProcessorEditor*> (
        processor.createEditor()) };
};
} // namespace

TEST_F (EditorRefresh, RepaintsFullyEightTimesASecondWhileActiveAndFourTimesWhenIdle)
{
    auto& c = content();
    auto& whole = countRepaints (c);
    auto& screen = countRepaints (c.fmScreen);
    auto& grid = countRepaints (c.seqGrid);
    auto& meter = countRepaints (c.meter);

    struct Case
    {
        bool playing;
        int fullRepaints, partialRepaints;
    };
    // 64 ticks = 1.024 s: a full repaint every 8 ticks (128 ms) while active, every 16 when idle.
    for (const auto& k : { Case { false, 4, 0 }, Case { true, 8, 56 }, Case { false, 4, 0 } })
    {
        SCOPED_TRACE (k.playing ? "playing" : "idle");
        processor.hostPlaying = k.playing;
        c.lastFullRepaintTime = clockMs * 0.001; // a full repaint has just happened
        for (auto* r : { &whole, &screen, &grid, &meter })
            r->reset();

        int activeTicks = 0;
        for (int i = 0; i < 64; ++i)
        {
            activeTicks += tick() ? 1 : 0;
            for (auto* r : { &screen, &grid })
                r->mark();
        }

        EXPECT_EQ (activeTicks, k.playing ? 64 : 0);
        EXPECT_EQ (whole.whole, k.fullRepaints);
        EXPECT_EQ (meter.whole, k.partialRepaints);
        // The host plays: the scope and the grid move, each repainted by its moving parts.
        EXPECT_EQ (screen.ticks, k.partialRepaints);
        EXPECT_EQ (grid.ticks, k.partialRepaints);
        EXPECT_EQ (whole.count (BrevakinContent::logoWaveArea), k.partialRepaints);
    }
}

TEST_F (EditorRefresh, StaysActiveFor90TicksAfterTheMouseLeftAndWhileTheScopeAnimates)
{
    auto& c = content();
    auto& screen = countRepaints (c.fmScreen);
    auto& grid = countRepaints (c.seqGrid);
    tick();

    c.mouseHoldCountdown = 90; // the mouse has just left
    for (int i = 1; i < 90; ++i)
        ASSERT_TRUE (tick()) << i;
    EXPECT_FALSE (tick());
    EXPECT_EQ (c.mouseHoldCountdown, 0);
    EXPECT_FALSE (tick());
    EXPECT_EQ (c.mouseHoldCountdown, 0);
    // Neither playing nor a note: only the meter and the logo moved.
    EXPECT_EQ (screen.whole + (int) screen.areas.size(), 0);
    EXPECT_EQ (grid.whole + (int) grid.areas.size(), 0);

    // A note makes the scope animate (its ripples) for 2.4 s, without the host playing.
    processor.noteCounter.fetch_add (1);
    screen.reset();
    int active = 0;
    for (int i = 0; i < 200; ++i)
    {
        active += tick() ? 1 : 0;
        screen.mark();
    }
    EXPECT_NEAR (active, 150, 1); // 2.4 s / 16 ms
    EXPECT_GT (screen.ticks, 100);
    EXPECT_EQ (grid.whole + (int) grid.areas.size(), 0);
}

TEST_F (EditorRefresh, PlaceThePlayheadFromTheHostPosition)
{
    auto& c = content();
    setParameter (processor, "seqRate", 1.0f); // "1/16"
    setParameter (processor, "seqLength", 16.0f);
    setParameter (processor, "seqMode", 0.0f);

    struct Case
    {
        bool playing;
        float mode;
        double ppq;
        float expected;
    };
    for (const auto& k :
         { Case { true, 0.0f, 10.3, 9.2f }, Case { false, 0.0f, 10.3, -1.0f }, Case { true, 1.0f, 10.3, -1.0f },
           Case { true, 0.0f, -3.0, 0.0f }, Case { true, 0.0f, 4.0, 0.0f }, Case { true, 0.0f, 3.99, 15.96f } })
    {
        SCOPED_TRACE (juce::String (k.ppq) + (k.playing ? " playing" : " stopped") + " mode " + juce::String (k.mode));
        setParameter (processor, "seqMode", k.mode);
        processor.hostPlaying = k.playing;
        processor.playheadPpq = k.ppq;
        tick();
        EXPECT_NEAR (c.seqGrid.playhead, k.expected, 1e-4f);
    }

    // Each rate's step length; a length below 1 counts as 1.
    EXPECT_NEAR (SeqGrid::playheadFor (true, 0.0f, 0.0f, 16.0f, 10.3), 4.6f, 1e-4f);  // 1/8
    EXPECT_NEAR (SeqGrid::playheadFor (true, 0.0f, 3.0f, 32.0f, 10.3), 30.9f, 1e-4f); // 1/8T
    EXPECT_NEAR (SeqGrid::playheadFor (true, 0.0f, 9.0f, 32.0f, 1.0), 12.0f, 1e-4f);  // rate clamped to 1/32T
    EXPECT_NEAR (SeqGrid::playheadFor (true, 0.0f, 1.0f, 0.0f, 10.3), 0.2f, 1e-4f);
}

TEST_F (EditorRefresh, CurvesRepaintOnlyWhenTheirOwnParametersChange)
{
    auto& c = content();
    for (auto* v : { &c.ampCurve, &c.modEnvCurve, &c.lfoCurve })
        v->setVisible (true); // a hidden view ignores repaints
    auto& amp = countRepaints (c.ampCurve);
    auto& mod = countRepaints (c.modEnvCurve);
    auto& lfo = countRepaints (c.lfoCurve);
    auto counts = [&] { return std::vector<int> { amp.whole, mod.whole, lfo.whole }; };

    tick(); // nothing drawn yet: all three draw
    EXPECT_EQ (counts(), (std::vector<int> { 1, 1, 1 }));
    tick();
    EXPECT_EQ (counts(), (std::vector<int> { 1, 1, 1 }));

    setParameter (processor, "ampSustain", 0.31f);
    tick();
    EXPECT_EQ (counts(), (std::vector<int> { 2, 1, 1 }));

    setParameter (processor, "modCurve", 0.4f);
    tick();
    EXPECT_EQ (counts(), (std::vector<int> { 2, 2, 1 }));

    setParameter (processor, "lfo2Shape", 3.0f); // LFO 1 is shown
    tick();
    EXPECT_EQ (counts(), (std::vector<int> { 2, 2, 1 }));

    setParameter (processor, "lfo1Shape", 2.0f);
    tick();
    EXPECT_EQ (counts(), (std::vector<int> { 2, 2, 2 }));

    c.lfoSelector.selected = 1; // LFO 2's shape differs from LFO 1's
    tick();
    EXPECT_EQ (counts(), (std::vector<int> { 2, 2, 3 }));

    // Another LFO with the same shape is another curve (its own random steps).
    setParameter (processor, "lfo1Shape", 3.0f);
    tick();
    c.lfoSelector.selected = 0;
    tick();
    EXPECT_EQ (counts(), (std::vector<int> { 2, 2, 4 }));
}

// The curve views compare the values they are drawn from one by one: a change
// repaints however small it is beside the others (a release of 8000 ms weighs a
// sustain step of 0.001 at a thousandth of a millisecond), and two changes at once
// never cancel out.
TEST_F (EditorRefresh, CurvesSeeTheSmallestChangeWhateverTheOtherValues)
{
    auto& c = content();
    for (auto* v : { &c.ampCurve, &c.modEnvCurve, &c.lfoCurve })
        v->setVisible (true);
    auto& amp = countRepaints (c.ampCurve);

    setParameter (processor, "ampRelease", 8000.0f);
    setParameter (processor, "ampSustain", 0.0f);
    tick();

    // Every sustain step of 0.001 over the whole range.
    amp.reset();
    int missed = 0;
    for (int i = 1; i <= 1000; ++i)
    {
        setParameter (processor, "ampSustain", 0.001f * (float) i);
        tick();
        missed += amp.whole == i ? 0 : 1;
        amp.whole = i;
    }
    EXPECT_EQ (missed, 0);

    // The attack 1.618 ms longer and the decay 1 ms shorter, in one tick.
    setParameter (processor, "ampAttack", 100.0f);
    setParameter (processor, "ampDecay", 500.0f);
    tick();
    amp.reset();
    setParameter (processor, "ampAttack", 101.618f);
    setParameter (processor, "ampDecay", 499.0f);
    tick();
    EXPECT_EQ (amp.whole, 1);
}

// Each parameter a curve view is drawn from, moved by its smallest step at either
// end of its range, repaints that view and no other. The refresh reads the raw
// values: a number moves to its neighbouring float, a choice to the next entry.
TEST_F (EditorRefresh, EachCurveParameterAtEitherEndRepaintsItsOwnViewOnly)
{
    auto& c = content();
    for (auto* v : { &c.ampCurve, &c.modEnvCurve, &c.lfoCurve })
        v->setVisible (true);
    RepaintCounter* counters[] = { &countRepaints (c.ampCurve), &countRepaints (c.modEnvCurve),
                                   &countRepaints (c.lfoCurve) };

    struct Row
    {
        const char* id;
        int view; // 0 amp, 1 mod envelope, 2 LFO
        int shownLfo = 0;
    };
    const Row rows[] = {
        { "ampAttack", 0 }, { "ampDecay", 0 }, { "ampSustain", 0 },   { "ampRelease", 0 },   { "modAttack", 1 },
        { "modDecay", 1 },  { "modCurve", 1 }, { "lfo1Shape", 2, 0 }, { "lfo2Shape", 2, 1 },
    };
    for (const auto& row : rows)
    {
        auto* parameter = processor.apvts.getParameter (row.id);
        auto* raw = processor.apvts.getRawParameterValue (row.id);
        const auto& range = parameter->getNormalisableRange();
        c.lfoSelector.selected = row.shownLfo;
        for (const bool top : { false, true })
        {
            SCOPED_TRACE (juce::String (row.id) + (top ? " at its top" : " at its bottom"));
            const float end = top ? range.end : range.start;
            setParameter (processor, row.id, end);
            tick();
            for (auto* r : counters)
                r->reset();

            const float inside = top ? range.start : range.end;
            if (range.interval > 0.0f)
                setParameter (processor, row.id, end + (top ? -range.interval : range.interval));
            else
                raw->store (std::nextafter (raw->load(), inside));
            ASSERT_NE (raw->load(), end);
            tick();
            for (int v = 0; v < 3; ++v)
                EXPECT_EQ (counters[v]->whole, v == row.view ? 1 : 0) << "view " << v;
        }
    }
}

// A value that is not a number repaints its view once when it comes and once when
// it goes, not at every tick in between.
TEST_F (EditorRefresh, ANotANumberValueRepaintsItsCurveOnce)
{
    auto& c = content();
    c.ampCurve.setVisible (true);
    auto& amp = countRepaints (c.ampCurve);
    tick();
    amp.reset();

    auto* raw = processor.apvts.getRawParameterValue ("ampSustain");
    const float before = raw->load();
    raw->store (std::numeric_limits<float>::quiet_NaN());
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ (amp.whole, 1);
    raw->store (before);
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ (amp.whole, 2);
}

TEST_F (EditorRefresh, AFullRepaintRenewsTheBackgroundAndAPartialOneDrawsFromTheCache)
{
    auto& c = content();
    juce::Image target (juce::Image::ARGB, 900, 470, true);
    auto paintAll = [&]
    {
        juce::Graphics g (target);
        c.paintEntireComponent (g, false);
    };

    paintAll();
    EXPECT_FALSE (c.backgroundDirty);
    const auto first = c.backgroundImage.createCopy();

    // Between full repaints the cache stays as it is, whatever the clock says.
    tick();
    c.lastFullRepaintTime = clockMs * 0.001;
    clockMs += 40.0;
    freezeAnimClock (clockMs);
    paintAll();
    EXPECT_EQ (c.backgroundImage.getPixelAt (300, 200), first.getPixelAt (300, 200));

    // A full repaint rebuilds it at the time of that paint: the picture has moved.
    c.lastFullRepaintTime = 0.0;
    clockMs += 3000.0;
    tick();
    EXPECT_TRUE (c.backgroundDirty);
    paintAll();
    EXPECT_FALSE (c.backgroundDirty);
    int differing = 0;
    for (int y = 0; y < 470; y += 5)
        for (int x = 0; x < 900; x += 5)
            differing += c.backgroundImage.getPixelAt (x, y) != first.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 100);
}

// The cache as the plain recipe draws it (an ARGB image, the framework's own
// upscale, the full background): the fast path must give the same pixels, within
// the tolerance of the screenshot tests.
TEST_F (EditorRefresh, BackgroundCacheMatchesThePlainRecipe)
{
    auto& c = content();
    for (float s : { 1.0f, 2.0f, 1.5f })
    {
        SCOPED_TRACE (s);
        const int W = (int) std::nearbyint (900.0f * s), H = (int) std::nearbyint (470.0f * s);
        const int w = (int) std::nearbyint (450.0f * s), h = (int) std::nearbyint (235.0f * s);

        juce::Image target (juce::Image::ARGB, W, H, true);
        {
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (s));
            c.backgroundDirty = true;
            c.paint (g);
        }

        juce::Image half (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics hg (half);
            hg.addTransform (juce::AffineTransform::scale (s * 0.5f));
            drawAnimatedBackground (hg, { 0.0f, 0.0f, 900.0f, 470.0f });
        }
        juce::Image reference (juce::Image::ARGB, W, H, true);
        {
            juce::Graphics bg (reference);
            bg.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            bg.drawImageTransformed (half, juce::AffineTransform::scale ((float) W / (float) w, (float) H / (float) h));
            bg.addTransform (juce::AffineTransform::scale (s));
            drawGlassPanel (bg, c.tabPanelArea.toFloat(), 8.0f);
            drawGlassPanel (bg, c.seqPanelArea.toFloat(), 8.0f);
            bg.setColour (withAlphaByte (Palette::white, 13));
            bg.fillRect (303, 276, 1, 176);
        }

        ASSERT_EQ (c.backgroundImage.getWidth(), W);
        ASSERT_EQ (c.backgroundImage.getHeight(), H);
        // The logo and version texts are only in the cache; the title strip is left
        // out. The framework's transformed draw covers its right-most column only
        // partly (over whatever the image held); the exact copy covers it fully.
        // The same drawings blended in another order or at another resolution round
        // differently by a level or two; a panel's faint fill left out or blended
        // twice moves whole panels by 8 or 9 levels, under the screenshots' channel
        // tolerance: this comparison allows 3.
        const juce::Rectangle<int> compared (0, (int) (40 * s), W - 1, H - (int) (40 * s));
        PixelTolerance tolerance;
        tolerance.channel = 3;
        EXPECT_TRUE (picturesMatch (c.backgroundImage.getClippedImage (compared).convertedToFormat (juce::Image::RGB),
                                    reference.getClippedImage (compared).convertedToFormat (juce::Image::RGB),
                                    tolerance));
    }
}

// The cache is renewed by a full repaint (above) or when the pixel scale changes by
// more than 0.01; any other paint draws it as it is, however far the clock moved.
TEST_F (EditorRefresh, TheBackgroundCacheIsRenewedOnlyWhenThePixelScaleChanges)
{
    auto& c = content();
    auto paintAt = [&] (float scale)
    {
        juce::Image target (juce::Image::RGB, (int) std::ceil (900.0f * scale), (int) std::ceil (470.0f * scale), true);
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paintEntireComponent (g, false);
    };
    paintAt (1.0f);

    struct Case
    {
        float scale;
        bool renewed;
        int width; // of the cache
    };
    for (const auto& k : { Case { 1.0f, false, 900 }, Case { 1.008f, false, 900 }, Case { 2.0f, true, 1800 },
                           Case { 2.0f, false, 1800 }, Case { 1.5f, true, 1350 }, Case { 1.0f, true, 900 } })
    {
        SCOPED_TRACE (k.scale);
        const auto before = c.backgroundImage.createCopy();
        clockMs += 3000.0; // the background has moved on meanwhile
        freezeAnimClock (clockMs);
        paintAt (k.scale);
        ASSERT_EQ (c.backgroundImage.getWidth(), k.width);
        if (! k.renewed)
        {
            EXPECT_EQ (countDifferentPixels (c.backgroundImage, before), 0);
            continue;
        }
        EXPECT_FLOAT_EQ (c.cachedScale, k.scale);
        // Renewed at the time of this paint: the same picture as a cache drawn now from scratch.
        const auto renewed = c.backgroundImage.createCopy();
        c.backgroundDirty = true;
        paintAt (k.scale);
        EXPECT_EQ (countDifferentPixels (c.backgroundImage, renewed), 0);
    }
}

// Between full repaints every widget draws from its cached image: after each change
// the window, painted without renewing any cache but those the change itself
// invalidated, is the window painted with every widget's cache made anew. The same
// holds for a repaint of the changed widget alone, over the window as it was.
TEST_F (EditorRefresh, BufferedWidgetsRedrawTheirImagesWhenTheyChange)
{
    auto& c = content();
    auto paint = [&] (const juce::Image* over = nullptr, juce::Rectangle<int> clip = {})
    {
        auto window = over != nullptr ? over->createCopy()
                                      : juce::Image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (window);
        if (! clip.isEmpty())
            g.reduceClipRegion (clip);
        editor->paintEntireComponent (g, true);
        return window;
    };
    auto paintWithNewCaches = [&]
    {
        for (auto* child : c.getChildren())
        {
            if (child->getCachedComponentImage() != nullptr)
            {
                child->setBufferedToImage (false); // the cache goes, whatever it held
                child->setBufferedToImage (true);
            }
        }
        c.backgroundDirty = true;
        return paint();
    };
    auto* knob = dynamic_cast<Knob*> (c.findChildWithID ("fmIndex"));
    ASSERT_NE (knob, nullptr);

    struct Change
    {
        const char* name;
        std::function<void()> apply;
        juce::Component* only; // the one widget that changes, for a repaint of it alone
    };
    const std::vector<Change> changes {
        { "knob value", [&] { setParameter (processor, "fmIndex", 7.5f); }, knob },
        { "button hovered", [&] { c.euclidButton.setState (juce::Button::buttonOver); }, &c.euclidButton },
        { "toggle switched",
          [&] {
        setParameter (processor, "legato",
                      processor.apvts.getRawParameterValue ("legato")->load() > 0.5f ? 0.0f : 1.0f);
         },
          nullptr },
        { "choice changed", [&] { setParameter (processor, "seqRate", 3.0f); }, nullptr },
        { "page", [&] { c.setPage (2); }, nullptr },
        { "lfo shown",
          [&]
          {
        c.lfoSelector.selected = 1;
        c.updateLfoVisibility();
        c.lfoSelector.repaint();
         },
          nullptr },
        { "curve",
          [&]
          {
        setParameter (processor, "lfo2Shape", 2.0f);
        tick();
        clockMs -= 16.0; // the background stays where it was
        freezeAnimClock (clockMs);
         },
          nullptr },
        { "preset bar status", [&] { c.presetBar.setStatus ("SAVED", true); }, &c.presetBar },
        { "grid hovered",
          [&] {
        c.seqGrid.mouseMove (mouseEventAt (c.seqGrid, { 150.0f, 60.0f }, {}));
         },
          &c.seqGrid },
        { "about panel", [&] { c.showAbout(); }, nullptr },
        };

    for (int width : { 900, 1800 })
    {
        editor->setSize (width, width * 470 / 900);
        for (const auto& change : changes)
        {
            SCOPED_TRACE (juce::String (width) + ": " + change.name);
            const auto before = paint();
            change.apply();
            const auto fromCaches = paint();
            EXPECT_FALSE (c.backgroundDirty);
            const auto renewed = paintWithNewCaches();
            EXPECT_TRUE (picturesMatch (fromCaches, renewed, { 0 }));

            if (change.only != nullptr)
            {
                paint();
                change.apply();
                const float scale = (float) width / 900.0f;
                const auto partial =
                    paint (&before, (change.only->getBounds().toFloat() * scale).getSmallestIntegerContainer());
                EXPECT_TRUE (picturesMatch (partial, renewed, { 0 })) << "repainted alone";
            }
        }
        c.deleteAboutPanel();
        c.seqGrid.mouseExit (mouseEventAt (c.seqGrid, { -5.0f, -5.0f }, {}));
        c.setPage (0);
        c.lfoSelector.selected = 0;
        c.updateLfoVisibility();
        c.euclidButton.setState (juce::Button::buttonNormal);
    }
}

TEST_F (EditorRefresh, PaintingAllocatesNothingNewOnceWarmedUp)
{
    // The framework's graphics calls make temporaries of their own on every call
    // (gradient fills, stroked outlines, glyph runs), and their number follows the
    // geometry. What is checked here is that the painters themselves add nothing
    // that grows: no texts rebuilt, no paths grown, no fonts made, so the count per
    // frame does not creep up over a few hundred animated frames. Painted into a
    // context that draws nothing, so only the paint code's own work is counted.
    auto& c = content();
    processor.hostPlaying = true;
    processor.lastNote = 60;
    for (uint32_t i = 0; i < BrevakinAudioProcessor::scopeSize; ++i)
        processor.scopeRing[i] = 0.5f * std::sin (0.05f * (float) i);
    processor.scopeWritePos = 123456u;

    std::vector<juce::Component*> views { &c.fmScreen, &c.seqGrid, &c.meter, &c.ampCurve, &c.lfoCurve };
    auto paintViews = [&]
    {
        long total = 0;
        for (auto* v : views)
        {
            NullGraphicsContext context (v->getLocalBounds());
            juce::Graphics g (context);
            audio_thread_guard::arm();
            v->paint (g);
            total += audio_thread_guard::disarm().allocations;
        }
        return total;
    };

    processor.playheadPpq = 0.0;
    tick();
    const long firstFrame = paintViews();
    const auto* levelText = c.fmScreen.levelText.getCharPointer().getAddress();
    const auto* readout = c.fmScreen.readoutText.getCharPointer().getAddress();
    const auto fonts = getFontCache().size();

    std::vector<long> perFrame;
    for (int i = 1; i <= 300; ++i)
    {
        processor.playheadPpq = 0.013 * i; // the play-head crosses the columns
        tick();
        perFrame.push_back (paintViews());
    }
    const long earlyMax = *std::max_element (perFrame.begin(), perFrame.begin() + 100);
    const long lateMax = *std::max_element (perFrame.end() - 100, perFrame.end());
    EXPECT_LT (earlyMax, firstFrame);
    EXPECT_LE (lateMax, earlyMax);
    EXPECT_EQ (c.fmScreen.levelText.getCharPointer().getAddress(), levelText);
    EXPECT_EQ (c.fmScreen.readoutText.getCharPointer().getAddress(), readout);
    EXPECT_EQ (getFontCache().size(), fonts);
}

// While the window cannot be seen the editor's timer rests: no repaint is asked
// for and nothing animates, whatever the host and the parameters do meanwhile.
// When the window is back (found by the timer's slow check or by a paint of the
// window), what it shows jumps to the present at once: the play-head, the
// scope's level and gain, the meter, the curves and the preset bar's status.
TEST_F (EditorRefresh, RestsWhileTheWindowCannotBeSeenAndCatchesUpAtOnceWhenShown)
{
    auto& c = content();
    bool onScreen = true;
    editor->isOnScreen = [&] { return onScreen; };
    for (auto* v : { &c.ampCurve, &c.modEnvCurve, &c.lfoCurve })
        v->setVisible (true);                  // a hidden view ignores repaints
    setParameter (processor, "seqRate", 1.0f); // "1/16"
    setParameter (processor, "seqLength", 16.0f);
    setParameter (processor, "seqMode", 0.0f);
    processor.hostPlaying = true;
    processor.playheadPpq = 1.0;
    for (uint32_t i = 0; i < BrevakinAudioProcessor::scopeSize; ++i)
        processor.scopeRing[i] = 0.25f * std::sin (0.05f * (float) i);
    processor.scopeWritePos = 4096u;

    // One timer callback at the timer's present period.
    auto timer = [&]
    {
        clockMs += editor->getTimerInterval();
        freezeAnimClock (clockMs);
        editor->timerCallback();
    };
    auto paintWindow = [&]
    {
        // Painted directly: the repaint counter below stands in for the content's image cache.
        juce::Image window (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (window);
        c.paintEntireComponent (g, true);
    };
    auto paintScope = [&]
    {
        juce::Image image (juce::Image::ARGB, c.fmScreen.getWidth(), c.fmScreen.getHeight(), true);
        juce::Graphics g (image);
        c.fmScreen.paintEntireComponent (g, true);
    };
    std::vector<RepaintCounter*> counters { &countRepaints (c),          &countRepaints (c.fmScreen),
                                            &countRepaints (c.seqGrid),  &countRepaints (c.meter),
                                            &countRepaints (c.ampCurve), &countRepaints (c.presetBar) };
    auto repaints = [&]
    {
        int n = 0;
        for (auto* r : counters)
            n += r->whole + (int) r->areas.size();
        return n;
    };
    auto resetCounts = [&]
    {
        for (auto* r : counters)
            r->reset();
    };

    for (int i = 0; i < 20; ++i)
        timer();
    paintWindow();
    paintScope(); // the trace's gain eases towards the level of the signal
    ASSERT_FALSE (editor->isResting());
    EXPECT_GT (repaints(), 0);

    for (const bool wakeByPaint : { true, false })
    {
        SCOPED_TRACE (wakeByPaint ? "shown, then painted" : "shown, found by the timer");

        // Hidden: found at the next check (every 16th tick), then the timer rests.
        onScreen = false;
        for (int i = 0; i < BrevakinAudioProcessorEditor::ticksBetweenChecks && ! editor->isResting(); ++i)
            timer();
        ASSERT_TRUE (editor->isResting());
        EXPECT_EQ (editor->getTimerInterval(), BrevakinAudioProcessorEditor::restingIntervalMs);

        // Meanwhile the song moves on, notes sound, a parameter and the status change.
        c.presetBar.setStatus ("SAVED", true);
        paintWindow(); // a part repainted while hidden (as a host's automation does) wakes nothing
        resetCounts();
        const float playheadBefore = c.seqGrid.playhead;
        const float levelBefore = c.fmScreen.smoothedLevel, meterBefore = c.meter.level,
                    gainBefore = c.fmScreen.autoGain;
        const auto ampInputsBefore = c.ampCurveInputs.last;
        const auto trailsBefore = c.fmScreen.trailWriteIndex;
        const int notesBefore = c.fmScreen.lastNoteCount;

        processor.playheadPpq = processor.playheadPpq.load() + 2.25;
        processor.noteCounter.fetch_add (3);
        processor.ampEnvReadout = 0.8f;
        processor.meterPeak = 0.5f;
        for (uint32_t i = 0; i < BrevakinAudioProcessor::scopeSize; ++i)
            processor.scopeRing[i] = 0.9f * std::sin (0.05f * (float) i);
        setParameter (processor, "ampSustain", wakeByPaint ? 0.2f : 0.7f);
        for (int i = 0; i < 40; ++i) // 10 s of the slow check
            timer();
        paintWindow();

        EXPECT_TRUE (editor->isResting());
        EXPECT_EQ (repaints(), 0);
        EXPECT_EQ (c.seqGrid.playhead, playheadBefore);
        EXPECT_EQ (c.fmScreen.smoothedLevel, levelBefore);
        EXPECT_EQ (c.fmScreen.autoGain, gainBefore);
        EXPECT_EQ (c.meter.level, meterBefore);
        EXPECT_EQ (c.fmScreen.trailWriteIndex, trailsBefore);
        EXPECT_EQ (c.fmScreen.lastNoteCount, notesBefore);
        EXPECT_EQ (c.ampCurveInputs.last, ampInputsBefore);
        EXPECT_EQ (c.presetBar.statusText, "SAVED");

        // Shown again: at once, everything where it would have been.
        onScreen = true;
        if (wakeByPaint)
            paintWindow(); // the window server's request to draw the window
        else
            timer();
        EXPECT_FALSE (editor->isResting());
        EXPECT_EQ (editor->getTimerInterval(), BrevakinAudioProcessorEditor::timerIntervalMs);
        EXPECT_NEAR (c.seqGrid.playhead, SeqGrid::playheadFor (true, 0.0f, 1.0f, 16.0f, processor.playheadPpq.load()),
                     1e-5f);
        EXPECT_EQ (c.fmScreen.smoothedLevel, 0.8f);
        EXPECT_EQ (c.meter.level, LiquidMeter::targetLevel (0.5f));
        EXPECT_EQ (c.fmScreen.lastNoteCount, processor.noteCounter.load()); // no ripples for notes long gone
        EXPECT_EQ (c.fmScreen.trailWriteIndex, trailsBefore);
        EXPECT_TRUE (c.presetBar.statusText.isEmpty());
        if (wakeByPaint)
        {
            // The trace's gain is set at the scope's first paint, not eased in over the next ones.
            paintScope();
            const float settled = c.fmScreen.autoGain;
            EXPECT_NE (settled, gainBefore);
            paintScope();
            EXPECT_EQ (c.fmScreen.autoGain, settled);
            timer();
        }

        // The first tick repaints the whole window; the curves follow their parameters.
        EXPECT_GE (counters[0]->whole, 1);
        EXPECT_GE (counters[4]->whole, 1);
        EXPECT_EQ (c.ampCurveInputs.last[2], processor.apvts.getRawParameterValue ("ampSustain")->load());
        resetCounts();
        for (int i = 0; i < 16; ++i)
        {
            timer();
            for (auto* r : counters)
                r->mark();
        }
        // Playing: the scope and the grid move on every tick but the full repaints (2 in 16).
        EXPECT_GE (counters[1]->ticks, 14);
        EXPECT_GE (counters[2]->ticks, 14);
    }
}
