/*
 * Tests FmScreen, LiquidMeter and CurveView with the animation clock frozen at clockMs, so that
 * ticking and painting repeat exactly. The fixture owns a processor and an FmScreen sized 378 x
 * 216 over it. Tests set parameters by plain value through the host path, or write the processor's
 * readout fields and scope rings directly, then paint into an off-screen image. Painting and
 * ticking compute the state the tests read afterwards, such as autoGain, levelText, readoutText,
 * the ripple trails and smoothedLevel. Time moves only when a test advances clockMs and freezes
 * the clock again.
 */
#include "EditorTestSupport.h"

#include "editor/CurveViews.h"
#include "editor/FmScreen.h"
#include "engine/plugin/PluginProcessor.h"

// The scope, the meter and the curve views, with the animation clock frozen.

namespace
{
class EditorScope : public EditorTest
{
protected:
    void SetUp() override
    {
        // The clock is frozen before any test code can read it, and it is released in TearDown
        // before the base teardown runs.
        freezeAnimClock (clockMs);
        screen.setSize (378, 216);
    }
    void TearDown() override
    {
        releaseAnimClock();
        EditorTest::TearDown();
    }

    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }
    // Converts the plain value to the parameter's 0..1 range and notifies as the host would, so
    // the screen sees the change through the usual listeners.
    void set (const char* id, float plain) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (plain)); }

    // The image is thrown away; paint is called for the state it computes along the way.
    void paintScreen()
    {
        juce::Image image (juce::Image::ARGB, 378, 216, true);
        juce::Graphics g (image);
        screen.paint (g);
    }

    double clockMs = 2.0e6;
    BrevakinAudioProcessor processor;
    FmScreen screen { processor };
};
} // namespace

TEST_F (EditorScope, DraggingSetsIndexVerticallyAndRatioHorizontallyAsHostGestures)
{
    // In fixed-ratio mode a horizontal drag must edit oscBRatio and leave oscBFreeRatio alone.
    set ("oscBFree", 0.0f);
    const float index0 = param ("fmIndex").getValue();
    const float ratio0 = param ("oscBRatio").getValue();
    const float free0 = param ("oscBFreeRatio").getValue();

    const juce::Point<float> start (150.0f, 120.0f);
    screen.mouseDown (mouseEventAt (screen, start));
    EXPECT_TRUE (screen.dragging);
    screen.mouseDrag (mouseEventAt (screen, start + juce::Point<float> (34.0f, -19.4f),
                                    juce::ModifierKeys::leftButtonModifier, start, 1, true));

    // 90 % of the height or width covers the whole range; up raises the index.
    EXPECT_NEAR (param ("fmIndex").getValue(), juce::jlimit (0.0f, 1.0f, index0 + 19.0f / (0.9f * 216.0f)), 1e-6f);
    // The ratio expectation moves 34 / (0.9 x 378) = 34 / 340.2 ≈ 0.0999 in normalised units and
    // then snaps to a legal value of the ratio's range. The index expectation counts 19 pixels of
    // the 19.4-pixel upward move over 0.9 x 216 = 194.4.
    const auto& ratioRange = param ("oscBRatio").getNormalisableRange();
    EXPECT_NEAR (param ("oscBRatio").getValue(),
                 param ("oscBRatio")
                     .convertTo0to1 (
                         ratioRange.snapToLegalValue (ratioRange.convertFrom0to1 (ratio0 + 34.0f / (0.9f * 378.0f)))),
                 1e-6f);
    EXPECT_EQ (param ("oscBFreeRatio").getValue(), free0);

    // Far beyond the edges: clamped.
    screen.mouseDrag (
        mouseEventAt (screen, { 2000.0f, -2000.0f }, juce::ModifierKeys::leftButtonModifier, start, 1, true));
    // Both are clamped at the top of their range rather than pushed past it.
    EXPECT_EQ (param ("fmIndex").getValue(), 1.0f);
    EXPECT_EQ (param ("oscBRatio").getValue(), 1.0f);
    screen.mouseUp (mouseEventAt (screen, { 2000.0f, -2000.0f }, {}, start));
    // Releasing ends the drag, so the next press starts fresh.
    EXPECT_FALSE (screen.dragging);

    // With the free ratio on, the horizontal drag edits it instead.
    set ("oscBFree", 1.0f);
    set ("oscBRatio", 0.0f);
    const float fixedAfter = param ("oscBRatio").getValue();
    screen.mouseDown (mouseEventAt (screen, start));
    screen.mouseDrag (mouseEventAt (screen, start + juce::Point<float> (-68.0f, 0.0f),
                                    juce::ModifierKeys::leftButtonModifier, start, 1, true));
    screen.mouseUp (mouseEventAt (screen, start, {}, start));
    // -68 / 340.2 ≈ -0.2 of the free ratio's range, clamped at zero; the fixed ratio keeps the
    // value it had before the drag.
    EXPECT_NEAR (param ("oscBFreeRatio").getValue(), juce::jlimit (0.0f, 1.0f, free0 - 68.0f / (0.9f * 378.0f)), 2e-3f);
    EXPECT_EQ (param ("oscBRatio").getValue(), fixedAfter);
}

TEST_F (EditorScope, ModeButtonsSwitchTheModeAndNeverStartADrag)
{
    const float index0 = param ("fmIndex").getValue();
    // The mode buttons sit in the top-right corner; button 1 ends at 312 + 54 = 366.
    EXPECT_EQ (screen.modeButtonBounds (0), juce::Rectangle<float> (264.0f, 7.0f, 44.0f, 17.0f));
    EXPECT_EQ (screen.modeButtonBounds (1), juce::Rectangle<float> (312.0f, 7.0f, 54.0f, 17.0f));

    screen.autoGain = 7.0f;
    screen.mouseDown (mouseEventAt (screen, { 367.5f, 15.0f })); // within the 2-pixel margin of "MESURE"
    EXPECT_EQ (screen.mode, 1);
    // Switching mode puts autoGain back to 1. A press on a button never starts a drag, so the drag
    // that follows leaves the index alone.
    EXPECT_EQ (screen.autoGain, 1.0f);
    EXPECT_FALSE (screen.dragging);
    screen.mouseDrag (
        mouseEventAt (screen, { 367.5f, 100.0f }, juce::ModifierKeys::leftButtonModifier, { 367.5f, 15.0f }, 1, true));
    EXPECT_EQ (param ("fmIndex").getValue(), index0);

    // (270, 10) lies inside button 0, which switches back to mode 0.
    screen.mouseDown (mouseEventAt (screen, { 270.0f, 10.0f }));
    EXPECT_EQ (screen.mode, 0);
}

TEST_F (EditorScope, DoubleClickResetsTheIndex)
{
    set ("fmIndex", 7.5f);
    screen.mouseDoubleClick (
        mouseEventAt (screen, { 100.0f, 100.0f }, juce::ModifierKeys::leftButtonModifier, { 100.0f, 100.0f }, 2));
    // A double-click anywhere on the screen restores the index to its default.
    EXPECT_FLOAT_EQ (param ("fmIndex").getValue(), param ("fmIndex").getDefaultValue());
}

TEST_F (EditorScope, WindowLengthsAreClamped)
{
    struct Case
    {
        double rate;
        float hz;
        int samples;
    };
    // The wave window is clamped between 48 and 4096 samples. Inside that range, 48000 / 440 ≈
    // 109.09 samples per period gives 218, about two periods.
    for (const auto& c : { Case { 44100.0, 8000.0f, 48 }, Case { 44100.0, 20000.0f, 48 }, Case { 96000.0, 20.0f, 4096 },
                           Case { 96000.0, 1.0f, 4096 }, Case { 48000.0, 440.0f, 218 } })
        EXPECT_EQ (FmScreen::waveWindowLength (c.rate, c.hz), c.samples) << c.rate << " " << c.hz;

    struct BarCase
    {
        double bpm, rate;
        int points;
    };
    // The envelope point counts stay within 32..4095; 5 bpm at 8000 Hz gives the same 1500 points
    // as 120 bpm at 48000 Hz.
    for (const auto& c :
         { BarCase { 120.0, 48000.0, 1500 }, BarCase { 20.0, 44100.0, 4095 }, BarCase { 5.0, 8000.0, 1500 },
           BarCase { 999.0, 8000.0, 32 }, BarCase { 240.0, 44100.0, 689 } })
        EXPECT_EQ (FmScreen::barEnvelopePoints (c.bpm, c.rate), c.points) << c.bpm << " " << c.rate;
}

TEST_F (EditorScope, ReadsTheRingsAcrossTheirWrapAndAtTheStart)
{
    // The last 3000 samples written form a 0.5 sine; everything older is silence.
    // With the write count just past a multiple of the ring size, the window wraps.
    processor.carrierHzReadout = 440.0f;
    processor.sampleRateReadout = 48000.0;
    // Five full turns of the ring plus 7, so the 3000-sample window wraps round the ring's end.
    // Masking with scopeSize - 1 wraps the index only because scopeSize is a power of two.
    const uint32_t written = 5u * BrevakinAudioProcessor::scopeSize + 7u;
    for (uint32_t k = 1; k <= 3000; ++k)
        processor.scopeRing[(written - k) & (BrevakinAudioProcessor::scopeSize - 1)] =
            0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) (written - k) / 48000.0f);
    processor.scopeWritePos = written;
    processor.lastNote = 69;

    paintScreen();
    EXPECT_NEAR (screen.autoGain, 1.0f + (0.92f / 0.5f - 1.0f) * 0.08f, 2e-3f); // rises 8 % of the way
    // A 0.5 peak is about -6 dBFS, and this screen names note 69 A3.
    EXPECT_EQ (screen.levelText, "A3  -6 dBFS");

    // The envelope rings the same way, and the gain follows at once.
    processor.bpmReadout = 120.0;
    const uint32_t points = 3u * BrevakinAudioProcessor::minMaxSize + 3u;
    for (uint32_t k = 1; k <= 1500; ++k)
    {
        processor.scopeMinRing[(points - k) & (BrevakinAudioProcessor::minMaxSize - 1)] = -0.25f;
        processor.scopeMaxRing[(points - k) & (BrevakinAudioProcessor::minMaxSize - 1)] = 0.25f;
    }
    processor.minMaxWritePos = points;
    screen.mode = 1;
    paintScreen();
    // In mode 1 the gain jumps straight to its target: 0.92 / 0.25 = 3.68.
    EXPECT_FLOAT_EQ (screen.autoGain, 0.92f / 0.25f);

    // A fresh processor: fewer samples written than a window. Reads stay in the rings.
    BrevakinAudioProcessor fresh;
    FmScreen early (fresh);
    early.setSize (378, 216);
    // Write positions smaller than the windows put the start of the read before index 0. The reads
    // must still come from inside the rings, and both modes must show silence.
    fresh.scopeWritePos = 3;
    fresh.minMaxWritePos = 1;
    for (int mode : { 0, 1 })
    {
        early.mode = mode;
        juce::Image image (juce::Image::ARGB, 378, 216, true);
        juce::Graphics g (image);
        early.paint (g);
        EXPECT_EQ (early.levelText, "silence");
    }
    EXPECT_FLOAT_EQ (early.autoGain, 46.0f); // 0.92 / 0.02 for silence
}

TEST_F (EditorScope, ReadoutsShowIndexRatioRoutingAndLevel)
{
    processor.fmIndexReadout = 2.46f;
    processor.ratioReadout = 1.414f;
    set ("fmMode", 0.0f);
    paintScreen();
    // 2.46 is shown with one decimal as 2.5 and 1.414 with two as 1.41; fmMode 0 shows as "B > A".
    EXPECT_EQ (screen.readoutText, "INDEX 2.5    RATIO 1.41    B > A");
    EXPECT_EQ (screen.levelText, "silence"); // no note yet, silent rings

    set ("fmMode", 1.0f);
    paintScreen();
    EXPECT_EQ (screen.readoutText, "INDEX 2.5    RATIO 1.41    A <> B");
}

// Before any note, and after a change while nothing plays, the text is the knobs'.
TEST_F (EditorScope, ReadoutTextFollowsTheKnobsWhileNothingPlays)
{
    // No notes are sent, so after each block the readouts reflect the knobs: index 3.3 with the
    // fixed ratio at plain value 4, then index 7 with the free ratio 1.23 once oscBFree is on.
    processor.prepareToPlay (44100.0, 256);
    auto block = [this]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    };
    set ("fmIndex", 3.3f);
    set ("oscBRatio", 4.0f); // 2.5
    set ("fmMode", 0.0f);
    block();
    paintScreen();
    EXPECT_EQ (screen.readoutText, "INDEX 3.3    RATIO 2.50    B > A");

    set ("fmIndex", 7.0f);
    set ("oscBFree", 1.0f);
    set ("oscBFreeRatio", 1.23f);
    block();
    paintScreen();
    EXPECT_EQ (screen.readoutText, "INDEX 7.0    RATIO 1.23    B > A");
}

TEST_F (EditorScope, EachNoteLeavesARippleThatLivesFor2point4Seconds)
{
    // Nothing has happened yet, so tick returns false.
    EXPECT_FALSE (screen.tick());

    processor.lastNote = 24 + 36;
    processor.lastVelocity = 1.0f;
    processor.fmIndexReadout = 3.0f;
    processor.lastAccent = true;
    processor.noteCounter.fetch_add (3); // several notes between two ticks: one entry
    EXPECT_TRUE (screen.tick());
    EXPECT_EQ (screen.trailWriteIndex, 1);
    const auto& trail = screen.trails[0];
    // Note 60 lands halfway along the 0.12..0.88 span: 0.12 + 0.76 x 0.5 = 0.5.
    EXPECT_FLOAT_EQ (trail.position, 0.12f + 0.76f * 0.5f);
    EXPECT_FLOAT_EQ (trail.strength, 1.0f);
    EXPECT_EQ (trail.rippleCount, 4); // round (2.7) + 1
    EXPECT_TRUE (trail.accent);
    paintScreen(); // the drop and the first ring

    // 2390 ms after the note the ripple is still alive. At 2410 ms it has expired, so tick returns
    // false and no new entry is written.
    clockMs += 2390.0;
    freezeAnimClock (clockMs);
    EXPECT_TRUE (screen.tick());
    clockMs += 20.0;
    freezeAnimClock (clockMs);
    EXPECT_FALSE (screen.tick());
    EXPECT_EQ (screen.trailWriteIndex, 1);

    // The level follows the amp envelope: fast up, slow down.
    processor.ampEnvReadout = 1.0f;
    screen.tick();
    // One tick moves the level 60 % of the way towards a full envelope, from 0 to 0.6. The next
    // tick, with the envelope at zero, multiplies it by 0.88.
    EXPECT_FLOAT_EQ (screen.smoothedLevel, 0.6f);
    processor.ampEnvReadout = 0.0f;
    screen.tick();
    EXPECT_FLOAT_EQ (screen.smoothedLevel, 0.6f * 0.88f);
}

TEST_F (EditorScope, TheoreticalWaveShapes)
{
    // The second argument morphs the shape from a sine at 0, through a triangle at 0.5, to a
    // square at 1. The first argument is a phase in cycles, so 1.25 repeats 0.25.
    EXPECT_NEAR (FmScreen::waveShape (0.25f, 0.0f), 1.0f, 1e-6f); // sine
    EXPECT_NEAR (FmScreen::waveShape (1.25f, 0.0f), 1.0f, 1e-6f); // periodic
    EXPECT_NEAR (FmScreen::waveShape (0.25f, 0.5f), 1.0f, 1e-6f); // triangle in sine phase
    EXPECT_NEAR (FmScreen::waveShape (0.125f, 0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR (FmScreen::waveShape (0.1f, 1.0f), 1.0f, 1e-3f); // driven to a square
    EXPECT_NEAR (FmScreen::waveShape (0.6f, 1.0f), -1.0f, 1e-3f);
}

//==============================================================================
TEST_F (EditorScope, MeterLevelsOnADecibelScaleWithFastRiseAndSlowFall)
{
    // The level maps -60..+6 dBFS onto 0..1, so 0 dBFS sits at 60 / 66 ≈ 0.909 and 0.1 (-20 dBFS)
    // at 40 / 66. Anything below -60 gives 0, and anything above +6 clamps to 1.
    EXPECT_NEAR (LiquidMeter::targetLevel (1.0f), 60.0f / 66.0f, 1e-6f);
    EXPECT_NEAR (LiquidMeter::targetLevel (1.0f), 0.909f, 5e-4f);
    EXPECT_EQ (LiquidMeter::targetLevel (0.0f), 0.0f);
    EXPECT_EQ (LiquidMeter::targetLevel (0.0005f), 0.0f); // below -60 dBFS
    EXPECT_EQ (LiquidMeter::targetLevel (4.0f), 1.0f);    // +12 dBFS is off the top
    EXPECT_NEAR (LiquidMeter::targetLevel (0.1f), 40.0f / 66.0f, 1e-6f);

    std::atomic<float> peak { 1.0f };
    // The meter reads the peak from this atomic on each paint.
    LiquidMeter meter (peak);
    meter.setSize (10, 170);
    auto paint = [&]
    {
        juce::Image image (juce::Image::ARGB, 10, 170, true);
        juce::Graphics g (image);
        meter.paint (g);
        return image;
    };
    paint();
    // The first paint rises 60 % of the way: 0.6 x 0.909 ≈ 0.545.
    EXPECT_NEAR (meter.level, 0.6f * 60.0f / 66.0f, 1e-6f);
    for (int i = 0; i < 40; ++i)
        paint();
    EXPECT_NEAR (meter.level, 60.0f / 66.0f, 1e-4f);
    // Just under the surface: the accent at 0 dBFS, the warm colour above.
    auto image = paint();
    const auto cool = image.getPixelAt (5, 30);
    // With the peak at 0 dBFS, the pixel just under the surface is drawn in the accent colour,
    // with more green than red.
    EXPECT_GT (cool.getGreen(), cool.getRed());

    // A peak of 1.5 is above 0 dBFS, so the same pixel turns warm: much more red and less green.
    peak = 1.5f;
    for (int i = 0; i < 10; ++i)
        image = paint();
    const auto warm = image.getPixelAt (5, 30);
    EXPECT_GT (warm.getRed(), cool.getRed() + 60);
    EXPECT_LT (warm.getGreen(), cool.getGreen());

    peak = 0.0f;
    const float before = meter.level;
    paint();
    // While falling, each paint keeps 85 % of the level, so 200 paints leave it near zero and the
    // capsule shows only its dark fill.
    EXPECT_NEAR (meter.level, before * 0.85f, 1e-6f);
    for (int i = 0; i < 200; ++i)
        image = paint();
    EXPECT_LT (meter.level, 0.001f);
    const auto empty = image.getPixelAt (5, 160);
    EXPECT_LT (empty.getGreen(), 40); // nothing inside the capsule but its dark fill
}

TEST_F (EditorScope, CurveValuesFollowTheirParameters)
{
    // The first argument selects which curve each view draws, as the checks on amp, mod and LFO
    // parameters below bear out.
    CurveView amp (0, processor.apvts), mod (1, processor.apvts), lfo (2, processor.apvts);

    // The shortest times: the sustain plateau takes about 57 % of the view.
    set ("ampAttack", 0.1f);
    set ("ampDecay", 1.0f);
    set ("ampRelease", 1.0f);
    set ("ampSustain", 0.4f);
    // Each stage is weighted as log(1 + time): ln 1.1 for the attack, ln 2 each for decay and
    // release, plus 2 for the sustain plateau. The plateau therefore takes 2 / total ≈ 57.4 % of
    // the view.
    const float total = std::log (1.1f) + 2.0f * std::log (2.0f) + 2.0f;
    EXPECT_NEAR (2.0f / total, 0.574f, 1e-3f);
    const float plateauStart = (std::log (1.1f) + std::log (2.0f)) / total;
    EXPECT_NEAR (amp.valueAt (plateauStart + 0.01f), 0.4f, 1e-5f);
    EXPECT_NEAR (amp.valueAt (plateauStart + 0.56f), 0.4f, 1e-5f);
    EXPECT_NEAR (amp.valueAt (0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR (amp.valueAt (1.0f), 0.0f, 1e-6f);

    // The modulation envelope's decay: straight at curve 0, power 8 at -1, 1/8 at +1.
    set ("modAttack", 0.1f); // the shortest
    set ("modDecay", 100.0f);
    const float a = std::log (1.1f), d = std::log (101.0f);
    // Halfway through the decay on the same log-weighted axis, with the attack at ln 1.1 and the
    // decay at ln 101.
    const float halfDecay = (a + 0.5f * d) / (a + d);
    struct Case
    {
        float curve, expected;
    };
    for (const auto& c :
         { Case { 0.0f, 0.5f }, Case { -1.0f, std::pow (0.5f, 8.0f) }, Case { 1.0f, std::pow (0.5f, 0.125f) } })
    {
        set ("modCurve", c.curve);
        // At the decay's midpoint the curve gives 0.5 when straight, 0.5^8 ≈ 0.0039 at -1 and
        // 0.5^0.125 ≈ 0.917 at +1.
        EXPECT_NEAR (mod.valueAt (halfDecay), c.expected, 1e-4f) << c.curve;
    }

    // Sample-and-hold: the same steps on every call, other steps for the other LFO.
    set ("lfo1Shape", 4.0f);
    set ("lfo2Shape", 4.0f);
    std::vector<float> first, again, other;
    for (float x : { 0.1f, 0.6f })
        first.push_back (lfo.valueAt (x));
    for (float x : { 0.1f, 0.6f })
        again.push_back (lfo.valueAt (x));
    lfo.setLfoIndex (1);
    for (float x : { 0.1f, 0.6f })
        other.push_back (lfo.valueAt (x));
    EXPECT_EQ (first, again);
    EXPECT_NE (first, other);
    EXPECT_NE (first[0], first[1]); // a new value in the second cycle
}
