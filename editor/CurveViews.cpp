/*
 * Draws two small editor views from values shared with the audio side. LiquidMeter reads an atomic
 * peak on each paint, turns it into a 0..1 fill through targetLevel, eases its stored level toward
 * that fill and pours liquid waves into a capsule-shaped clip. CurveView samples valueAt at 91
 * points into a stroked line and a gradient-filled area. valueAt reads raw parameter atomics that
 * the constructor looks up once, so every paint shows the parameters as they are now. Neither view
 * takes mouse clicks.
 */
#include "editor/CurveViews.h"

#include "editor/Drawing.h"
#include "editor/PaintLedger.h"
#include "editor/WidgetSteps.h"
#include "engine/core/modulation/Lfo.h"
#include "engine/plugin/Parameters.h"

#include <cmath>

//==============================================================================
LiquidMeter::LiquidMeter (const std::atomic<float>& peakSource) : peak (peakSource)
{
    setInterceptsMouseClicks (false, false);
}

float LiquidMeter::targetLevel (float peakValue)
{
    // Non-positive peaks and anything under -60 dB sit at the floor. The 66 dB span from -60 to +6
    // maps linearly onto 0..1. A peak of 1 (0 dBFS) gives 60/66 ≈ 0.91; a peak of 2 (≈ +6.02 dB)
    // gives just over 1, which is clamped to 1.
    const float dB = peakValue > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (peakValue)) : -60.0f;
    return juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 66.0f);
}

void LiquidMeter::paint (juce::Graphics& g)
{
    const ScopedPaintTime timing ("meter");
    const auto capsule = getLocalBounds().toFloat().reduced (0.5f);
    const float corner = capsule.getWidth() * 0.5f;

    const float p = peak.load (std::memory_order_relaxed);
    const bool hot = p > 1.0f; // above 0 dBFS
    const float target = targetLevel (p);
    // A one-pole step taken once per paint, so its speed follows the repaint rate. It covers 60%
    // of the gap when rising and 15% when falling. From 0 toward 1, the level goes 0.6, then 0.84.
    level += (target - level) * (target > level ? 0.6f : 0.15f);

    g.setColour (juce::Colour (0xff03090d));
    g.fillRoundedRectangle (capsule, corner);

    {
        juce::Graphics::ScopedSaveState save (g);
        const auto inner = capsule.reduced (1.5f);
        // Slot 4 holds the clip, while drawLiquidWaves builds its waves in slot 0, so the two do
        // not overwrite each other.
        auto& clip = getScratchPaths()[4];
        clip.clear();
        clip.addRoundedRectangle (inner, corner - 1.5f);
        g.reduceClipRegion (clip);
        drawLiquidWaves (g, inner, level, getAnimTimeSeconds(), 0.5f,
                         withAlphaByte (hot ? Palette::hot : Palette::accent, 230),
                         withAlphaByte (Palette::accentDark, 102), 1.0f);
    }

    g.setColour (withAlphaByte (Palette::white, 26));
    g.drawRoundedRectangle (capsule, corner, 1.0f);
}

//==============================================================================
CurveView::CurveView (int curveMode, juce::AudioProcessorValueTreeState& state) : mode (curveMode), apvts (state)
{
    setInterceptsMouseClicks (false, false);
    linePath.preallocateSpace (300);
    fillPath.preallocateSpace (310);

    // valueAt reads these through readRaw, which yields 0 for any pointer left null.
    ampAttack = rawParameterAt (apvts, pAmpAttack);
    ampDecay = rawParameterAt (apvts, pAmpDecay);
    ampSustain = rawParameterAt (apvts, pAmpSustain);
    ampRelease = rawParameterAt (apvts, pAmpRelease);
    modAttack = rawParameterAt (apvts, pModAttack);
    modDecay = rawParameterAt (apvts, pModDecay);
    modCurve = rawParameterAt (apvts, pModCurve);
    for (int i = 0; i < 2; ++i)
        lfoShape[i] = rawParameterAt (apvts, lfoParamIndex (i, LfoParamField::lfoShape));
}

CurveView::~CurveView() = default;

void CurveView::setLfoIndex (int index)
{
    changeAndRepaint (*this, lfoIndex, index);
}

float CurveView::valueAt (float x) const
{
    // Envelope segments on a logarithmic time axis: each is ln(1 + ms) wide.
    auto L = [] (float ms) { return std::log (1.0f + juce::jmax (0.0f, ms)); };

    // The amplitude envelope takes four segments across x: attack, decay, a fixed hold 2 log-units
    // wide at sustain, and release. With each time near e-1 ms (width 1), the total is 5. x = 0.1
    // gives u = 0.5, rising at 0.5. x = 0.5 gives v = 1.5 and v - d = 0.5, which falls in the hold
    // and returns S.
    if (mode == 0)
    {
        const float a = L (readRaw (ampAttack)), d = L (readRaw (ampDecay)), r = L (readRaw (ampRelease));
        const float S = readRaw (ampSustain);
        const float u = (a + d + 2.0f + r) * x;
        if (u < a)
            return u / juce::jmax (a, 0.001f);
        const float v = u - a;
        if (v < d)
            return S + (1.0f - S) * std::pow (1.0f - v / d, 2.5f);
        if (v - d < 2.0f)
            return S;
        // Falls from S to 0 over the release width, clamped at 0 once past its end.
        return S * std::pow (juce::jmax (0.0f, 1.0f - (v - d - 2.0f) / juce::jmax (r, 0.001f)), 2.5f);
    }

    if (mode == 1)
    {
        const float a = L (readRaw (modAttack)), d = L (readRaw (modDecay));
        const float u = (a + d) * x;
        if (u < a)
            return u / juce::jmax (a, 0.001f);
        // Curve 0 gives exponent 1, a straight fall; curve 1 gives 0.125, and curve -1 gives 8.
        // This envelope has no sustain and reaches 0 at x = 1.
        const float exponent = std::exp2 (-3.0f * readRaw (modCurve));
        return std::pow (juce::jmax (0.0f, 1.0f - (u - a) / juce::jmax (d, 0.001f)), exponent);
    }

    // The LFO shows two cycles across the width. y runs over 0..2; its fractional part is the
    // phase and its whole part the cycle number, which is 2 only at x = 1, where the phase is 0.
    const int index = juce::jlimit (0, 1, lfoIndex);
    const int shape = (int) readRaw (lfoShape[index]);
    const float y = 2.0f * x;
    const float cycle = std::trunc (y);
    // A shape value v is drawn at 0.5 + 0.5·v; paint clamps the result to 0..1.
    return 0.5f + 0.5f * lfoShapeValue (shape, std::fmod (y, 1.0f), (uint32_t) cycle, lfoSalt (index));
}

void CurveView::paint (juce::Graphics& g)
{
    const ScopedPaintTime timing ("curve views");
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    g.setColour (withAlphaByte (Palette::white, 8));
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (2.0f), 6.0f);

    // The plot leaves 5 px on each side, 18 px at the top for the title and 6 px below. For a
    // height of 60, ch = 36 and the baseline y0 = 54.
    const float cw = juce::jmax (0.0f, W - 10.0f);
    const float ch = juce::jmax (0.0f, H - 24.0f);
    const float y0 = ch + 18.0f;

    linePath.clear();
    fillPath.clear();
    // The fill starts and ends on the baseline, so closing it encloses the area under the curve.
    fillPath.startNewSubPath (5.0f, y0);
    for (int i = 0; i <= 90; ++i)
    {
        const float x = (float) i / 90.0f;
        const juce::Point<float> point (5.0f + cw * x, y0 - juce::jlimit (0.0f, 1.0f, valueAt (x)) * ch);
        if (i == 0)
            linePath.startNewSubPath (point);
        else
            linePath.lineTo (point);
        fillPath.lineTo (point);
    }
    fillPath.lineTo (5.0f + cw, y0);
    fillPath.closeSubPath();

    const auto k = mode == 2 ? Palette::hot : Palette::accent;
    g.setGradientFill (
        juce::ColourGradient (withAlphaByte (k, 71), 0.0f, 18.0f, withAlphaByte (k, 0), 0.0f, y0, false));
    g.fillPath (fillPath);
    g.setColour (k);
    g.strokePath (linePath, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    static const juce::String titles[] = { "AMP", "MOD ENV", "LFO 1", "LFO 2" };
    // lfoIndex is clamped just as in valueAt, so the title always names the LFO being drawn.
    const auto& title = mode == 0 ? titles[0] : mode == 1 ? titles[1] : titles[2 + juce::jlimit (0, 1, lfoIndex)];
    g.setColour (Palette::textMuted);
    g.setFont (getCachedFont (8.0f, juce::Font::bold, 0.2f));
    g.drawText (title, getLocalBounds().toFloat().reduced (7.0f, 4.0f), juce::Justification::topLeft, true);
}
