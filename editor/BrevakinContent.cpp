#include "editor/BrevakinContent.h"

#include "editor/Drawing.h"
#include "editor/SeqTools.h"
#include "engine/plugin/Parameters.h"
#include "engine/plugin/PluginProcessor.h"
#include "presets/PatternGenerators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
constexpr int defaultStyle = 4;
constexpr int holdTicksAfterHover = 90;


// The whole-pixel size of a scaled canvas dimension (an exact half to the even neighbour).
constexpr const char* versionNumber = "1.0.6";

int scaledSize (int canvas, float scale)
{
    return (int) std::nearbyint ((float) canvas * scale);
}

// The parameters' raw values, each weighted by 1.618 to the power of its position:
// different changes give different sums without each value being stored.
template <typename Items, typename Read>
float weightedSum (const Items& items, Read read)
{
    float hash = 0.0f;
    float weight = 1.0f;
    for (auto item : items)
    {
        hash += read (item) * weight;
        weight *= 1.618f;
    }
    return hash;
}


// One row of the window's layout: a parameter's control, or one of the views
// (BrevakinContent::layoutViews gives them by number), in creation order.
struct LayoutRow
{
    int page;              // 0 OSC, 1 FILTER, 2 MOD, 3 FX; -1 every page
    ParamIndex parameter;  // unused for a view
    const char* caption;
    juce::Rectangle<int> cell;
    int style = defaultStyle;
    int lfo = -1;  // 0 or 1 for a control of LFO 1 or LFO 2
    int view = -1; // >= 0: the view of that number, not a control
};

// The tab panel's grid: seven columns of 66, two rows of 88 from (402, 80).
juce::Rectangle<int> gridCell (int col, int row)
{
    return { 402 + 66 * col, 80 + 88 * row, 66, 82 };
}

juce::Rectangle<int> gridHalf (int col, int row) // a choice box: the top of a cell
{
    return gridCell (col, row).withHeight (38);
}

enum LayoutView { ampCurveView, modEnvCurveView, lfoSelectorView, lfoCurveView };

std::vector<LayoutRow> windowLayout()
{
    using P = PillToggle;
    auto view = [] (int page, LayoutView v, juce::Rectangle<int> cell) { return LayoutRow { page, pLegato, "", cell, 0, -1, v }; };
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

const juce::Rectangle<int> BrevakinContent::logoWaveArea { 14, 10, 36, 26 };

void BrevakinContent::upscaleByTwo (const juce::Image& source, juce::Image& target, const CapturedLayers* layers)
{
    jassert (source.getFormat() == juce::Image::RGB && target.getFormat() == juce::Image::RGB);
    jassert (target.getWidth() == 2 * source.getWidth() && target.getHeight() == 2 * source.getHeight());

    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (target, juce::Image::BitmapData::readWrite);
    jassert (src.pixelStride == 3 && dst.pixelStride == 3);
    const int sourceWidth = source.getWidth();
    const int width = target.getWidth();
    const auto rowBytes = (size_t) width * 3;
    for (int y = 0; y < source.getHeight(); ++y)
    {
        const auto* in = src.getLinePointer (y);
        auto* out = dst.getLinePointer (2 * y);

        // Each pixel twice: four-byte copies that overlap by one byte, the next one
        // overwriting the spare byte of the last; the row's last pixel byte by byte.
        int x = 0;
        for (; x < sourceWidth - 1; ++x, in += 3, out += 6)
        {
            uint32_t pixel;
            std::memcpy (&pixel, in, 4);
            std::memcpy (out, &pixel, 4);
            std::memcpy (out + 3, &pixel, 4);
        }
        if (x < sourceWidth)
        {
            out[0] = out[3] = in[0];
            out[1] = out[4] = in[1];
            out[2] = out[5] = in[2];
        }

        auto* even = dst.getLinePointer (2 * y);
        auto* odd = dst.getLinePointer (2 * y + 1);
        std::memcpy (odd, even, rowBytes);
        if (layers != nullptr)
        {
            layers->applyToRow (even, 2 * y, 0, width);
            layers->applyToRow (odd, 2 * y + 1, 0, width);
        }
    }
}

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
    setLookAndFeel (&look);
    setOpaque (true);
    versionText = juce::String ("v") + versionNumber;

    for (auto* c : std::initializer_list<juce::Component*> { &presetBar, &fmScreen, &seqGrid, &tabBar, &meter })
        addAndMakeVisible (c);

    tabBar.onChange = [this] (int index) { setPage (index); };
    infoButton.onClick = [this] { showAbout(); };
    addAndMakeVisible (infoButton);

    addLayoutRows();
    lfoSelector.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    lfoSelector.onChange = [this] (int) { updateLfoVisibility(); };
    addSequencerTools();
    for (auto* c : std::initializer_list<juce::Component*> { &presetBar, &tabBar, &lfoSelector, &ampCurve, &modEnvCurve, &lfoCurve })
        c->setCachedComponentImage (new ComposedImage (*c));

    findTickParameters();
    setUpViewBackdrops();

    setSize (canvasWidth, canvasHeight);
    setPage (0);
}

void BrevakinContent::addLayoutRows()
{
    const std::array<juce::Component*, 4> views { &ampCurve, &modEnvCurve, &lfoSelector, &lfoCurve };
    for (const auto& row : windowLayout())
    {
        if (row.view >= 0)
        {
            auto* view = views[(size_t) row.view];
            addChildComponent (view);
            view->setBounds (row.cell);
            controls.push_back ({ view, row.page, -1 });
            continue;
        }

        auto* control = addControl (row.page, row.parameter, row.caption, row.cell, row.style);
        controls.back().lfoIndex = row.lfo;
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
        b->setCachedComponentImage (new ComposedImage (*b));
        addAndMakeVisible (b);
    }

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
    tickParams.amp = { rawParameterAt (apvts, pAmpAttack), rawParameterAt (apvts, pAmpDecay), rawParameterAt (apvts, pAmpSustain),
                       rawParameterAt (apvts, pAmpRelease) };
    tickParams.mod = { rawParameterAt (apvts, pModAttack), rawParameterAt (apvts, pModDecay), rawParameterAt (apvts, pModCurve) };
}

void BrevakinContent::setUpViewBackdrops()
{
    auto& screenBackdrop = viewBackdrops[0];
    screenBackdrop.view = &fmScreen;
    screenBackdrop.handOff = &fmScreen.backdrop;
    screenBackdrop.steps = [] { return 1; };
    screenBackdrop.state = [] (int steps) { return std::array<int, 4> { steps, 0, 0, 0 }; };
    screenBackdrop.drawings = [] (int) { return 1; };
    screenBackdrop.draw = [this] (juce::Graphics& g, int) { fmScreen.paintBackdrop (g); };
    screenBackdrop.area = [this] (int) { return fmScreen.getLocalBounds().toFloat(); };
    auto& gridBackdrop = viewBackdrops[1];
    gridBackdrop.view = &seqGrid;
    gridBackdrop.handOff = &seqGrid.backdrop;
    gridBackdrop.steps = [this] { return seqGrid.backdropSteps(); };
    gridBackdrop.state = [this] (int steps) { return seqGrid.backdropState (steps); };
    gridBackdrop.drawings = [this] (int steps) { return seqGrid.getNumBackdropDrawings (steps); };
    gridBackdrop.draw = [this] (juce::Graphics& g, int index) { seqGrid.paintBackdropDrawing (g, index); };
    gridBackdrop.area = [this] (int index) { return seqGrid.getBackdropDrawingBounds (index); };
}

BrevakinContent::~BrevakinContent()
{
    setLookAndFeel (nullptr);
}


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
    control->setCachedComponentImage (new ComposedImage (*control));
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
    currentPage = page;
    for (auto& e : controls)
        if (e.page >= 0)
            e.component->setVisible (e.page == page);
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

    if (currentPage != 2)
        return;

    for (int i = 0; i < 2; ++i)
    {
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

float BrevakinContent::hashParams (std::initializer_list<ParamIndex> parameters) const
{
    return weightedSum (parameters, [this] (ParamIndex parameter) { return rawValue (parameter); });
}

//==============================================================================
void BrevakinContent::resized()
{
    backgroundDirty = true;
    overlayScale = 0.0f;
    for (auto& b : viewBackdrops)
        b.layersScale = 0.0f;
    tabPanelArea = { 396, 44, 494, 216 };
    seqPanelArea = { 10, 266, 880, 196 };
    seqControlsArea = { 10, 266, 290, 196 };

    presetBar.setBounds (250, 9, 400, 26);
    fmScreen.setBounds (10, 44, 378, 216);
    tabBar.setBounds (tabPanelArea.getX() + 8, tabPanelArea.getY() + 4, tabPanelArea.getWidth() - 40, 26);
    meter.setBounds (tabPanelArea.getRight() - 18, tabPanelArea.getY() + 36, 10, tabPanelArea.getHeight() - 46);
    seqGrid.setBounds (308, 272, 576, 184);
    infoButton.setBounds (868, 13, 20, 20);
    if (aboutPanel != nullptr)
        aboutPanel->setBounds (getLocalBounds());
}

//==============================================================================
bool BrevakinContent::tick()
{
    tabBar.tick();
    const bool presetBarAnimating = presetBar.tick();
    const bool screenAnimating = fmScreen.tick();

    // The play-head follows the host; the grid is repainted below, not here.
    seqGrid.updatePlayhead();

    // The Sync switch of the shown LFO decides between the rate knob and the rate choice.
    const int s = juce::jlimit (0, 1, lfoSelector.selected);
    if (currentPage == 2)
    {
        const bool sync = readRaw (tickParams.lfoSync[s]) > 0.5f;
        if (rateControls[(size_t) s]->isVisible() == sync)
            updateLfoVisibility();
    }

    // Curve views repaint only when their own parameters change.
    auto refreshCurve = [] (float hash, float& stored, CurveView& view) {
        if (hash != stored || std::isnan (stored))
        {
            stored = hash;
            view.repaint();
        }
    };
    refreshCurve (weightedSum (tickParams.amp, readRaw), ampCurveHash, ampCurve);
    refreshCurve (weightedSum (tickParams.mod, readRaw), modCurveHash, modEnvCurve);
    refreshCurve (100.0f * (float) s + readRaw (tickParams.lfoShape[s]), lfoCurveHash, lfoCurve);

    const bool mouseOver = isMouseOver (true);
    if (mouseOver)
        mouseHoldCountdown = holdTicksAfterHover;
    else if (mouseHoldCountdown > 0)
        --mouseHoldCountdown;

    const bool playing = processor.hostPlaying.load (std::memory_order_relaxed);
    const bool active = playing || presetBarAnimating || screenAnimating || mouseHoldCountdown > 0;

    // A full repaint renews the animated background: 8 times a second while active, 4 when idle.
    const double now = getAnimClockMilliseconds() * 0.001;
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
            fmScreen.repaint();
        if (playing)
            seqGrid.repaint();
        meter.repaint();
        repaint (logoWaveArea);
    }

    // The knob under the mouse ripples: it is repainted on every tick while hovered.
    Knob* knob = nullptr;
    if (mouseOver)
    {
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
    if (hoveredKnob != nullptr && hoveredKnob != knob)
        hoveredKnob->repaint();
    hoveredKnob = knob;

    return active;
}

void BrevakinContent::catchUp (double seconds)
{
    seqGrid.updatePlayhead();
    fmScreen.catchUp();
    meter.settle();
    if (tabBar.indicatorPos != (float) tabBar.selected)
    {
        tabBar.indicatorPos = (float) tabBar.selected;
        tabBar.repaint();
    }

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

    mouseHoldCountdown = 0;
    lastFullRepaintTime = 0.0; // the next tick repaints the whole window
    backgroundDirty = true;    // the background has moved on meanwhile
}

//==============================================================================
void BrevakinContent::paint (juce::Graphics& g)
{
    if (onPaint != nullptr)
        onPaint();

    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float s = juce::jmax (1.0f, pixelScale);

    paintPixelScale = pixelScale;
    const bool renew = backgroundDirty || ! backgroundImage.isValid() || std::abs (s - cachedScale) > 0.01f;
    if (renew)
        rebuildBackgroundCache (s);

    if (backgroundImage.isValid() && ! g.isClipEmpty())
    {
        const auto toCanvas = juce::AffineTransform::scale (1.0f / cachedScale);
        if (updateComposite (renew))
        {
            g.drawImageTransformed (composite, toCanvas);
            handOffToViews (&g.getInternalContext());
        }
        else
        {
            g.drawImageTransformed (backgroundImage, toCanvas);
        }
    }

    const float t = 2.0f * getAnimTimeSeconds();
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

void BrevakinContent::paintOverChildren (juce::Graphics&)
{
    // The views have been painted: the hand-off ends with this pass.
    handOffToViews (nullptr);
}

void BrevakinContent::handOffToViews (const juce::LowLevelGraphicsContext* context)
{
    // Ending a hand-off touches only what this pass handed off: a widget's picture
    // may have been replaced since an earlier pass.
    if (context == nullptr && ! handedOff)
        return;
    handedOff = context != nullptr;
    for (auto& b : viewBackdrops)
    {
        b.handOff->passContext = context != nullptr && b.ready && b.view->isVisible() ? context : nullptr;
        b.handOff->steps = b.layersSteps;
    }
    for (auto& w : composedWidgets)
        w.image->heldIn = context;
}

void BrevakinContent::rebuildBackgroundCache (float s)
{
    const int W = scaledSize (canvasWidth, s);
    const int H = scaledSize (canvasHeight, s);
    const int w = juce::jmax (1, scaledSize (canvasWidth, s * 0.5f));
    const int h = juce::jmax (1, scaledSize (canvasHeight, s * 0.5f));
    prepareCacheImages (s, { W, H }, { w, h });
    drawHalfLayer (s);

    // The glass panels, texts and divider: blended from their captured layers, row
    // by row as the doubled rows are written where the cache is twice the half layer.
    if (! directPainting && overlayScale != s)
        captureCacheOverlay (s);
    const bool useOverlay = ! directPainting && overlay.isValid();
    bool overlayDone = false;

    if (W == 2 * w && H == 2 * h)
    {
        upscaleByTwo (backgroundHalfImage, backgroundImage, useOverlay ? &overlay : nullptr);
        overlayDone = useOverlay;
    }
    else
    {
        // The scaled draw covers the right-most column only in part: what it blends
        // over there is black, not whatever the reused image held.
        backgroundImage.clear ({ W - 1, 0, 1, H }, juce::Colours::black);
        juce::Graphics bg (backgroundImage);
        bg.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        if (! bg.isClipEmpty())
            bg.drawImageTransformed (backgroundHalfImage, juce::AffineTransform::scale ((float) W / (float) w, (float) H / (float) h));
    }

    if (useOverlay)
    {
        if (! overlayDone)
            overlay.applyTo (backgroundImage);
    }
    else
    {
        juce::Graphics bg (backgroundImage);
        bg.addTransform (juce::AffineTransform::scale (s));
        drawCacheOverlay (bg);
    }

    cachedScale = s;
    backgroundDirty = false;
}

void BrevakinContent::prepareCacheImages (float s, juce::Point<int> size, juce::Point<int> halfSize)
{
    // The cache is opaque: RGB images blit faster than ARGB ones and show the same pixels.
    auto ensureImage = [] (juce::Image& image, juce::Point<int> wanted) {
        if (image.isValid() && image.getWidth() == wanted.x && image.getHeight() == wanted.y)
            return false;
        image = juce::Image (juce::Image::RGB, wanted.x, wanted.y, false);
        return true;
    };
    ensureImage (backgroundImage, size);
    ensureImage (backgroundHalfImage, halfSize);
    if (ensureImage (backgroundBaseImage, halfSize) || s != cachedScale)
    {
        juce::Graphics base (backgroundBaseImage);
        base.addTransform (juce::AffineTransform::scale (s * 0.5f));
        drawAnimatedBackgroundBase (base, getLocalBounds().toFloat());
    }
}

void BrevakinContent::drawHalfLayer (float s)
{
    // The still base gradient, then the moving layers over it.
    {
        const int w = backgroundHalfImage.getWidth(), h = backgroundHalfImage.getHeight();
        const juce::Image::BitmapData base (backgroundBaseImage, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData half (backgroundHalfImage, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
            std::memcpy (half.getLinePointer (y), base.getLinePointer (y), (size_t) w * (size_t) half.pixelStride);
    }
    if (directPainting)
    {
        juce::Graphics hg (backgroundHalfImage);
        hg.addTransform (juce::AffineTransform::scale (s * 0.5f));
        drawAnimatedBackground (hg, getLocalBounds().toFloat(), BackgroundLayers::movingLayersOnly);
    }
    else
    {
        drawAnimatedBackgroundInto (backgroundHalfImage, s * 0.5f, getLocalBounds().toFloat());
    }
}

std::array<BrevakinContent::CacheText, 4> BrevakinContent::cacheTexts() const
{
    using J = juce::Justification;
    return { {
        { "breva", getCachedFont (18.0f, juce::Font::bold, -0.02f), Palette::white, { 52.0f, 10.0f, 60.0f, 24.0f }, J::centredLeft, true },
        { "KIN", getCachedFont (9.0f, juce::Font::bold, 0.45f), Palette::accent, { 110.0f, 8.0f, 50.0f, 16.0f }, J::centredLeft, true },
        { "ZELPH ZOROVAZ", getCachedFont (6.5f, juce::Font::bold, 0.3f), Palette::textMuted, { 110.0f, 22.0f, 120.0f, 12.0f },
          J::centredLeft, false },
        { versionText, getCachedFont (8.5f, juce::Font::plain, 0.05f), withAlphaByte (Palette::textMuted, 178),
          { 796.0f, 13.0f, 66.0f, 20.0f }, J::centredRight, true },
    } };
}

void BrevakinContent::drawCacheOverlay (juce::Graphics& bg) const
{
    drawGlassPanel (bg, tabPanelArea.toFloat(), 8.0f);
    drawGlassPanel (bg, seqPanelArea.toFloat(), 8.0f);

    for (const auto& t : cacheTexts())
    {
        bg.setColour (t.colour);
        bg.setFont (t.font);
        bg.drawText (t.text, t.area, t.justification, t.ellipsis);
    }

    const int top = seqPanelArea.getY() + 10;
    const int bottom = seqPanelArea.getBottom() - 10;
    if (bottom > top)
    {
        bg.setColour (withAlphaByte (Palette::white, 13));
        bg.fillRect (seqControlsArea.getRight() + 3, top, 1, bottom - top);
    }
}

void BrevakinContent::captureCacheOverlay (float s)
{
    // The same steps as drawCacheOverlay, one by one; a text is drawn glyph by glyph,
    // as the renderer draws it, since neighbouring glyphs may share a pixel.
    const auto scale = juce::AffineTransform::scale (s);
    auto pixelBounds = [s] (juce::Rectangle<float> r) { return (r * s).getSmallestIntegerContainer().expanded (3); };
    overlay.begin (backgroundImage.getWidth(), backgroundImage.getHeight());

    for (const auto area : { tabPanelArea.toFloat(), seqPanelArea.toFloat() })
        for (int step = 0; step < numGlassPanelSteps; ++step)
            overlay.capture (pixelBounds (area), [&] (juce::Graphics& g) {
                g.addTransform (scale);
                drawGlassPanelStep (g, area, 8.0f, step);
            });

    for (const auto& t : cacheTexts())
    {
        juce::GlyphArrangement glyphs;
        glyphs.addCurtailedLineOfText (t.font, t.text, 0.0f, 0.0f, t.area.getWidth(), t.ellipsis);
        glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), t.area.getX(), t.area.getY(), t.area.getWidth(), t.area.getHeight(),
                              t.justification);
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            const auto& glyph = glyphs.getGlyph (i);
            if (glyph.isWhitespace())
                continue;
            overlay.capture (pixelBounds (glyph.getBounds()), [&] (juce::Graphics& g) {
                g.addTransform (scale);
                g.setColour (t.colour);
                g.setFont (t.font);
                glyph.draw (g);
            });
        }
    }

    const int top = seqPanelArea.getY() + 10;
    const int bottom = seqPanelArea.getBottom() - 10;
    if (bottom > top)
    {
        const juce::Rectangle<int> divider (seqControlsArea.getRight() + 3, top, 1, bottom - top);
        overlay.capture (pixelBounds (divider.toFloat()), [&] (juce::Graphics& g) {
            g.addTransform (scale);
            g.setColour (withAlphaByte (Palette::white, 13));
            g.fillRect (divider);
        });
    }

    overlay.end();
    overlayScale = s;
}

bool BrevakinContent::updateViewBackdrops (float s)
{
    // Captures again what changed; true when every view's steps are ready.
    bool allReady = true;
    for (auto& b : viewBackdrops)
    {
        const auto bounds = b.view->getBounds();
        const int steps = b.steps();
        const auto state = b.state (steps);
        const bool placeChanged = b.layersScale != s || b.layersBounds != bounds;
        const bool restChanged = placeChanged || b.layersSteps != steps || b.layersState != state;
        if (! restChanged)
        {
            allReady = allReady && b.ready;
            continue;
        }

        // Drawn as the window draws the view: scaled, clipped to it, from its origin;
        // each drawing on its own (they overlap).
        const auto pixels = (bounds.toFloat() * s).getSmallestIntegerContainer();
        auto captureDrawings = [&] (CapturedLayers& layers, int first, int end) {
            if (first >= end)
            {
                layers.setFromImage ({}, {}, backgroundImage.getWidth(), backgroundImage.getHeight()); // nothing to draw
                return;
            }
            layers.begin (backgroundImage.getWidth(), backgroundImage.getHeight(), pixels);
            for (int i = first; i < end; ++i)
                layers.capture (((b.area (i) + bounds.getPosition().toFloat()) * s).getSmallestIntegerContainer().expanded (2),
                                [&] (juce::Graphics& g) {
                                    g.addTransform (juce::AffineTransform::scale (s));
                                    if (g.reduceClipRegion (bounds))
                                    {
                                        g.setOrigin (bounds.getPosition());
                                        b.draw (g, i);
                                    }
                                });
            layers.end();
        };
        if (placeChanged)
            captureDrawings (b.layers[0], 0, 1);
        captureDrawings (b.layers[1], 1, b.drawings (steps));

        if (compositeReady)
        {
            composeRegionsLater.push_back (pixels);
            if (b.layersBounds != bounds)
                composeRegionsLater.push_back ((b.layersBounds.toFloat() * s).getSmallestIntegerContainer());
        }
        b.layersScale = s;
        b.layersSteps = steps;
        b.layersState = state;
        b.layersBounds = bounds;
        b.ready = b.layers[0].isValid() && b.layers[1].isValid();
        allReady = allReady && b.ready;
    }
    return allReady;
}

bool BrevakinContent::updateComposite (bool cacheRenewed)
{
    const float s = cachedScale;
    const int width = backgroundImage.getWidth(), height = backgroundImage.getHeight();
    const bool wholePixels = ! directPainting && (s == 1.0f || s == 2.0f || s == 4.0f) && paintPixelScale == s;
    composeRegionsLater.clear();
    if (! wholePixels || ! updateViewBackdrops (s))
    {
        compositeReady = false;
        composedWidgets.clear();
        return false;
    }

    collectComposableWidgets (s);
    if (cacheRenewed || ! compositeReady || composite.getWidth() != width || composite.getHeight() != height)
    {
        if (composite.getWidth() != width || composite.getHeight() != height)
            composite = juce::Image (juce::Image::RGB, width, height, false);
        std::swap (composedWidgets, widgetsThisPass);
        composeRegion ({ 0, 0, width, height });
        compositeReady = true;
        return true;
    }

    composeChangedRegions();
    return true;
}

void BrevakinContent::collectComposableWidgets (float s)
{
    // The widgets the composite holds, in drawing order: visible, drawn through a
    // cached picture at full opacity, and clear of anything drawn in between (the
    // views with a background in the composite, the logo wave, and every other
    // visible child drawn before them).
    const int width = backgroundImage.getWidth(), height = backgroundImage.getHeight();
    widgetsThisPass.clear();
    blockers.clear();
    blockers.push_back (logoWaveArea);
    for (const auto& b : viewBackdrops)
        blockers.push_back (b.view->getBounds());

    for (auto* child : getChildren())
    {
        if (! child->isVisible())
            continue;
        auto* image = dynamic_cast<ComposedImage*> (child->getCachedComponentImage());
        const auto bounds = child->getBounds();
        const bool composable = image != nullptr && ! child->isOpaque() && child->getAlpha() == 1.0f && ! child->isTransformed()
                                && getLocalBounds().contains (bounds)
                                && std::none_of (blockers.begin(), blockers.end(), [&] (auto r) { return r.intersects (bounds); });
        if (! composable)
        {
            blockers.push_back (bounds);
            continue;
        }

        const auto pixels = (bounds.toFloat() * s).toNearestInt();
        const auto& layer = image->getLayer (s, pixels.getPosition(), width, height);
        widgetsThisPass.push_back ({ child, image, &layer, pixels, image->getVersion() });
    }
}

void BrevakinContent::composeChangedRegions()
{
    // Between renewals: only where a view's steps changed or a widget came, went,
    // moved or changed.
    auto changed = [] (const ComposedWidget& w, const std::vector<ComposedWidget>& others) {
        return std::none_of (others.begin(), others.end(), [&] (const ComposedWidget& o) {
            return o.widget == w.widget && o.pixels == w.pixels && o.version == w.version;
        });
    };
    blockers.clear(); // now: the regions to compose again
    blockers.insert (blockers.end(), composeRegionsLater.begin(), composeRegionsLater.end());
    for (const auto& w : composedWidgets)
        if (changed (w, widgetsThisPass))
            blockers.push_back (w.pixels);
    for (const auto& w : widgetsThisPass)
        if (changed (w, composedWidgets))
            blockers.push_back (w.pixels);

    std::swap (composedWidgets, widgetsThisPass);
    for (const auto& r : blockers)
        composeRegion (r);
}

void BrevakinContent::composeRegion (juce::Rectangle<int> area)
{
    area = area.getIntersection (composite.getBounds());
    if (area.isEmpty())
        return;

    const juce::Image::BitmapData from (backgroundImage, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (composite, juce::Image::BitmapData::readWrite);
    const auto rowBytes = (size_t) area.getWidth() * (size_t) to.pixelStride;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        auto* row = to.getLinePointer (y) + area.getX() * to.pixelStride;
        std::memcpy (row, from.getLinePointer (y) + area.getX() * from.pixelStride, rowBytes);
        for (const auto& b : viewBackdrops)
            if (b.view->isVisible())
                for (const auto& layers : b.layers)
                    layers.applyToRow (row, y, area.getX(), area.getWidth());
        for (const auto& w : composedWidgets)
            if (y >= w.pixels.getY() && y < w.pixels.getBottom() && w.pixels.getX() < area.getRight() && area.getX() < w.pixels.getRight())
                w.layer->applyToRow (row, y, area.getX(), area.getWidth());
    }
}

//==============================================================================
// Sequencer-section tools: each edits the working pattern and publishes it; the
// grid shows the result at its next repaint.

void BrevakinContent::showEuclidMenu()
{
    const int length = (int) rawValue (pSeqLength);
    showMenuInWindowLook (buildEuclidMenu (length), juce::PopupMenu::Options().withTargetComponent (&euclidButton),
                          [safe = juce::Component::SafePointer<BrevakinContent> (this), length] (int id) {
                              if (safe != nullptr)
                                  safe->applyEuclidChoice (id, length);
                          });
}

void BrevakinContent::applyEuclidChoice (int id, int length)
{
    if (id <= 0)
        return;
    // Only the on/off flags change; notes and the other step fields stay.
    processor.patternStore.editAndPublish ([&] (Pattern& p) {
        fillEuclidGates (p.steps.data(), length, euclidHitsOf (id), euclidRotationOf (id));
    });
}

void BrevakinContent::applyRandomNotes()
{
    const int length = (int) rawValue (pSeqLength);
    const int scale = (int) rawValue (pScale);
    const auto seed = (uint32_t) editorRandom().nextInt();
    // Only notes and octaves change; the rhythm stays.
    processor.patternStore.editAndPublish ([&] (Pattern& p) { randomiseNotes (p.steps.data(), length, scale, seed); });
}

void BrevakinContent::shiftPattern (int direction)
{
    const int length = (int) rawValue (pSeqLength);
    processor.patternStore.editAndPublish ([&] (Pattern& p) { shiftSteps (p, length, direction); });
}

//==============================================================================
void BrevakinContent::showAbout()
{
    if (aboutPanel != nullptr)
        return;

    aboutPanel = std::make_unique<AboutPanel> ("Brevakin", versionNumber, true,
                                               [safe = juce::Component::SafePointer<BrevakinContent> (this)] {
                                                   if (safe != nullptr)
                                                       safe->onAboutClosed();
                                               });
    aboutPanel->setVisible (true);
    addChildComponent (aboutPanel.get());
    aboutPanel->setBounds (getLocalBounds());
}

void BrevakinContent::onAboutClosed()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<BrevakinContent> (this)] {
        if (safe != nullptr)
            safe->deleteAboutPanel();
    });
}

void BrevakinContent::deleteAboutPanel()
{
    aboutPanel.reset();
}
