#include "EditorTestSupport.h"

#include "editor/PluginEditor.h"
#include "engine/plugin/PluginProcessor.h"
#include "tools/SimulatedPeer.h"

// The window while the sequencer plays, on a window peer that gathers the repaint
// requests and paints them as the Linux peer does: between full repaints a moving
// view repaints what moves in it, not itself whole, and what those partial
// repaints leave on the screen is the picture a whole repaint draws.

namespace
{
// A host playing at 120 BPM, one call per tick.
class SteppedHost : public juce::AudioPlayHead
{
public:
    explicit SteppedHost (BrevakinAudioProcessor& p) : processor (p) { processor.setPlayHead (this); }
    ~SteppedHost() override { processor.setPlayHead (nullptr); }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeInSamples (samples);
        info.setPpqPosition ((double) samples / 48000.0 * 2.0);
        return info;
    }

    void process (int n)
    {
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        samples += n;
    }

    BrevakinAudioProcessor& processor;
    juce::int64 samples = 0;
};

class EditorMovingParts : public EditorTest
{
protected:
    void SetUp() override
    {
        processor.setRateAndBufferSizeDetails (48000.0, 768);
        processor.prepareToPlay (48000.0, 768);
        freezeAnimClock (clockMs);
        editor.isOnScreen = [] { return true; };
        editor.stopTimer();
    }

    void TearDown() override
    {
        editor.removeFromDesktop();
        releaseAnimClock();
        EditorTest::TearDown();
    }

    void openAt (int width)
    {
        editor.setSize (width, width * BrevakinContent::canvasHeight / BrevakinContent::canvasWidth);
        if (! editor.isOnDesktop())
            editor.addToDesktop (0);
        editor.setVisible (true);
        window = juce::Image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        scale = (float) width / (float) BrevakinContent::canvasWidth;
    }

    // One timer tick with 16 ms of audio; returns the region it asked for, in
    // canvas units, and paints it into the window.
    juce::RectangleList<int> tick()
    {
        clockMs += 16.0;
        freezeAnimClock (clockMs);
        host.process (768);
        editor.timerCallback();
        auto* peer = editor.simulatedPeer();
        juce::RectangleList<int> canvas;
        for (auto r : peer->pendingRegion())
            canvas.add ((r.toFloat() / scale).getSmallestIntegerContainer());
        peer->paintPending (window);
        return canvas;
    }

    bool isWhole (const juce::RectangleList<int>& region) const
    {
        return region.containsRectangle (content().getLocalBounds());
    }

    // The part of `region` inside a child view, in the view's own units.
    static juce::RectangleList<int> within (const juce::RectangleList<int>& region, const juce::Component& view)
    {
        auto part = region;
        part.clipTo (view.getBounds());
        part.offsetAll (-view.getPosition());
        return part;
    }

    const BrevakinContent& content() const { return editor.content; }

    double clockMs = 4.0e6;
    BrevakinAudioProcessor processor;
    SteppedHost host { processor };
    OnSimulatedPeer<BrevakinAudioProcessorEditor> editor { processor };
    juce::Image window;
    float scale = 1.0f;
};

// What a partial repaint of the step grid may cover: around the play-head (where
// it was and where it is) the columns its glow reaches and its wave above them,
// the lit modulation-lane step, and elsewhere only the thin band of each sounding
// step's moving surface. Returns what lies outside, empty when nothing does.
juce::RectangleList<int> gridOutsideMovingParts (const SeqGrid& grid, const juce::RectangleList<int>& area,
                                                 float before, float now)
{
    const auto notes = grid.noteArea();
    const float w = notes.getWidth() / (float) grid.getColumnCount();
    auto outside = area;
    for (float position : { before, now })
        if (position >= 0.0f)
            outside.subtract (
                juce::Rectangle<float> (notes.getX() + w * (position - 3.6f), 0.0f, 7.2f * w, notes.getBottom() + 14.0f)
                    .getSmallestIntegerContainer());
    outside.subtract (grid.modLaneArea().expanded (2.0f).getSmallestIntegerContainer());
    // The surfaces: each no taller than its waves and their edge pixels.
    juce::RectangleList<int> bands;
    for (auto r : outside)
        if (r.getHeight() <= 8 && r.getY() >= (int) notes.getY() - 2 && r.getBottom() <= (int) notes.getBottom() + 2)
            bands.add (r);
    outside.subtract (bands);
    return outside;
}
} // namespace

TEST_F (EditorMovingParts, APlayingTickRepaintsTheMovingPartsNotTheViews)
{
    for (int width : { 900, 1800 })
    {
        SCOPED_TRACE (width);
        openAt (width);
        const auto& grid = content().seqGrid;
        const auto& screen = content().fmScreen;
        int partialTicks = 0;
        float before = grid.playhead;
        for (int i = 0; i < 120; ++i)
        {
            const auto region = tick();
            const float now = grid.playhead;
            if (isWhole (region) || region.isEmpty())
            {
                before = now;
                continue;
            }
            ++partialTicks;
            ASSERT_GE (now, 0.0f) << "the sequencer plays";

            // The grid: its moving parts, never itself whole.
            const auto inGrid = within (region, grid);
            EXPECT_FALSE (inGrid.isEmpty()) << i;
            EXPECT_FALSE (inGrid.containsRectangle (grid.getLocalBounds())) << i;
            const auto stray = gridOutsideMovingParts (grid, inGrid, before, now);
            EXPECT_TRUE (stray.isEmpty())
                << i << ": " << stray.getBounds().toString() << " (play-head " << before << " -> " << now << ")";

            // The scope: its trace's box with the ripples, the live indicator and the
            // falling drops; not its frame's corners, and of its mode buttons at
            // most the thin path of a drop falling under them.
            const auto inScreen = within (region, screen);
            EXPECT_FALSE (inScreen.isEmpty()) << i;
            for (int m = 0; m < 2; ++m)
            {
                auto overButton = inScreen;
                overButton.clipTo (screen.modeButtonBounds (m).getSmallestIntegerContainer());
                for (auto r : overButton)
                    EXPECT_LE (r.getWidth(), 8) << i << ": " << r.toString();
            }
            const auto frame = screen.getLocalBounds();
            for (auto corner : { frame.withSize (4, 4), frame.withSize (4, 4).withBottomY (frame.getBottom()),
                                 frame.withSize (4, 4).withRightX (frame.getRight()).withBottomY (frame.getBottom()) })
                EXPECT_FALSE (inScreen.intersects (corner)) << i;
            before = now;
        }
        EXPECT_GT (partialTicks, 90);
    }
}

TEST_F (EditorMovingParts, TheCheckCatchesAViewRepaintedWhole)
{
    // The measure of the test above, on a grid that asks to be repainted whole.
    openAt (900);
    tick();
    const auto& grid = content().seqGrid;
    const auto whole = juce::RectangleList<int> (grid.getLocalBounds());
    EXPECT_FALSE (gridOutsideMovingParts (grid, whole, grid.playhead, grid.playhead).isEmpty());
    // The grid's own request, by contrast, passes.
    const float before = grid.playhead;
    tick();
    auto request = editor.content.seqGrid.repaintMovingParts();
    EXPECT_TRUE (gridOutsideMovingParts (grid, request, before, grid.playhead).isEmpty())
        << request.getBounds().toString();
}

TEST_F (EditorMovingParts, PartialRepaintsLeaveThePictureAWholeRepaintDraws)
{
    // After each partial tick, the window as the partial repaints left it against
    // the same moment painted whole from the same background cache. The scope and
    // the meter advance their own easing at each paint, so they are left out; the
    // step grid, the logo and everything still are compared.
    for (int width : { 900, 1350, 1800 })
    {
        SCOPED_TRACE (width);
        openAt (width);
        auto& c = editor.content;
        int compared = 0;
        for (int i = 0; i < 60; ++i)
        {
            const auto region = tick();
            if (isWhole (region) || i % 6 != 5)
                continue;
            juce::Image whole (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
            {
                juce::Graphics g (whole);
                ASSERT_FALSE (c.backgroundDirty);
                editor.paintEntireComponent (g, true);
            }
            auto masked = [&] (juce::Image image)
            {
                image = image.createCopy();
                for (auto* view :
                     { static_cast<juce::Component*> (&c.fmScreen), static_cast<juce::Component*> (&c.meter) })
                    image.clear ((view->getBounds().toFloat() * scale).getSmallestIntegerContainer().expanded (1));
                return image;
            };
            EXPECT_TRUE (picturesMatch (masked (window), masked (whole), { 2, 0.0 })) << "tick " << i;
            ++compared;
        }
        EXPECT_GE (compared, 6);
    }
}
