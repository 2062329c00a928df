/*
 * Builds the plug-in window's content. A table of layout rows places each parameter control and
 * view either on one of four tab pages or on every page, and setPage and updateLfoVisibility show
 * only the current page's controls and the selected LFO's. tick, called repeatedly from outside,
 * polls parameters and animation state, decides what to repaint and returns whether anything is
 * active; catchUp resets animated state after a gap. paint blits a cached background made of a
 * half-resolution animated layer, a still base and an overlay of panels and texts, each rebuilt
 * only when dirty or when the scale changes. The sequencer buttons edit the processor's pattern
 * store, and the about panel is created on demand and deleted asynchronously after it closes.
 */
#include "editor/BrevakinContent.h"

#include "editor/Drawing.h"
#include "editor/PaintLedger.h"
#include "editor/PixelDoubling.h"
#include "editor/SeqTools.h"
#include "engine/plugin/Parameters.h"
#include "engine/plugin/PluginProcessor.h"
#include "engine/core/sequencer/PatternGenerators.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// The style of layout rows that give none of their own.
constexpr int defaultStyle = 4;
// tick counts down from this after the pointer leaves, so the window stays active for that many
// ticks.
constexpr int holdTicksAfterHover = 90;


// The whole-pixel size of a scaled canvas dimension (an exact half to the even neighbour).
constexpr const char* versionNumber = "1.0.6";

// Example: 901 at scale 1.5 is 1351.5, which rounds to 1352; at 0.5 it is 450.5, which rounds to
// 450.
int scaledSize (int canvas, float scale)
{
    return (int) std::nearbyint ((float) canvas * scale);
}

// One row of the window's layout: a parameter's control, or one of the views
// (BrevakinContent::layoutViews gives them by number), in creation order.
struct LayoutRow
{
    int page;             // 0 OSC, 1 FILTER, 2 MOD, 3 FX; -1 every page
    ParamIndex parameter; // unused for a view
    const char* caption;
    juce::Rectangle<int> cell;
    int style = defaultStyle;
    int lfo = -1;  // 0 or 1 for a control of LFO 1 or LFO 2
    int view = -1; // >= 0: the view of that number, not a control
};

// The tab panel's grid: seven columns of 66, two rows of 88 from (402, 80).
juce::Rectangle<int> gridCell (int col, int row)
{
    // Cells are 82 tall on an 88-pixel pitch, leaving 6 between rows; column 6 of row 1 is at
    // (798, 168).
    return { 402 + 66 * col, 80 + 88 * row, 66, 82 };
}

juce::Rectangle<int> gridHalf (int col, int row) // a choice box: the top of a cell
{
    // Example: gridHalf (3, 1) is (600, 168, 66, 38).
    return gridCell (col, row).withHeight (38);
}

// The values index the views array in addLayoutRows, so this order must match it: amp curve, mod
// envelope curve, LFO selector, LFO curve.
enum LayoutView
{
    ampCurveView,
    modEnvCurveView,
    lfoSelectorView,
    lfoCurveView
};

// Rows become children in this order, and controls keeps it. Each LFO's rows carry that LFO's
// index, so updateLfoVisibility can show one set.
std::vector<LayoutRow> windowLayout()
{
    using P = PillToggle;
    // The parameter field of a view row is filled but unused; style 0, lfo -1 and the view number
    // follow it.
    auto view = [] (int page, LayoutView v, juce::Rectangle<int> cell)
    { return LayoutRow { page, pLegato, "", cell, 0, -1, v }; };
    std::vector<LayoutRow> rows {
        // OSC
        { 0, pOscAShape, "Shape A", gridCell (0, 0) },
        { 0, pOscACoarse, "Coarse", gridCell (1, 0) },
        { 0, pOscAFine, "Fine A", gridCell (2, 0) },
        { 0, pOscBShape, "Shape B", gridCell (3, 0) },
        { 0, pOscBRatio, "Ratio", gridHalf (4, 0) },
        { 0, pOscBFree, "Free", { 669, 124, 60, 24 }, P::waveIcon },
        { 0, pOscBFreeRatio, "Free Ratio", gridCell (5, 0) },
        { 0, pOscBFine, "Fine B", gridCell (6, 0) },
        { 0, pOscMix, "A / B", gridCell (0, 1) },
        { 0, pFmIndex, "Index", gridCell (1, 1) },
        { 0, pFmFeedback, "Feedback", gridCell (2, 1) },
        { 0, pFmMode, "FM Mode", gridHalf (3, 1) },
        { 0, pGlide, "Glide", gridCell (4, 1) },
        { 0, pLegato, "Legato", gridCell (5, 1).withTrimmedTop (28).withHeight (24).expanded (6, 0), P::waveIcon },
        { 0, pVelSens, "Velocity", gridCell (6, 1) },
        // FILTER
        { 1, pFilterType, "Filter", gridHalf (0, 0) },
        { 1, pFilterSlope, "Slope", gridCell (0, 0).withTrimmedTop (42).withHeight (38) },
        { 1, pCutoff, "Cutoff", gridCell (1, 0) },
        { 1, pResonance, "Reso", gridCell (2, 0) },
        { 1, pFilterEnv, "Env", gridCell (3, 0) },
        { 1, pFilterDrive, "Drive", gridCell (4, 0) },
        { 1, pKeyTrack, "Key Trk", gridCell (5, 0) },
        { 1, pAmpAttack, "Attack", gridCell (0, 1) },
        { 1, pAmpDecay, "Decay", gridCell (1, 1) },
        { 1, pAmpSustain, "Sustain", gridCell (2, 1) },
        { 1, pAmpRelease, "Release", gridCell (3, 1) },
        view (1, ampCurveView, { 670, 174, 190, 70 }),
        // MOD: the modulation envelope, the LFO selector, then both LFOs in the same places.
        { 2, pModAttack, "Mod Att", gridCell (0, 0) },
        { 2, pModDecay, "Mod Dec", gridCell (1, 0) },
        { 2, pModCurve, "Curve", gridCell (2, 0) },
        { 2, pModToIndex, "> Index", gridCell (3, 0) },
        { 2, pModToCutoff, "> Cutoff", gridCell (4, 0) },
        { 2, pModToPitch, "> Pitch", gridCell (5, 0) },
        view (2, modEnvCurveView, { 800, 88, 62, 66 }),
        view (2, lfoSelectorView, { 406, 182, 58, 54 }),
    };
    // Both LFOs get rows in the same cells, and only the selected one is shown. Rate and synced
    // Rate share the cell at (600, 168): the knob is 82 tall and the choice 38, and the Sync
    // switch decides which one shows.
    for (int n = 0; n < 2; ++n)
    {
        const LayoutRow lfoRows[] = {
            { 2, lfoParamIndex (n, lfoShape), "Shape", { 468, 168, 66, 38 }, defaultStyle, n },
            { 2, lfoParamIndex (n, lfoSync), "Sync", { 535, 176, 64, 24 }, P::clockIcon, n },
            { 2, lfoParamIndex (n, lfoRetrig), "Retrig", { 528, 208, 78, 24 }, P::circularArrowIcon, n },
            { 2, lfoParamIndex (n, lfoRate), "Rate", { 600, 168, 66, 82 }, defaultStyle, n },
            { 2, lfoParamIndex (n, lfoSyncRate), "Rate", { 600, 168, 66, 38 }, defaultStyle, n },
            { 2, lfoParamIndex (n, lfoDest), "Dest", { 666, 168, 66, 38 }, defaultStyle, n },
            { 2, lfoParamIndex (n, lfoDepth), "Depth", { 732, 168, 66, 82 }, defaultStyle, n },
        };
        rows.insert (rows.end(), std::begin (lfoRows), std::end (lfoRows));
    }
    const LayoutRow lastRows[] = {
        view (2, lfoCurveView, { 800, 176, 62, 66 }),
        // FX
        { 3, pDelayTime, "Delay", gridHalf (0, 0) },
        { 3, pDelayFeedback, "Feedback", gridCell (1, 0) },
        { 3, pDelayTone, "Tone", gridCell (2, 0) },
        { 3, pDelayMix, "Dly Mix", gridCell (3, 0) },
        { 3, pReverbSize, "Size", gridCell (4, 0) },
        { 3, pReverbDamp, "Damp", gridCell (5, 0) },
        { 3, pReverbMix, "Rev Mix", gridCell (6, 0) },
        { 3, pFxDrive, "Drive", gridCell (0, 1) },
        { 3, pOversampling, "Quality", gridHalf (1, 1) },
        { 3, pOutGain, "Volume", gridCell (2, 1) },
        // The sequencer section, on every page: three rows from x = 16, 2 apart.
        { -1, pSeqMode, "Mode", { 16, 274, 60, 38 } },
        { -1, pSeqRate, "Rate", { 78, 274, 60, 38 } },
        { -1, pScale, "Scale", { 140, 274, 98, 38 } },
        { -1, pRootNote, "Root", { 240, 274, 56, 38 } },
        { -1, pSeqOctave, "Oct", { 16, 318, 44, 70 } },
        { -1, pSeqLength, "Steps", { 62, 318, 44, 70 } },
        { -1, pSwing, "Swing", { 108, 318, 44, 70 } },
        { -1, pAccent, "Accent", { 154, 318, 44, 70 } },
        { -1, pMutateAmount, "Mutate", { 200, 318, 44, 70 } },
        { -1, pMutateBars, "Every", { 246, 318, 58, 38 } },
        { -1, pModLaneDest, "Mod Lane", { 16, 392, 66, 66 } },
        { -1, pModLaneLength, "Lane Stp", { 84, 392, 46, 66 } },
        { -1, pModLaneDepth, "Lane Amt", { 132, 392, 46, 66 } },
    };
    rows.insert (rows.end(), std::begin (lastRows), std::end (lastRows));
    return rows;
}

} // namespace

// Repainted alone between full repaints. paintLogoWave draws inside it: x from 20 to 44, y from
// 18.5 to 25.5.
const juce::Rectangle<int> BrevakinContent::logoWaveArea { 14, 10, 36, 26 };

// Members are constructed in their declared order. The body builds the layout rows before
// findTickParameters, and sets the size before setPage (0).
BrevakinContent::BrevakinContent (BrevakinAudioProcessor& p)
    : processor (p),
      apvts (p.apvts),
      presetBar (p),
      fmScreen (p),
      seqGrid (p),
      tabBar ({ "OSC", "FILTER", "MOD", "FX" }),
      meter (p.meterPeak),
      lfoSelector ({ "LFO 1", "LFO 2" }),
      ampCurve (0, p.apvts),
      modEnvCurve (1, p.apvts),
      lfoCurve (2, p.apvts),
      euclidButton ("EUCLID"),
      randomNotesButton ("RND"),
      shiftLeftButton ("<"),
      shiftRightButton (">"),
      infoButton ("Brevakin")
{
    // The look and feel is a member; the destructor detaches it before the members are destroyed.
    setLookAndFeel (&look);
    setOpaque (true);
    versionText = juce::String ("v") + versionNumber;

    for (auto* c : std::initializer_list<juce::Component*> { &presetBar, &fmScreen, &seqGrid, &tabBar, &meter })
        addAndMakeVisible (c);

    tabBar.onChange = [this] (int index) { setPage (index); };
    infoButton.onClick = [this] { showAbout(); };
    addAndMakeVisible (infoButton);

    // Must run before updateLfoVisibility is first called, because it fills rateControls and
    // syncRateControls, which that method dereferences.
    addLayoutRows();
    lfoSelector.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    lfoSelector.onChange = [this] (int) { updateLfoVisibility(); };
    addSequencerTools();
    for (auto* c : std::initializer_list<juce::Component*> { &presetBar, &tabBar, &lfoSelector, &ampCurve, &modEnvCurve,
                                                             &lfoCurve })
        c->setBufferedToImage (true);

    // Keeps raw parameter pointers so that tick reads values without looking up the parameters on
    // every call.
    findTickParameters();

    // setSize triggers resized, which places the fixed children. setPage (0) then shows the OSC
    // page; the every-page sequencer controls are already shown.
    setSize (canvasWidth, canvasHeight);
    setPage (0);
}

void BrevakinContent::addLayoutRows()
{
    // Indexed by LayoutView values.
    const std::array<juce::Component*, 4> views { &ampCurve, &modEnvCurve, &lfoSelector, &lfoCurve };
    for (const auto& row : windowLayout())
    {
        if (row.view >= 0)
        {
            auto* view = views[(size_t) row.view];
            addChildComponent (view);
            view->setBounds (row.cell);
            // Views get lfoIndex -1, so only setPage governs them; the single LFO curve is
            // switched between LFOs by setLfoIndex instead.
            controls.push_back ({ view, row.page, -1 });
            continue;
        }

        auto* control = addControl (row.page, row.parameter, row.caption, row.cell, row.style);
        // addControl has just pushed this control's entry, so back () is it.
        controls.back().lfoIndex = row.lfo;
        // Keeps each LFO's Rate knob and synced Rate choice, so they can be swapped by the Sync
        // switch.
        if (row.lfo >= 0 && row.parameter == lfoParamIndex (row.lfo, lfoRate))
            rateControls[(size_t) row.lfo] = control;
        if (row.lfo >= 0 && row.parameter == lfoParamIndex (row.lfo, lfoSyncRate))
            syncRateControls[(size_t) row.lfo] = control;
    }
}

void BrevakinContent::addSequencerTools()
{
    for (auto* b : { &euclidButton, &randomNotesButton, &shiftLeftButton, &shiftRightButton })
    {
        b->setBufferedToImage (true);
        addAndMakeVisible (b);
    }

    // Fixed canvas coordinates, right of the mod lane controls, which end at x = 178, on rows 400
    // and 428.
    euclidButton.setBounds (180, 400, 60, 24);
    randomNotesButton.setBounds (242, 400, 52, 24);
    shiftLeftButton.setBounds (180, 428, 56, 24);
    shiftRightButton.setBounds (238, 428, 56, 24);
    euclidButton.setTooltip ("Rythme euclidien sur la longueur du motif (les notes sont gardees)");
    randomNotesButton.setTooltip ("Notes au hasard dans la gamme (le rythme est garde)");
    shiftLeftButton.setTooltip ("Decaler le motif d'un pas vers la gauche");
    shiftRightButton.setTooltip ("Decaler le motif d'un pas vers la droite");

    euclidButton.onClick = [this] { showEuclidMenu(); };
    randomNotesButton.onClick = [this] { applyRandomNotes(); };
    shiftLeftButton.onClick = [this] { shiftPattern (-1); };
    shiftRightButton.onClick = [this] { shiftPattern (1); };
}

void BrevakinContent::findTickParameters()
{
    for (int i = 0; i < 2; ++i)
    {
        tickParams.lfoSync[i] = rawParameterAt (apvts, lfoParamIndex (i, lfoSync));
        tickParams.lfoShape[i] = rawParameterAt (apvts, lfoParamIndex (i, lfoShape));
    }
    tickParams.amp = { rawParameterAt (apvts, pAmpAttack), rawParameterAt (apvts, pAmpDecay),
                       rawParameterAt (apvts, pAmpSustain), rawParameterAt (apvts, pAmpRelease) };
    tickParams.mod = { rawParameterAt (apvts, pModAttack), rawParameterAt (apvts, pModDecay),
                       rawParameterAt (apvts, pModCurve) };
}

BrevakinContent::~BrevakinContent()
{
    setLookAndFeel (nullptr);
}


// ownedControls owns the controls, and controls keeps raw pointers to them. Integer and number
// parameters both get a knob, whose last argument is true only when the range runs from below zero
// to above it, e.g. -12 to 12 but not 0 to 1.
juce::Component* BrevakinContent::addControl (int page, ParamIndex parameter, const juce::String& caption,
                                              juce::Rectangle<int> bounds, int style)
{
    const auto& row = parameterTable[parameter];
    juce::Component* control = nullptr;
    switch (row.kind)
    {
        case ParamKind::choice: control = new ChoiceControl (apvts, row.id, caption); break;
        case ParamKind::toggle: control = new PillToggle (apvts, row.id, caption.toUpperCase(), style); break;
        case ParamKind::integer:
        case ParamKind::number: control = new Knob (apvts, row.id, caption, row.start < 0.0f && row.end > 0.0f); break;
    }

    ownedControls.add (control);
    control->setBufferedToImage (true);
    // Every-page controls are made visible here; page controls stay hidden until setPage shows
    // their page.
    if (page < 0)
        control->setVisible (true);
    addChildComponent (control);
    control->setBounds (bounds);
    controls.push_back ({ control, page, -1 });
    return control;
}

//==============================================================================
void BrevakinContent::setPage (int page)
{
    // Entries with page -1 are never touched, so the sequencer controls stay visible on every
    // page.
    currentPage = page;
    for (auto& e : controls)
        if (e.page >= 0)
            e.component->setVisible (e.page == page);
    // The loop above showed both LFOs' rows on the MOD page; this call hides the unselected LFO
    // and the rate control that Sync does not pick.
    updateLfoVisibility();
    repaint();
}

void BrevakinContent::updateLfoVisibility()
{
    const int s = lfoSelector.selected;
    lfoCurve.setLfoIndex (s);

    for (auto& e : controls)
        if (e.lfoIndex >= 0)
            e.component->setVisible (currentPage == 2 && e.lfoIndex == s);

    // Off the MOD page, the rate controls were already hidden by the loop above.
    if (currentPage != 2)
        return;

    for (int i = 0; i < 2; ++i)
    {
        // Sync is read raw, and above 0.5 counts as on. Example: with LFO 2 selected and its Sync
        // on, only LFO 2's synced Rate choice shows.
        const bool sync = rawValue (lfoParamIndex (i, lfoSync)) > 0.5f;
        const bool selected = i == s;
        rateControls[(size_t) i]->setVisible (selected && ! sync);
        syncRateControls[(size_t) i]->setVisible (selected && sync);
    }
}

float BrevakinContent::rawValue (ParamIndex parameter) const
{
    return readRaw (rawParameterAt (apvts, parameter));
}

//==============================================================================
void BrevakinContent::resized()
{
    // Both caches are marked dirty. The panel areas are fixed canvas coordinates, set again here.
    backgroundDirty = true;
    overlayDirty = true;
    tabPanelArea = { 396, 44, 494, 216 };
    seqPanelArea = { 10, 266, 880, 196 };
    seqControlsArea = { 10, 266, 290, 196 };

    presetBar.setBounds (250, 9, 400, 26);
    fmScreen.setBounds (10, 44, 378, 216);
    tabBar.setBounds (tabPanelArea.getX() + 8, tabPanelArea.getY() + 4, tabPanelArea.getWidth() - 40, 26);
    meter.setBounds (tabPanelArea.getRight() - 18, tabPanelArea.getY() + 36, 10, tabPanelArea.getHeight() - 46);
    seqGrid.setBounds (308, 272, 576, 184);
    infoButton.setBounds (868, 13, 20, 20);
    // An open about panel always covers the whole content.
    if (aboutPanel != nullptr)
        aboutPanel->setBounds (getLocalBounds());
}

//==============================================================================
bool BrevakinContent::tick()
{
    // The return value tells whether anything is active: the host playing, the preset bar or
    // screen animating, or the pointer over the window recently.
    tabBar.tick();
    const bool presetBarAnimating = presetBar.tick();
    const bool screenAnimating = fmScreen.tick();

    // The play-head follows the host; the grid is repainted below, not here.
    seqGrid.updatePlayhead();

    // The Sync switch of the shown LFO decides between the rate knob and the rate choice.
    const int s = juce::jlimit (0, 1, lfoSelector.selected);
    // Only on the MOD page. The rate knob being visible when Sync is on, or hidden when it is off,
    // means the wrong control shows, so visibility is worked out again; this catches Sync changes
    // that did not come through the selector.
    if (currentPage == 2)
    {
        const bool sync = readRaw (tickParams.lfoSync[s]) > 0.5f;
        if (rateControls[(size_t) s]->isVisible() == sync)
            updateLfoVisibility();
    }

    // Curve views repaint only when a value they are drawn from changes.
    ampCurveInputs.refresh (ampCurve, readRawValues (tickParams.amp));
    modCurveInputs.refresh (modEnvCurve, readRawValues (tickParams.mod));
    // The selected index is one of the inputs, so switching LFO repaints the curve even when both
    // shapes are the same.
    lfoCurveInputs.refresh (lfoCurve, { (float) s, readRaw (tickParams.lfoShape[s]) });

    const bool mouseOver = isMouseOver (true);
    // Example: with 90 here, the window stays active for 90 ticks after the pointer leaves.
    if (mouseOver)
        mouseHoldCountdown = holdTicksAfterHover;
    else if (mouseHoldCountdown > 0)
        --mouseHoldCountdown;

    // A relaxed load: the flag only chooses the repaint rate, so no ordering with other data is
    // needed.
    const bool playing = processor.hostPlaying.load (std::memory_order_relaxed);
    const bool active = playing || presetBarAnimating || screenAnimating || mouseHoldCountdown > 0;

    // A full repaint renews the animated background: 8 times a second while active, 4 when idle.
    const double now = getAnimClockMilliseconds() * 0.001;
    // After a full repaint the method returns at once, skipping the partial repaints and the knob
    // hover check for this tick.
    if (now - lastFullRepaintTime >= (active ? fullRepaintIntervalActive : fullRepaintIntervalIdle))
    {
        lastFullRepaintTime = now;
        backgroundDirty = true;
        repaint();
        return active;
    }

    // In between, only what moves.
    if (active)
    {
        if (playing || screenAnimating)
            fmScreen.repaintMovingParts();
        if (playing)
            seqGrid.repaintMovingParts();
        // The meter and the logo wave repaint on every active tick.
        meter.repaint();
        repaint (logoWaveArea);
    }

    // The knob under the mouse ripples: it is repainted on every tick while hovered.
    Knob* knob = nullptr;
    if (mouseOver)
    {
        // Walks up from the component under the mouse to the first Knob, stopping at this content,
        // so a hover over a part of a knob still finds the knob.
        for (auto* c = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
             c != nullptr && c != this; c = c->getParentComponent())
        {
            if (auto* k = dynamic_cast<Knob*> (c))
            {
                knob = k;
                break;
            }
        }
        if (knob != nullptr)
            knob->repaint();
    }
    // The knob that was left since the last tick gets one more repaint, which drops its ripple.
    if (hoveredKnob != nullptr && hoveredKnob != knob)
        hoveredKnob->repaint();
    hoveredKnob = knob;

    return active;
}

void BrevakinContent::catchUp (double seconds)
{
    // Brings state up to date after time passed without ticks; seconds is that time, and it is
    // used only for the status text's timeout.
    seqGrid.updatePlayhead();
    fmScreen.catchUp();
    meter.settle();
    // The tab indicator jumps straight to the selected tab instead of sliding.
    if (tabBar.indicatorPos != (float) tabBar.selected)
    {
        tabBar.indicatorPos = (float) tabBar.selected;
        tabBar.repaint();
    }

    // A pending dice flash is dropped, and the bar repaints if there was one. Example: a
    // statusTime of 0.8 with seconds 2 reaches 0, which clears the text and repaints.
    bool presetBarChanged = std::exchange (presetBar.diceFlash, 0.0f) > 0.0f;
    if (presetBar.statusTime > 0.0f)
    {
        presetBar.statusTime = juce::jmax (0.0f, presetBar.statusTime - (float) seconds);
        if (presetBar.statusTime <= 0.0f)
        {
            presetBar.statusText.clear();
            presetBarChanged = true;
        }
    }
    if (presetBarChanged)
        presetBar.repaint();

    // The hover hold is dropped, so the next tick counts as idle unless something else is active.
    mouseHoldCountdown = 0;
    lastFullRepaintTime = 0.0; // the next tick repaints the whole window
    backgroundDirty = true;    // the background has moved on meanwhile
}

//==============================================================================
void BrevakinContent::paint (juce::Graphics& g)
{
    // onPaint, when set, is called on every paint, before anything is drawn.
    const ScopedPaintTime timing ("window background");
    if (onPaint != nullptr)
        onPaint();

    // The physical scale is at least 1. A change of more than 0.01 from the cached scale rebuilds
    // the cache at the new resolution.
    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (backgroundDirty || ! backgroundImage.isValid() || std::abs (s - cachedScale) > 0.01f)
        rebuildBackgroundCache (s);

    if (backgroundImage.isValid() && ! g.isClipEmpty())
        g.drawImageTransformed (backgroundImage, juce::AffineTransform::scale (1.0f / cachedScale));

    // The logo wave is drawn live over the cache on every paint, which is why tick can repaint
    // only its area.
    paintLogoWave (g);
}

void BrevakinContent::paintLogoWave (juce::Graphics& g) const
{
    // 25 points one pixel apart, x from 20 to 44, around y = 22 with an amplitude of 3.5; the
    // phase moves at twice the animation time.
    const float t = 2.0f * getAnimTimeSeconds();
    // Reuses slot 5 of the shared scratch paths, cleared first so that no earlier points remain.
    auto& wave = getScratchPaths()[5];
    wave.clear();
    for (int i = 0; i <= 24; ++i)
    {
        const float x = (float) i + 20.0f;
        const float y = std::sin (0.42f * (float) i + t) * 3.5f + 22.0f;
        if (i == 0)
            wave.startNewSubPath (x, y);
        else
            wave.lineTo (x, y);
    }
    if (! g.isClipEmpty() && ! wave.isEmpty())
    {
        g.setColour (Palette::accent);
        g.strokePath (wave, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

namespace
{
// The corner radius of both glass panels, also used to trim the sheen strip.
constexpr float panelCorner = 8.0f;

// The still texts of the background cache: the logo's three and the version.
struct OverlayText
{
    juce::String text;
    juce::Font font;
    juce::Colour colour;
    juce::Rectangle<float> area;
    juce::Justification justification;
    bool ellipsis;
};

// The texts, one a row:
// clang-format off
std::array<OverlayText, 4> overlayTexts (const juce::String& versionText)
{
    using J = juce::Justification;
    // renewOverlayImage also adds each text's area, grown by 2, to the overlay's blended area.
    return { { { "breva", getCachedFont (18.0f, juce::Font::bold, -0.02f), Palette::white, { 52.0f, 10.0f, 60.0f, 24.0f }, J::centredLeft, true },
               { "KIN", getCachedFont (9.0f, juce::Font::bold, 0.45f), Palette::accent, { 110.0f, 8.0f, 50.0f, 16.0f }, J::centredLeft, true },
               { "ZELPH ZOROVAZ", getCachedFont (6.5f, juce::Font::bold, 0.3f), Palette::textMuted, { 110.0f, 22.0f, 120.0f, 12.0f },
                 J::centredLeft, false },
               { versionText, getCachedFont (8.5f, juce::Font::plain, 0.05f), withAlphaByte (Palette::textMuted, 178),
                 { 796.0f, 13.0f, 66.0f, 20.0f }, J::centredRight, true } } };
}
// clang-format on
} // namespace

void BrevakinContent::rebuildBackgroundCache (float s)
{
    const ScopedPaintTime timing ("background renewal");
    // The cache is opaque: RGB images blit faster than ARGB ones and show the same
    // pixels. They are made anew only when their size changes; the half layer's
    // still base gradient is kept in an image of its own and copied.
    auto ensureImage = [] (juce::Image& image, int width, int height)
    {
        if (image.isValid() && image.getWidth() == width && image.getHeight() == height)
            return false;
        image = juce::Image (juce::Image::RGB, width, height, false);
        return true;
    };
    // Example: at scale 2 the cache is exactly twice the half layer in each direction; at scale
    // 1.5 the half layer is 0.75 of the canvas, and the sizes are rounded separately.
    const int W = scaledSize (canvasWidth, s), H = scaledSize (canvasHeight, s);
    const int w = juce::jmax (1, scaledSize (canvasWidth, s * 0.5f)),
              h = juce::jmax (1, scaledSize (canvasHeight, s * 0.5f));
    ensureImage (backgroundImage, W, H);
    ensureImage (backgroundHalfImage, w, h);
    const auto halfTransform = juce::AffineTransform::scale (s * 0.5f);
    // The overlay is renewed when it is marked dirty, when the scale changes or when its size no
    // longer matches the cache. A renewal also reshapes the half-layer fills, so the base is
    // redrawn along with it.
    const bool overlayRenewed =
        overlayDirty || s != cachedScale || overlayImage.getBounds() != backgroundImage.getBounds();
    if (overlayRenewed)
        renewOverlayImage (s);

    // The half layer's still base: the gradient, the waves' bodies below where
    // their surfaces move and the panels' flat insides, all the same at every
    // moment. Drawn under the glow, the waves' tops and the bubbles rather than
    // over them, they differ by a level at most where they overlap (each is faint).
    if (ensureImage (backgroundBaseImage, w, h) || s != cachedScale || overlayRenewed)
    {
        // Redrawn only when the base image is new, the scale changed or the overlay's half fills
        // changed; otherwise the earlier base is copied as it is.
        juce::Graphics base (backgroundBaseImage);
        base.addTransform (halfTransform);
        drawAnimatedBackgroundBase (base, getLocalBounds().toFloat(), true);
        base.setColour (glassPanelFill);
        for (const auto& fill : overlayHalfFills)
            base.fillRect (fill.area);
    }

    {
        juce::Graphics half (backgroundHalfImage);
        // Each rebuild starts from the still base, then adds the moving layers and the sheens
        // taken out of the overlay, each clipped to its strip.
        half.drawImageAt (backgroundBaseImage, 0, 0);
        half.addTransform (halfTransform);
        drawAnimatedBackgroundLayers (half, getLocalBounds().toFloat(), &backgroundLayers);
        for (const auto& sheen : overlayHalfSheens)
        {
            juce::Graphics::ScopedSaveState save (half);
            half.reduceClipRegion (sheen.area.toNearestInt());
            drawGlassPanel (half, sheen.panel.toFloat(), panelCorner);
        }
    }

    // When doublePixels returns false, the half layer is drawn stretched onto the cache instead.
    const bool doubled = doublePixels (backgroundHalfImage, backgroundImage);
    juce::Graphics bg (backgroundImage);
    if (! doubled)
    {
        // The scaled draw may cover the right-most column only in part: what it
        // blends over there is black, not whatever the reused image held.
        backgroundImage.clear ({ W - 1, 0, 1, H }, juce::Colours::black);
        bg.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        if (! bg.isClipEmpty())
            bg.drawImageTransformed (backgroundHalfImage,
                                     juce::AffineTransform::scale ((float) W / (float) w, (float) H / (float) h));
    }
    {
        juce::Graphics::ScopedSaveState save (bg);
        // Only the overlay's recorded area is blended; elsewhere the overlay is transparent, so
        // skipping it changes nothing.
        bg.reduceClipRegion (overlayArea);
        if (! bg.isClipEmpty())
            bg.drawImageAt (overlayImage, 0, 0);
    }
    // The divider is drawn in canvas coordinates, after the overlay, straight into the cache.
    bg.addTransform (juce::AffineTransform::scale (s));
    drawDivider (bg);

    // Recorded last, so that the comparisons earlier in the rebuild saw the previous scale.
    cachedScale = s;
    backgroundDirty = false;
}

void BrevakinContent::renewOverlayImage (float s)
{
    // A new transparent image the size of the cache on each renewal, ARGB because it is blended
    // over the background.
    overlayImage = juce::Image (juce::Image::ARGB, backgroundImage.getWidth(), backgroundImage.getHeight(), true);
    {
        juce::Graphics overlay (overlayImage);
        overlay.addTransform (juce::AffineTransform::scale (s));
        drawCacheOverlay (overlay);
    }

    // Outside the panels and the texts the image is clear: only this area is blended.
    overlayArea.clear();
    // Each area is scaled, grown to whole pixels and then by one more pixel. Example: at scale 1.5
    // the tab panel (396, 44, 494, 216) becomes (594, 66, 741, 324), then (593, 65, 743, 326).
    auto addArea = [this, s] (juce::Rectangle<float> area)
    { overlayArea.add ((area * s).getSmallestIntegerContainer().expanded (1)); };
    addArea (tabPanelArea.toFloat());
    addArea (seqPanelArea.toFloat());
    for (const auto& text : overlayTexts (versionText))
        addArea (text.area.expanded (2.0f)); // glyphs may reach a little past their box

    // Inside a panel, below its top sheen and between its outlines, the overlay is
    // one flat colour; between the outlines and below the top corners, the sheen
    // only changes from row to row, by a fraction of a level. Where the half layer
    // is doubled pixel for pixel and such a part falls on whole half-layer pixels,
    // it is drawn in the half layer instead (on a quarter of the pixels) and left
    // out of the overlay: the flat part with the still base, the sheen over the
    // moving layers as the overlay would draw it.
    overlayHalfFills.clear();
    overlayHalfSheens.clear();
    const auto& cache = backgroundImage;
    const auto& half = backgroundHalfImage;
    // Only when the cache is exactly twice the half layer does one half-layer pixel cover a 2 by 2
    // block of cache pixels.
    if (cache.getWidth() == 2 * half.getWidth() && cache.getHeight() == 2 * half.getHeight())
    {
        // A part goes to the half layer only if its half-scale rectangle falls on whole pixels: at
        // scale 2 any integer canvas rectangle does, while at scale 1.5 a rectangle 494 wide
        // becomes 370.5 and is refused. The area taken, doubled, is cut out of the overlay's
        // blended area.
        auto inHalfLayer = [&] (juce::Rectangle<float> area, auto& into, juce::Rectangle<int> panel)
        {
            const auto scaled = area * (s * 0.5f);
            const auto whole = scaled.toNearestInt();
            if (whole.isEmpty() || whole.toFloat() != scaled)
                return;
            // Stored back in canvas units, together with its panel, for the base fills and sheen
            // drawing in rebuildBackgroundCache.
            into.push_back ({ whole.toFloat() / (s * 0.5f), panel });
            overlayArea.subtract (whole * 2);
        };
        for (auto panel : { tabPanelArea, seqPanelArea })
        {
            inHalfLayer (glassPanelFlatArea (panel.toFloat(), panelCorner), overlayHalfFills, panel);
            inHalfLayer (panel.toFloat()
                             .withTrimmedTop (panelCorner)
                             .withHeight (glassPanelSheenHeight - panelCorner)
                             .reduced (2.0f, 0.0f),
                         overlayHalfSheens, panel);
        }
    }
    overlayDirty = false;
}

void BrevakinContent::drawCacheOverlay (juce::Graphics& bg) const
{
    drawGlassPanel (bg, tabPanelArea.toFloat(), panelCorner);
    drawGlassPanel (bg, seqPanelArea.toFloat(), panelCorner);
    for (const auto& text : overlayTexts (versionText))
    {
        bg.setColour (text.colour);
        bg.setFont (text.font);
        bg.drawText (text.text, text.area, text.justification, text.ellipsis);
    }
}

void BrevakinContent::drawDivider (juce::Graphics& bg) const
{
    // Inset 10 from the sequencer panel's top and bottom, which gives a one-pixel line at x = 303
    // from y = 276 to 452.
    const int top = seqPanelArea.getY() + 10;
    const int bottom = seqPanelArea.getBottom() - 10;
    if (bottom > top)
    {
        bg.setColour (withAlphaByte (Palette::white, 13));
        bg.fillRect (seqControlsArea.getRight() + 3, top, 1, bottom - top);
    }
}

//==============================================================================
// Sequencer-section tools: each edits the working pattern and publishes it; the
// grid shows the result at its next repaint.

void BrevakinContent::showEuclidMenu()
{
    // The length is read now and captured, so the choice is applied to the length at the moment
    // the menu opened. Through the safe pointer, a callback that comes after this content is gone
    // does nothing.
    const int length = (int) rawValue (pSeqLength);
    showMenuInWindowLook (buildEuclidMenu (length), juce::PopupMenu::Options().withTargetComponent (&euclidButton),
                          [safe = juce::Component::SafePointer<BrevakinContent> (this), length] (int id)
                          {
        if (safe != nullptr)
            safe->applyEuclidChoice (id, length);
    });
}

void BrevakinContent::applyEuclidChoice (int id, int length)
{
    // A dismissed menu gives 0, which changes nothing.
    if (id <= 0)
        return;
    // Only the on/off flags change; notes and the other step fields stay.
    processor.patternStore.editAndPublish (
        [&] (Pattern& p) { fillEuclidGates (p.steps.data(), length, euclidHitsOf (id), euclidRotationOf (id)); });
}

void BrevakinContent::applyRandomNotes()
{
    const int length = (int) rawValue (pSeqLength);
    const int scale = (int) rawValue (pScale);
    // Drawn once here, so the edit itself depends only on the length, the scale and this seed.
    const auto seed = (uint32_t) editorRandom().nextInt();
    // Only notes and octaves change; the rhythm stays.
    processor.patternStore.editAndPublish ([&] (Pattern& p) { randomiseNotes (p.steps.data(), length, scale, seed); });
}

void BrevakinContent::shiftPattern (int direction)
{
    const int length = (int) rawValue (pSeqLength);
    // direction is -1 for the left button and 1 for the right.
    processor.patternStore.editAndPublish ([&] (Pattern& p) { shiftSteps (p, length, direction); });
}

//==============================================================================
void BrevakinContent::showAbout()
{
    // At most one about panel at a time; a click while one is open does nothing.
    if (aboutPanel != nullptr)
        return;

    // The close callback goes through a safe pointer, so a panel that closes after this content is
    // gone calls nothing.
    aboutPanel = std::make_unique<AboutPanel> ("Brevakin", versionNumber, true,
                                               [safe = juce::Component::SafePointer<BrevakinContent> (this)]
                                               {
        if (safe != nullptr)
            safe->onAboutClosed();
    });
    // Made visible before it is added, so addChildComponent shows it at once. Its bounds cover the
    // whole content, as resized also keeps them.
    aboutPanel->setVisible (true);
    addChildComponent (aboutPanel.get());
    aboutPanel->setBounds (getLocalBounds());
}

void BrevakinContent::onAboutClosed()
{
    // Deletion is deferred to the message loop because onClose runs from inside the panel's own
    // handlers; deleting it there would destroy the object while its method is still running.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<BrevakinContent> (this)]
        {
        if (safe != nullptr)
            safe->deleteAboutPanel();
    });
}

void BrevakinContent::deleteAboutPanel()
{
    // Destroying the panel also removes it from this component's children.
    aboutPanel.reset();
}
