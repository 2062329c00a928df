/*
 * Draws the plug-in's output as a live scope over a sketch of the theoretical FM waveform, with
 * ripples and a falling drop for each new note, and turns drags into FM index and B ratio edits.
 * The audio side publishes note counts, readouts and sample rings through atomics that are read
 * here with relaxed ordering. tick() advances the note trails and the smoothed level.
 * repaintMovingParts() then asks for rectangles around what moves. paint() draws a cached still
 * picture plus the moving parts, and records where they landed so the next repaintMovingParts()
 * also clears them. catchUp() resynchronises after a rest.
 */
#include "editor/FmScreen.h"

#include "editor/Drawing.h"
#include "editor/PaintLedger.h"
#include "engine/plugin/Parameters.h"
#include "engine/plugin/PluginProcessor.h"
#include "engine/core/voice/VoiceBlocks.h"

#include <cmath>
#include <utility>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float trailLifetime = 2.4f;
// Masking by size minus one addresses the ring correctly only while both ring sizes are powers of
// two.
constexpr uint32_t scopeMask = BrevakinAudioProcessor::scopeSize - 1;
constexpr uint32_t minMaxMask = BrevakinAudioProcessor::minMaxSize - 1;


// Ring reads: the writer's positions are unsigned running counts, so every index is
// taken in unsigned arithmetic (wrapping below zero) and masked to the ring.
float scopeAt (const BrevakinAudioProcessor& p, uint32_t index) noexcept
{
    // Each element is loaded on its own, so a trace may mix samples from before and after a write;
    // for a display that is harmless.
    return p.scopeRing[index & scopeMask].load (std::memory_order_relaxed);
}
} // namespace

FmScreen::FmScreen (BrevakinAudioProcessor& p)
    : processor (p),
      lastNoteCount (p.noteCounter.load (std::memory_order_relaxed))
{
    setTooltip ("Signal reel qui sort du plugin (ONDE : 2 cycles de la note jouee, MESURE : la derniere mesure). "
                "En fond : la forme theorique. Glisser : vertical = Index FM, horizontal = Ratio. "
                "Double-clic : Index par defaut.");
    setMouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor);

    // Room for the points rebuilt on every frame: 121 for the theory, 181 for the line, and the
    // line plus its closing corners for the fill.
    theoryPath.preallocateSpace (900);
    fillPath.preallocateSpace (1560);
    linePath.preallocateSpace (900);

    auto& apvts = p.apvts;
    // Both ratio parameters are kept; ratioParameter() picks between them on each call. The null
    // checks below cover a lookup that finds nothing.
    fmIndexParam = parameterAt (apvts, pFmIndex);
    ratioParam = parameterAt (apvts, pOscBRatio);
    freeRatioParam = parameterAt (apvts, pOscBFreeRatio);
    // Raw atomic values, read through readRaw for drawing and for the theory key.
    oscAShape = rawParameterAt (apvts, pOscAShape);
    oscBShape = rawParameterAt (apvts, pOscBShape);
    oscMix = rawParameterAt (apvts, pOscMix);
    fmFeedback = rawParameterAt (apvts, pFmFeedback);
    fmMode = rawParameterAt (apvts, pFmMode);
    oscBFree = rawParameterAt (apvts, pOscBFree);
}

FmScreen::~FmScreen() = default;

//==============================================================================
juce::Rectangle<float> FmScreen::modeButtonBounds (int modeIndex) const
{
    const float w = (float) getWidth();
    // The buttons hang from the right edge with a 4 px gap. For a width of 300, ONDE spans
    // 186..230 and MESURE spans 234..288.
    return modeIndex == 0 ? juce::Rectangle<float> (w - 114.0f, 7.0f, 44.0f, 17.0f)
                          : juce::Rectangle<float> (w - 66.0f, 7.0f, 54.0f, 17.0f);
}

float FmScreen::waveShape (float phase, float shape)
{
    // The engine's own oscillator, as the voice plays it.
    return oscillatorWave (makeOscShape (juce::jlimit (0.0f, 1.0f, shape)), sineSegments(), phase);
}

int FmScreen::waveWindowLength (double sampleRate, float carrierHz)
{
    // The carrier is clamped to 20..8000 Hz. At 48 kHz and 440 Hz, a cycle is 109.09 samples, so
    // the window is 218. At 8000 Hz it would be 12, raised to 48. At 20 Hz and 192 kHz it would be
    // 19200, capped at 4096.
    const double samplesPerCycle = sampleRate / (double) juce::jlimit (20.0f, 8000.0f, carrierHz);
    return juce::jlimit (48, 4096, (int) std::lround (2.0 * samplesPerCycle));
}

int FmScreen::barEnvelopePoints (double bpm, double sampleRate)
{
    // 240 / bpm is the length of four beats in seconds, and each point spans 64 samples. At 120
    // bpm and 48 kHz: 2 s × 48000 / 64 = 1500 points. Tempos below 20 bpm count as 20.
    const double points = 240.0 / juce::jmax (bpm, 20.0) * sampleRate / 64.0;
    return juce::jlimit (32, 4095, (int) std::lround (points));
}

juce::RangedAudioParameter* FmScreen::ratioParameter() const
{
    return readRaw (oscBFree) > 0.5f ? freeRatioParam : ratioParam;
}

//==============================================================================
bool FmScreen::tick()
{
    // Only one trail is started per tick, even when several notes arrived since the last one,
    // because the count is compared and not differenced.
    const float t = getAnimTimeSeconds();
    const int count = processor.noteCounter.load (std::memory_order_relaxed);
    if (count != lastNoteCount)
    {
        lastNoteCount = count;
        const float note = (float) processor.lastNote.load (std::memory_order_relaxed);
        const float index = processor.fmIndexReadout.load (std::memory_order_relaxed);
        auto& trail = trails[(size_t) trailWriteIndex];
        trail.time = t;
        // Notes 24..96 map across 0.12..0.88 of the width, clamped outside that range. Note 60
        // gives 0.12 + 0.76 × 0.5 = 0.5, the middle.
        trail.position = 0.12f + 0.76f * juce::jlimit (0.0f, 1.0f, (note - 24.0f) / 72.0f);
        trail.strength = 0.35f + 0.65f * processor.lastVelocity.load (std::memory_order_relaxed);
        // The ring count follows the FM index: index 3 gives round(2.7) + 1 = 4 rings, kept within
        // 1..8.
        trail.rippleCount = juce::jlimit (1, 8, juce::roundToInt (0.9f * index) + 1);
        trail.accent = processor.lastAccent.load (std::memory_order_relaxed);
        // With 12 slots, the thirteenth note overwrites the oldest trail.
        trailWriteIndex = (trailWriteIndex + 1) % numTrails;
    }

    const float env = processor.ampEnvReadout.load (std::memory_order_relaxed);
    // Rises quickly (60% of the gap per tick) and falls slowly (12%), so the level jumps on an
    // attack and decays gently.
    smoothedLevel += (env - smoothedLevel) * (env > smoothedLevel ? 0.6f : 0.12f);

    // Default trails carry time -100, so they are never counted as alive.
    for (const auto& trail : trails)
        if (t - trail.time < trailLifetime)
            return true;
    return smoothedLevel > 0.01f;
}

void FmScreen::catchUp()
{
    lastNoteCount = processor.noteCounter.load (std::memory_order_relaxed);
    smoothedLevel = processor.ampEnvReadout.load (std::memory_order_relaxed);
    // Only traceWaveform consumes this flag; MESURE sets its gain outright anyway.
    settleGain = true;
}

//==============================================================================
void FmScreen::mouseDown (const juce::MouseEvent& e)
{
    for (int m = 0; m < 2; ++m)
    {
        // A click within 2 px of a mode button switches modes and starts no drag. The gain is
        // reset to 1 so the new trace starts from a neutral scale.
        if (modeButtonBounds (m).expanded (2.0f).contains (e.position))
        {
            mode = m;
            autoGain = 1.0f;
            repaint();
            return;
        }
    }

    dragging = true;
    dragStartIndex = fmIndexParam != nullptr ? fmIndexParam->getValue() : 0.0f;
    auto* ratio = ratioParameter();
    dragStartRatio = ratio != nullptr ? ratio->getValue() : 0.0f;
    // Gestures are begun on all three parameters, not just the one being dragged, and mouseUp ends
    // the same three, so begin and end always pair.
    for (auto* parameter : { fmIndexParam, ratioParam, freeRatioParam })
        if (parameter != nullptr)
            parameter->beginChangeGesture();
}

void FmScreen::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // Distances are taken from the press point and applied to the values captured then, so
    // rounding does not pile up during a drag.
    const float dx = (float) e.getDistanceFromDragStartX();
    const float dy = (float) e.getDistanceFromDragStartY();
    if (fmIndexParam != nullptr)
        fmIndexParam->setValueNotifyingHost (
            juce::jlimit (0.0f, 1.0f, dragStartIndex - dy / (0.9f * (float) getHeight())));
    if (auto* ratio = ratioParameter())
        ratio->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, dragStartRatio + dx / (0.9f * (float) getWidth())));
}

void FmScreen::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;

    dragging = false;
    for (auto* parameter : { fmIndexParam, ratioParam, freeRatioParam })
        if (parameter != nullptr)
            parameter->endChangeGesture();
}

void FmScreen::mouseDoubleClick (const juce::MouseEvent&)
{
    // The click's own drag gesture has ended by now: the reset is a gesture of its own.
    if (fmIndexParam == nullptr)
        return;
    fmIndexParam->beginChangeGesture();
    // The default is a normalised value, as setValueNotifyingHost expects.
    fmIndexParam->setValueNotifyingHost (fmIndexParam->getDefaultValue());
    fmIndexParam->endChangeGesture();
}

//==============================================================================
void FmScreen::paintBackground (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xd0061a22), 0.0f, 0.0f, juce::Colour (0xf0010608), 0.0f,
                                             area.getBottom(), false));
    // The 10 px corner radius matches the frame drawn by paintFrame.
    g.fillRoundedRectangle (area, 10.0f);
}

FmScreen::Geometry FmScreen::geometry() const
{
    Geometry d;
    d.W = (float) getWidth();
    d.H = (float) getHeight();
    // The trace runs from x = 14 to x = 14 + P, with a 14 px margin on each side. For 300 × 200, P
    // = 272, Q = 154, M ≈ 102.2 and A ≈ 55.4.
    d.P = juce::jmax (0.0f, d.W - 28.0f);
    // Q is the height less 46 px, never negative.
    d.Q = juce::jmax (0.0f, juce::jmax (0.0f, d.H - 32.0f) - 14.0f);
    d.M = 16.0f + 0.56f * d.Q;
    d.A = 0.36f * d.Q;
    return d;
}

void FmScreen::paint (juce::Graphics& g)
{
    const ScopedPaintTime timing ("scope");
    const auto d = geometry();
    const float fmIndex = processor.fmIndexReadout.load (std::memory_order_relaxed);
    const float ratio = processor.ratioReadout.load (std::memory_order_relaxed);
    const bool fmModeOn = readRaw (fmMode) > 0.5f;

    // Under the moving parts, one still picture: the tint, the "LIVE" label, the
    // mode buttons and the frame, and the theoretical waveform (or the beat
    // lines). While what the waveform is drawn from changes from paint to paint
    // (an index moved by an envelope) it is drawn directly over the picture
    // without it; a single change (a knob turned) draws the picture anew. The
    // still parts lie under the ripples and drops rather than over them where
    // they cross: faint, and of the ripples' own colour but for accents, they
    // look the same either way.
    const auto key = theoryKey (fmIndex, ratio, fmModeOn);
    // std::exchange stores this paint's key and returns the previous one, so changed compares
    // against the last paint.
    const bool changed = ! (key == std::exchange (theoryPaintedKey, key));
    // The theory falls out of the cached picture only on the second paint in a row that changed. A
    // knob turned once redraws the picture with the new waveform. An index moved by an envelope is
    // painted live over the theory-free picture until it settles.
    const bool theoryHolds = ! (changed && theoryChanging);
    theoryChanging = changed;
    if (mode != stillMode)
    {
        // A mode change invalidates both pictures, since the buttons and the theory or beat lines
        // differ.
        stillWithTheory = {};
        stillWithoutTheory = {};
        stillMode = mode;
    }
    if (theoryHolds && ! (key == stillTheoryKey))
    {
        stillWithTheory = {};
        stillTheoryKey = key;
    }
    drawStillLayer (g, theoryHolds ? stillWithTheory : stillWithoutTheory, getLocalBounds(),
                    [&] (juce::Graphics& layer)
                    {
        paintBackground (layer);
        if (theoryHolds)
            paintTheory (layer, d, fmIndex, ratio, fmModeOn);
        paintLiveLabel (layer);
        paintModeButtons (layer);
        paintFrame (layer, d);
    });
    paintRipples (g, d);
    // The live theory is drawn only when this repaint's clip reaches it.
    if (! theoryHolds && g.clipRegionIntersects (theoryBox (d)))
        paintTheory (g, d, fmIndex, ratio, fmModeOn);

    // The trace, and the level it shows in the live indicator, only where either
    // is painted.
    fillPath.clear();
    linePath.clear();
    // The peak also feeds the level text, so the trace is computed when either the trace or the
    // live indicator is being painted. Otherwise the paths stay empty and the peak counts as 0.
    const bool traceShown = g.clipRegionIntersects (traceZone (d)) || g.clipRegionIntersects (liveIndicatorBox());
    const float peak = ! traceShown ? 0.0f : (mode == 0 ? traceWaveform (d) : traceBar (d));
    const bool silent = peak < 0.0001f;
    if (traceShown)
        paintTrace (g, d, silent);
    // Always refreshed, so readoutChanged reflects the latest values until it is reset at the end
    // of paint.
    updateReadoutText (fmIndex, ratio, fmModeOn);
    if (g.clipRegionIntersects (readoutBox (d)))
        paintReadout (g, d);
    if (traceShown)
    {
        updateLevelText (peak, silent);
        paintLiveIndicator (g, silent);
    }

    // What moved in this paint, for the next repaint to clear.
    const float t = getAnimTimeSeconds();
    // Positions are recorded at this paint's time, so repaintMovingParts can clear where things
    // were as well as where they will be.
    paintedMoving = traceZone (d);
    for (size_t k = 0; k < trails.size(); ++k)
    {
        paintedMoving = paintedMoving.getUnion (rippleBox (trails[k], d, t, t));
        paintedDrops[k] = dropBox (trails[k], d, t, t);
    }
    // repaintMovingParts has already asked for the readout if it changed; this paint covered that
    // request.
    readoutChanged = false;
}

FmScreen::TheoryKey FmScreen::theoryKey (float fmIndex, float ratio, bool fmModeOn) const
{
    // In MESURE the still part is only the beat lines, which depend on size and mode alone, so the
    // other fields keep their defaults.
    if (mode != 0)
        return { mode };
    return { mode,    fmIndex, ratio, readRaw (oscAShape), readRaw (oscBShape), readRaw (oscMix), readRaw (fmFeedback),
             fmModeOn };
}

bool FmScreen::TheoryKey::operator== (const TheoryKey& o) const
{
    // Exact float comparison: any change at all in a readout or raw value counts as a change.
    return mode == o.mode && fmIndex == o.fmIndex && ratio == o.ratio && shapeA == o.shapeA && shapeB == o.shapeB
           && mix == o.mix && feedback == o.feedback && fmModeOn == o.fmModeOn;
}

void FmScreen::paintTheory (juce::Graphics& g, const Geometry& d, float fmIndex, float ratio, bool fmModeOn)
{
    if (mode == 0)
        paintTheoryWave (g, d, fmIndex, ratio, fmModeOn);
    else
        paintBeatLines (g, d);
}

juce::Rectangle<int> FmScreen::traceZone (const Geometry& d) const
{
    // The line stays within 1.1 amplitudes of the middle; in "ONDE" the area under
    // it is filled down to the bottom of the plot.
    const float top = d.M - 1.1f * d.A - 3.0f;
    // In ONDE the fill reaches Q + 30, so the zone extends to Q + 31. In MESURE the band stays
    // within ±1.1 A. For 300 × 200 in ONDE, that is y ≈ 38.3 to 185.
    const float bottom = mode == 0 ? d.Q + 31.0f : d.M + 1.1f * d.A + 3.0f;
    return juce::Rectangle<float> (11.0f, top, d.P + 6.0f, bottom - top)
        .getSmallestIntegerContainer()
        .getIntersection (getLocalBounds());
}

juce::Rectangle<int> FmScreen::rippleBox (const NoteTrail& trail, const Geometry& d, float from, float to) const
{
    // Everything a note's rings draw between two times: they grow, so the largest
    // ring at the later time (or at its end) holds the others.
    const float x = 14.0f + d.P * trail.position;
    juce::Rectangle<float> box;
    for (int j = 0; j < trail.rippleCount; ++j)
    {
        // Ring j starts 0.11 s × j after the note and expands over 1.7 s. p0 and p1 are its
        // progress at the two times.
        const float p0 = (from - trail.time - 0.11f * (float) j) / 1.7f;
        const float p1 = (to - trail.time - 0.11f * (float) j) / 1.7f;
        // A ring is skipped if it has not started by the later time, has finished by the earlier
        // one, or belongs to an expired trail.
        if (p1 <= 0.0f || p0 >= 1.0f || from - trail.time > trailLifetime)
            continue;
        const float r = 6.0f + 0.42f * d.P * juce::jmin (p1, 1.0f);
        box = box.getUnion (
            juce::Rectangle<float> (x - r, d.M + 18.0f - 0.275f * r, 2.0f * r, 0.55f * r).expanded (2.5f));
    }
    return box.getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

juce::Rectangle<int> FmScreen::dropBox (const NoteTrail& trail, const Geometry& d, float from, float to) const
{
    // A note's drop, falling onto the line in its first 0.18 s.
    if (! (from - trail.time < 0.18f && to - trail.time >= 0.0f))
        return {};
    const float x = 14.0f + d.P * trail.position;
    // From y = 12 down to M + 8, which covers the drop's 6 px ellipse from its top start to its
    // last position centred on M.
    return juce::Rectangle<float> (x - 3.0f, 12.0f, 6.0f, d.M - 4.0f)
        .getSmallestIntegerContainer()
        .getIntersection (getLocalBounds());
}

juce::Rectangle<int> FmScreen::readoutBox (const Geometry& d) const
{
    // The bottom 24 px strip, where paintReadout's bottom-centred text lands.
    return juce::Rectangle<float> (10.0f, d.H - 24.0f, juce::jmax (0.0f, d.W - 20.0f), 18.0f)
        .getSmallestIntegerContainer();
}

juce::Rectangle<int> FmScreen::theoryBox (const Geometry& d) const
{
    if (mode == 0)
        return juce::Rectangle<float> (12.0f, d.M - 0.8f * d.A - 3.0f, d.P + 4.0f, 1.6f * d.A + 6.0f)
            .getSmallestIntegerContainer();
    // Matches the beat lines, which run from y = 22 to Q + 16.
    return juce::Rectangle<float> (12.0f, 21.0f, d.P + 4.0f, juce::jmax (0.0f, d.Q - 4.0f))
        .getSmallestIntegerContainer();
}

juce::RectangleList<int> FmScreen::repaintMovingParts()
{
    // One rectangle for the trace, the ripples (where they were painted and where
    // they will be: a paint comes within a frame or so of the request, so they are
    // taken as far as 50 ms on) and a changed readout; one for the live indicator
    // and one for each falling drop. The framework clips every drawing to each
    // rectangle of a repaint in turn: one larger rectangle costs less than many
    // overlapping ones.
    const auto d = geometry();
    const float t = getAnimTimeSeconds();
    // The union with paintedMoving clears the old positions. Ripples are taken up to 50 ms ahead,
    // because a paint arrives within about a frame.
    auto box = paintedMoving.getUnion (traceZone (d));
    juce::RectangleList<int> drops;
    for (size_t k = 0; k < trails.size(); ++k)
    {
        box = box.getUnion (rippleBox (trails[k], d, t, t + 0.05f));
        // Drops are thin vertical strips, so they are kept as separate rectangles rather than
        // widening the union.
        drops.add (dropBox (trails[k], d, t, t + 0.05f));
        drops.add (paintedDrops[k]);
    }
    const float fmIndex = processor.fmIndexReadout.load (std::memory_order_relaxed);
    const float ratio = processor.ratioReadout.load (std::memory_order_relaxed);
    // Run here as well, so a readout change is seen before paint runs.
    updateReadoutText (fmIndex, ratio, readRaw (fmMode) > 0.5f);
    // The readout's colour depends on dragging, so a drag starting or ending also repaints it.
    if (readoutChanged || dragging != readoutDragging)
        box = box.getUnion (readoutBox (d));
    juce::RectangleList<int> area (box);
    area.add (liveIndicatorBox());
    area.add (drops);
    for (auto r : area)
        repaint (r);
    return area;
}

void FmScreen::paintRipples (juce::Graphics& g, const Geometry& d)
{
    // Ripples of the recent notes.
    const float t = getAnimTimeSeconds();
    for (const auto& trail : trails)
    {
        const float age = t - trail.time;
        // A negative age is skipped too; it occurs only if a trail's time lies ahead of the
        // animation clock.
        if (age < 0.0f || age > trailLifetime)
            continue;

        if (! g.clipRegionIntersects (rippleBox (trail, d, t, t))
            && ! g.clipRegionIntersects (dropBox (trail, d, t, t)))
            continue;
        const auto colour = trail.accent ? Palette::hot : Palette::accent;
        const float x = 14.0f + d.P * trail.position;
        for (int j = 0; j < trail.rippleCount; ++j)
        {
            // Each ring lags the previous one by 0.11 s and is drawn only while its progress lies
            // strictly between 0 and 1.
            const float p = (age - 0.11f * (float) j) / 1.7f;
            if (! (p > 0.0f && p < 1.0f))
                continue;
            const float r = 6.0f + 0.42f * d.P * p;
            // Fades with the square of the remaining progress, and later rings are fainter. At p =
            // 0.5, strength 1 and j = 0: 0.25 × 0.55 ≈ 0.14.
            const float a =
                juce::jlimit (0.0f, 0.9f, (1.0f - p) * (1.0f - p) * trail.strength * (0.55f - 0.04f * (float) j));
            if (alphaByte (a) == 0)
                continue; // fully faded: it would change no pixel
            g.setColour (withAlphaFraction (colour, a));
            // The stroke thins from 2.4 px to 1 px as the ring grows.
            g.drawEllipse (x - r, d.M + 18.0f - 0.275f * r, 2.0f * r, 0.55f * r, 1.0f + 1.4f * (1.0f - p));
        }

        if (age < 0.18f)
        {
            g.setColour (withAlphaFraction (colour, 0.9f));
            // The drop's centre falls from y = 16 to the middle line M over 0.18 s.
            g.fillEllipse (x - 2.0f, 16.0f + (d.M - 16.0f) * age / 0.18f - 3.0f, 4.0f, 6.0f);
        }
    }
}

void FmScreen::paintTheoryWave (juce::Graphics& g, const Geometry& d, float fmIndex, float ratio, bool fmModeOn)
{
    // The theoretical waveform over two carrier cycles.
    const float I = fmIndex / twoPi;
    // The feedback knob is squared and scaled to at most 0.9.
    const float F = 0.9f * readRaw (fmFeedback) * readRaw (fmFeedback);
    const float shapeA = readRaw (oscAShape), shapeB = readRaw (oscBShape), mix = readRaw (oscMix);
    float prevM = 0.0f, prevC = 0.0f;
    theoryPath.clear();
    for (int j = 0; j <= 120; ++j)
    {
        const float phi = (float) j / 60.0f;
        // Feedback and cross-modulation use the previous plotted point's values, a one-point delay
        // at the sketch's resolution. The carrier's output feeds the modulator back only when the
        // routing flag is on.
        const float m = waveShape (phi * ratio + F * prevM + (fmModeOn ? I * prevC : 0.0f), shapeB);
        const float c = waveShape (phi + I * m, shapeA);
        const float x = 14.0f + d.P * (float) j / 120.0f;
        // Mix blends linearly from the carrier (0) to the modulator (1).
        const float y = d.M - (c + mix * (m - c)) * 0.8f * d.A;
        if (j == 0)
            theoryPath.startNewSubPath (x, y);
        else
            theoryPath.lineTo (x, y);
        prevM = m;
        prevC = c;
    }
    g.setColour (withAlphaFraction (Palette::accent, 0.16f));
    g.strokePath (theoryPath, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

float FmScreen::traceWaveform (const Geometry& d)
{
    // "ONDE": two cycles of the output from a rising zero crossing, scaled by the
    // smoothed automatic gain; the line and the area under it.
    const float carrier = processor.carrierHzReadout.load (std::memory_order_relaxed);
    const double rate = processor.sampleRateReadout.load (std::memory_order_relaxed);
    const double S = rate / (double) juce::jlimit (20.0f, 8000.0f, carrier);
    const auto N = (uint32_t) waveWindowLength (rate, carrier);
    const uint32_t w = processor.scopeWritePos.load (std::memory_order_relaxed);

    // When no crossing is found, the window ends just before the write position; the last
    // interpolated read is w - 1.
    uint32_t start = w - N - 2u;
    // The search goes back up to 1.5 cycles plus 2 samples, but never more than 8186 samples
    // behind the write position. At 109 samples per cycle, it checks 166 positions.
    const int searchLimit = juce::jmin ((int) std::lround (1.5 * S) + 2, 8184 - (int) N);
    for (int k = 0; k < searchLimit; ++k)
    {
        const auto ku = (uint32_t) k;
        // A sign change from negative to non-negative marks a rising crossing, so successive
        // frames align on the same phase.
        if (scopeAt (processor, w - N - 3u - ku) < 0.0f && scopeAt (processor, w - N - 2u - ku) >= 0.0f)
        {
            start = w - N - 2u - ku;
            break;
        }
    }

    float peak = 0.0f;
    for (uint32_t i = 0; i < N; ++i)
        peak = juce::jmax (peak, std::abs (scopeAt (processor, start + i)));

    // Scales the peak to 0.92 of the amplitude. The 0.02 floor caps the gain at 46, so near
    // silence is not blown up.
    const float target = 0.92f / juce::jmax (peak, 0.02f);
    autoGain = std::exchange (settleGain, false) ? target
                                                 : autoGain + (target - autoGain) * (autoGain > target ? 0.5f : 0.08f);

    // The fill starts and ends at Q + 30, the bottom of the plot, so the area under the line is
    // closed.
    fillPath.startNewSubPath (14.0f, d.Q + 30.0f);
    for (int i = 0; i <= 180; ++i)
    {
        // 181 points are spread over N samples, with linear interpolation between neighbouring
        // samples.
        const float u = (float) N * (float) i / 180.0f;
        const auto whole = (uint32_t) u;
        const float fraction = u - (float) whole;
        const float a = scopeAt (processor, start + whole);
        const float b = scopeAt (processor, start + whole + 1u);
        const float v = juce::jlimit (-1.1f, 1.1f, (a + (b - a) * fraction) * autoGain);
        const float x = 14.0f + d.P * (float) i / 180.0f;
        const float y = d.M - v * d.A;
        if (i == 0)
            linePath.startNewSubPath (x, y);
        else
            linePath.lineTo (x, y);
        fillPath.lineTo (x, y);
    }
    fillPath.lineTo (14.0f + d.P, d.Q + 30.0f);
    fillPath.closeSubPath();
    return peak;
}

float FmScreen::traceBar (const Geometry& d)
{
    // "MESURE": the last bar's min/max envelope, upper values left to right, then
    // lower values back from right to left (its beat lines are a still part).
    const double bpm = processor.bpmReadout.load (std::memory_order_relaxed);
    const double rate = processor.sampleRateReadout.load (std::memory_order_relaxed);
    const auto C = (uint32_t) barEnvelopePoints (bpm, rate);
    // The last C envelope points, ending at the writer; unsigned wrap handles a running count
    // smaller than C.
    const uint32_t start = processor.minMaxWritePos.load (std::memory_order_relaxed) - C;
    auto minAt = [&] (uint32_t i)
    { return processor.scopeMinRing[(start + i) & minMaxMask].load (std::memory_order_relaxed); };
    auto maxAt = [&] (uint32_t i)
    { return processor.scopeMaxRing[(start + i) & minMaxMask].load (std::memory_order_relaxed); };

    float peak = 0.0f;
    for (uint32_t i = 0; i < C; ++i)
        peak = juce::jmax (peak, std::abs (minAt (i)), std::abs (maxAt (i)));
    // Set outright each paint, with no easing.
    autoGain = 0.92f / juce::jmax (peak, 0.02f);

    std::array<float, 181> lows {};
    for (uint32_t c = 0; c <= 180; ++c)
    {
        // Column c takes points C × c / 181 up to C × (c + 1) / 181, at least one. With C = 1500,
        // column 0 covers points 0..7. With C = 32, some columns repeat a point.
        const uint32_t from = C * c / 181u;
        const uint32_t to = juce::jmax (C * (c + 1u) / 181u, from + 1u);
        // Starting values sit at the opposite extremes, so the first point always replaces them.
        float upper = -1.0f, lower = 1.0f;
        for (uint32_t i = from; i < to; ++i)
        {
            upper = juce::jmax (upper, maxAt (i));
            lower = juce::jmin (lower, minAt (i));
        }
        upper = juce::jlimit (-1.1f, 1.1f, upper * autoGain);
        lower = juce::jlimit (-1.1f, 1.1f, lower * autoGain);
        lows[c] = lower;

        const float x = 14.0f + d.P * (float) c / 180.0f;
        const float y = d.M - upper * d.A;
        if (c == 0)
        {
            linePath.startNewSubPath (x, y);
            fillPath.startNewSubPath (x, y);
        }
        else
        {
            linePath.lineTo (x, y);
            fillPath.lineTo (x, y);
        }
    }
    // Coming back along the lows closes the fill into a band between the max and min curves;
    // linePath follows only the upper edge.
    for (int c = 180; c >= 0; --c)
        fillPath.lineTo (14.0f + d.P * (float) c / 180.0f, d.M - lows[(size_t) c] * d.A);
    fillPath.closeSubPath();

    return peak;
}

void FmScreen::paintBeatLines (juce::Graphics& g, const Geometry& d) const
{
    // The lines run from y = 22 to Q + 16, so they are drawn only when that span is positive.
    if (d.Q + 16.0f > 22.0f)
    {
        g.setColour (withAlphaByte (Palette::white, 15));
        for (int b = 1; b <= 3; ++b)
            g.fillRect (juce::Rectangle<float> ((float) juce::roundToInt (14.0f + d.P * (float) b / 4.0f), 22.0f, 1.0f,
                                                d.Q + 16.0f - 22.0f));
    }
}

void FmScreen::paintTrace (juce::Graphics& g, const Geometry& d, bool silent)
{
    using juce::PathStrokeType;
    if (mode == 0)
        g.setGradientFill (juce::ColourGradient (withAlphaByte (Palette::accent, silent ? 10 : 36), 0.0f, d.M - d.A,
                                                 withAlphaByte (Palette::accentDark, 0), 0.0f, d.H, false));
    else
        g.setGradientFill (juce::ColourGradient (withAlphaByte (Palette::accent, 115), 0.0f, d.M - d.A,
                                                 withAlphaByte (Palette::accentDark, 64), 0.0f, d.M + d.A, false));
    g.fillPath (fillPath);

    // A wide faint stroke under a thin bright one gives the line a glow. Both dim when the output
    // is silent.
    g.setColour (withAlphaByte (Palette::accent, silent ? 20 : 51));
    g.strokePath (linePath, PathStrokeType (4.0f, PathStrokeType::beveled, PathStrokeType::butt));
    g.setColour (juce::Colour (0xffe8fffc).withAlpha ((juce::uint8) (silent ? 89 : 255)));
    g.strokePath (linePath, PathStrokeType (1.5f, PathStrokeType::beveled, PathStrokeType::butt));
}

void FmScreen::updateReadoutText (float fmIndex, float ratio, bool fmModeOn)
{
    // Index, ratio and routing; the text is made again only when one of them changes.
    const int key =
        (juce::roundToInt (10.0f * fmIndex) * 50000 + juce::roundToInt (100.0f * ratio)) * 2 + (fmModeOn ? 1 : 0);
    if (key != readoutKey)
    {
        readoutText = "INDEX " + decimalText (fmIndex, 1) + "    RATIO " + decimalText (ratio, 2)
                      + (fmModeOn ? "    A <> B" : "    B > A");
        readoutKey = key;
        readoutChanged = true;
    }
}

void FmScreen::paintReadout (juce::Graphics& g, const Geometry& d)
{
    // Records the colour used, so repaintMovingParts can tell when dragging no longer matches it.
    readoutDragging = dragging;
    g.setFont (getCachedFont (9.0f, juce::Font::bold, 0.14f));
    g.setColour (dragging ? Palette::text : Palette::textMuted);
    g.drawText (readoutText,
                juce::Rectangle<float> (12.0f, 8.0f, juce::jmax (0.0f, d.W - 24.0f), juce::jmax (0.0f, d.H - 16.0f)),
                juce::Justification::centredBottom, true);
}

void FmScreen::updateLevelText (float peak, bool silent)
{
    // The note and level, made again only when one of them changes.
    const int note = processor.lastNote.load (std::memory_order_relaxed);
    // -1000 marks silence, distinct from any clamped level, which bottoms out at -100. A peak of
    // 0.5 gives -6.02, shown as -6. The starting keys of -2 force the first build.
    const int dB =
        silent ? -1000 : (peak > 0.0f ? juce::roundToInt (juce::jmax (20.0f * std::log10 (peak), -100.0f)) : -100);
    if (note == levelNoteKey && dB == levelDbKey)
        return;
    levelText.clear();
    // A negative note shows no name. Sharps are used with octave numbers, middle C is octave 3, so
    // note 60 reads "C3".
    if (note >= 0)
        levelText << juce::MidiMessage::getMidiNoteName (note, true, true, 3) << "  ";
    if (silent)
        levelText << "silence";
    else
        levelText << dB << " dBFS";
    levelNoteKey = note;
    levelDbKey = dB;
}

void FmScreen::paintLiveLabel (juce::Graphics& g) const
{
    g.setFont (getCachedFont (8.5f, juce::Font::bold, 0.3f));
    g.setColour (withAlphaByte (Palette::accent, 191));
    // Built once and shared across paints.
    static const juce::String liveText ("LIVE");
    g.drawText (liveText, juce::Rectangle<float> (25.0f, 8.0f, 40.0f, 14.0f), juce::Justification::centredLeft, true);
}

void FmScreen::paintLiveIndicator (juce::Graphics& g, bool silent) const
{
    // The dot and the note and level; the "LIVE" label between them is still.
    if (! g.clipRegionIntersects (liveIndicatorBox()))
        return;
    g.setColour (silent ? Palette::textMuted : Palette::hot);
    g.fillEllipse (14.0f, 12.0f, 6.0f, 6.0f);
    g.setFont (getCachedFont (8.5f, juce::Font::bold, 0.1f));
    g.setColour (Palette::textMuted);
    // Starts at x = 58, after the dot and the still label, and ends inside liveIndicatorBox at x =
    // 198.
    g.drawText (levelText, juce::Rectangle<float> (58.0f, 8.0f, 140.0f, 14.0f), juce::Justification::centredLeft, true);
}

void FmScreen::paintModeButtons (juce::Graphics& g) const
{
    static const juce::String modeNames[2] = { "ONDE", "MESURE" };
    for (int m = 0; m < 2; ++m)
    {
        const auto b = modeButtonBounds (m);
        const bool current = m == mode;
        // The current mode gets a tinted fill, an accent outline and white text; the other is left
        // faint.
        g.setColour (current ? withAlphaByte (Palette::accent, 71) : withAlphaByte (Palette::white, 10));
        g.fillRoundedRectangle (b, 8.5f);
        g.setColour (current ? Palette::accent : withAlphaByte (Palette::white, 36));
        g.drawRoundedRectangle (b, 8.5f, 1.0f);
        g.setFont (getCachedFont (8.0f, juce::Font::bold, 0.14f));
        g.setColour (current ? Palette::white : Palette::textMuted);
        g.drawText (modeNames[m], b, juce::Justification::centred, true);
    }
}

void FmScreen::paintFrame (juce::Graphics& g, const Geometry& d) const
{
    g.setColour (withAlphaByte (Palette::white, 18));
    // The half-pixel inset centres the 1 px stroke on pixel centres, so it stays sharp.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, d.W - 1.0f), juce::jmax (0.0f, d.H - 1.0f), 10.0f, 1.0f);
}
