#include "editor/BrevakinContent.h"

#include "editor/Drawing.h"
#include "editor/SeqTools.h"
#include "engine/plugin/PluginProcessor.h"
#include "presets/PatternGenerators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int defaultStyle = 4;
constexpr int holdTicksAfterHover = 90;

struct RowItem
{
    int width;
    const char* caption;
    ParamIndex parameter;
};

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

    auto addView = [this] (juce::Component& view, int page, juce::Rectangle<int> bounds) {
        addChildComponent (view);
        view.setBounds (bounds);
        controls.push_back ({ &view, page, -1 });
    };

    // OSC
    addControl (0, pOscAShape, "Shape A", gridCell (0, 0, 1), defaultStyle);
    addControl (0, pOscACoarse, "Coarse", gridCell (1, 0, 1), defaultStyle);
    addControl (0, pOscAFine, "Fine A", gridCell (2, 0, 1), defaultStyle);
    addControl (0, pOscBShape, "Shape B", gridCell (3, 0, 1), defaultStyle);
    addControl (0, pOscBRatio, "Ratio", gridCell (4, 0, 1).withHeight (38), defaultStyle);
    addControl (0, pOscBFree, "Free", { 669, 124, 60, 24 }, PillToggle::waveIcon);
    addControl (0, pOscBFreeRatio, "Free Ratio", gridCell (5, 0, 1), defaultStyle);
    addControl (0, pOscBFine, "Fine B", gridCell (6, 0, 1), defaultStyle);
    addControl (0, pOscMix, "A / B", gridCell (0, 1, 1), defaultStyle);
    addControl (0, pFmIndex, "Index", gridCell (1, 1, 1), defaultStyle);
    addControl (0, pFmFeedback, "Feedback", gridCell (2, 1, 1), defaultStyle);
    addControl (0, pFmMode, "FM Mode", gridCell (3, 1, 1).withHeight (38), defaultStyle);
    addControl (0, pGlide, "Glide", gridCell (4, 1, 1), defaultStyle);
    addControl (0, pLegato, "Legato", gridCell (5, 1, 1).withTrimmedTop (28).withHeight (24).expanded (6, 0), PillToggle::waveIcon);
    addControl (0, pVelSens, "Velocity", gridCell (6, 1, 1), defaultStyle);

    // FILTER
    addControl (1, pFilterType, "Filter", gridCell (0, 0, 1).withHeight (38), defaultStyle);
    addControl (1, pFilterSlope, "Slope", gridCell (0, 0, 1).withTrimmedTop (42).withHeight (38), defaultStyle);
    addControl (1, pCutoff, "Cutoff", gridCell (1, 0, 1), defaultStyle);
    addControl (1, pResonance, "Reso", gridCell (2, 0, 1), defaultStyle);
    addControl (1, pFilterEnv, "Env", gridCell (3, 0, 1), defaultStyle);
    addControl (1, pFilterDrive, "Drive", gridCell (4, 0, 1), defaultStyle);
    addControl (1, pKeyTrack, "Key Trk", gridCell (5, 0, 1), defaultStyle);
    addControl (1, pAmpAttack, "Attack", gridCell (0, 1, 1), defaultStyle);
    addControl (1, pAmpDecay, "Decay", gridCell (1, 1, 1), defaultStyle);
    addControl (1, pAmpSustain, "Sustain", gridCell (2, 1, 1), defaultStyle);
    addControl (1, pAmpRelease, "Release", gridCell (3, 1, 1), defaultStyle);
    addView (ampCurve, 1, { 670, 174, 190, 70 });

    // MOD: the modulation envelope, the LFO selector, then both LFOs in the same places.
    addControl (2, pModAttack, "Mod Att", gridCell (0, 0, 1), defaultStyle);
    addControl (2, pModDecay, "Mod Dec", gridCell (1, 0, 1), defaultStyle);
    addControl (2, pModCurve, "Curve", gridCell (2, 0, 1), defaultStyle);
    addControl (2, pModToIndex, "> Index", gridCell (3, 0, 1), defaultStyle);
    addControl (2, pModToCutoff, "> Cutoff", gridCell (4, 0, 1), defaultStyle);
    addControl (2, pModToPitch, "> Pitch", gridCell (5, 0, 1), defaultStyle);
    addView (modEnvCurve, 2, { 800, 88, 62, 66 });
    addView (lfoSelector, 2, { 406, 182, 58, 54 });
    lfoSelector.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    lfoSelector.onChange = [this] (int) { updateLfoVisibility(); };

    for (int n = 1; n <= 2; ++n)
    {
        auto markLastControlLfo = [this, n] { controls.back().lfoIndex = n - 1; };
        auto add = [&] (LfoParamField field, const char* caption, juce::Rectangle<int> bounds, int style) {
            auto* c = addControl (2, lfoParamIndex (n - 1, field), caption, bounds, style);
            markLastControlLfo();
            return c;
        };

        add (lfoShape, "Shape", { 468, 168, 66, 38 }, defaultStyle);
        add (lfoSync, "Sync", { 535, 176, 64, 24 }, PillToggle::clockIcon);
        add (lfoRetrig, "Retrig", { 528, 208, 78, 24 }, PillToggle::circularArrowIcon);
        rateControls[(size_t) n - 1] = add (lfoRate, "Rate", { 600, 168, 66, 82 }, defaultStyle);
        syncRateControls[(size_t) n - 1] = add (lfoSyncRate, "Rate", { 600, 168, 66, 38 }, defaultStyle);
        add (lfoDest, "Dest", { 666, 168, 66, 38 }, defaultStyle);
        add (lfoDepth, "Depth", { 732, 168, 66, 82 }, defaultStyle);
    }
    addView (lfoCurve, 2, { 800, 176, 62, 66 });

    // FX
    addControl (3, pDelayTime, "Delay", gridCell (0, 0, 1).withHeight (38), defaultStyle);
    addControl (3, pDelayFeedback, "Feedback", gridCell (1, 0, 1), defaultStyle);
    addControl (3, pDelayTone, "Tone", gridCell (2, 0, 1), defaultStyle);
    addControl (3, pDelayMix, "Dly Mix", gridCell (3, 0, 1), defaultStyle);
    addControl (3, pReverbSize, "Size", gridCell (4, 0, 1), defaultStyle);
    addControl (3, pReverbDamp, "Damp", gridCell (5, 0, 1), defaultStyle);
    addControl (3, pReverbMix, "Rev Mix", gridCell (6, 0, 1), defaultStyle);
    addControl (3, pFxDrive, "Drive", gridCell (0, 1, 1), defaultStyle);
    addControl (3, pOversampling, "Quality", gridCell (1, 1, 1).withHeight (38), defaultStyle);
    addControl (3, pOutGain, "Volume", gridCell (2, 1, 1), defaultStyle);

    // The sequencer section, on every page.
    int rowX = 16;
    auto addControlRow = [&] (int y, int height, std::initializer_list<RowItem> items) {
        rowX = 16;
        for (const auto& item : items)
        {
            addControl (-1, item.parameter, item.caption, { rowX, y, item.width, height }, defaultStyle);
            rowX += item.width + 2;
        }
    };
    addControlRow (274, 38, { { 60, "Mode", pSeqMode }, { 60, "Rate", pSeqRate }, { 98, "Scale", pScale }, { 56, "Root", pRootNote } });
    addControlRow (318, 70, { { 44, "Oct", pSeqOctave }, { 44, "Steps", pSeqLength }, { 44, "Swing", pSwing },
                              { 44, "Accent", pAccent }, { 44, "Mutate", pMutateAmount } });
    addControl (-1, pMutateBars, "Every", { rowX, 318, 58, 38 }, defaultStyle);
    addControlRow (392, 66, { { 66, "Mod Lane", pModLaneDest }, { 46, "Lane Stp", pModLaneLength }, { 46, "Lane Amt", pModLaneDepth } });

    for (auto* b : { &euclidButton, &randomNotesButton, &shiftLeftButton, &shiftRightButton })
    {
        b->setCachedComponentImage (new ComposedImage (*b));
        addAndMakeVisible (b);
    }
    for (auto* c : std::initializer_list<juce::Component*> { &presetBar, &tabBar, &lfoSelector, &ampCurve, &modEnvCurve, &lfoCurve })
        c->setCachedComponentImage (new ComposedImage (*c));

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

    for (int i = 0; i < 2; ++i)
    {
        tickParams.lfoSync[i] = apvts.getRawParameterValue (makeLfoSyncId (i));
        tickParams.lfoShape[i] = apvts.getRawParameterValue (makeLfoShapeId (i));
    }
    tickParams.amp = { apvts.getRawParameterValue ("ampAttack"), apvts.getRawParameterValue ("ampDecay"),
                       apvts.getRawParameterValue ("ampSustain"), apvts.getRawParameterValue ("ampRelease") };
    tickParams.mod = { apvts.getRawParameterValue ("modAttack"), apvts.getRawParameterValue ("modDecay"),
                       apvts.getRawParameterValue ("modCurve") };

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

    setSize (canvasWidth, canvasHeight);
    setPage (0);
}

BrevakinContent::~BrevakinContent()
{
    setLookAndFeel (nullptr);
}

juce::Rectangle<int> BrevakinContent::gridCell (int col, int row, int span)
{
    return { 402 + 66 * col, 80 + 88 * row, 66 * span, 82 };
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
        const bool sync = rawValue (i == 0 ? "lfo1Sync" : "lfo2Sync") > 0.5f;
        const bool selected = i == s;
        rateControls[(size_t) i]->setVisible (selected && ! sync);
        syncRateControls[(size_t) i]->setVisible (selected && sync);
    }
}

float BrevakinContent::rawValue (const char* id) const
{
    return readRaw (apvts.getRawParameterValue (id));
}

float BrevakinContent::hashParams (std::initializer_list<const char*> ids) const
{
    return weightedSum (ids, [this] (const char* id) { return rawValue (id); });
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

//==============================================================================
void BrevakinContent::paint (juce::Graphics& g)
{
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

    // The cache is opaque: RGB images blit faster than ARGB ones and show the same pixels.
    auto ensureImage = [] (juce::Image& image, int width, int height) {
        if (image.isValid() && image.getWidth() == width && image.getHeight() == height)
            return false;
        image = juce::Image (juce::Image::RGB, width, height, false);
        return true;
    };
    ensureImage (backgroundImage, W, H);
    ensureImage (backgroundHalfImage, w, h);
    if (ensureImage (backgroundBaseImage, w, h) || s != cachedScale)
    {
        juce::Graphics base (backgroundBaseImage);
        base.addTransform (juce::AffineTransform::scale (s * 0.5f));
        drawAnimatedBackgroundBase (base, getLocalBounds().toFloat());
    }

    {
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

    auto toPixels = [s] (juce::Rectangle<int> r) { return (r.toFloat() * s).toNearestInt(); };

    // The widgets the composite holds, in drawing order: visible, drawn through a
    // cached picture at full opacity, and clear of anything drawn in between (the
    // views with a background in the composite, the logo wave, and every other
    // visible child drawn before them).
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

        const auto pixels = toPixels (bounds);
        const auto& layer = image->getLayer (s, pixels.getPosition(), width, height);
        widgetsThisPass.push_back ({ child, image, &layer, pixels, image->getVersion() });
    }

    if (cacheRenewed || ! compositeReady || composite.getWidth() != width || composite.getHeight() != height)
    {
        if (composite.getWidth() != width || composite.getHeight() != height)
            composite = juce::Image (juce::Image::RGB, width, height, false);
        std::swap (composedWidgets, widgetsThisPass);
        composeRegion ({ 0, 0, width, height });
        compositeReady = true;
        return true;
    }

    // Between renewals: only where a widget came, went, moved or changed.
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
    return true;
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
    const int length = (int) rawValue ("seqLength");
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
    const int length = (int) rawValue ("seqLength");
    const int scale = (int) rawValue ("scale");
    const auto seed = (uint32_t) editorRandom().nextInt();
    // Only notes and octaves change; the rhythm stays.
    processor.patternStore.editAndPublish ([&] (Pattern& p) { randomiseNotes (p.steps.data(), length, scale, seed); });
}

void BrevakinContent::shiftPattern (int direction)
{
    const int length = (int) rawValue ("seqLength");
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
