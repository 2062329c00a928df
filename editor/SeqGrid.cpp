/*
 * Shows and edits the step pattern held by the processor's pattern store: one liquid-filled cell
 * per step, whose level follows the pitch, and a mod lane of bars along the bottom. Mouse handlers
 * and the right-click step menu change the pattern only through commitPattern, which publishes the
 * edit and repaints. Painting keeps a cached still layer, keyed by StillKey, for everything that
 * does not move. The play-head and the sounding steps' wave surfaces are drawn over it, clipped to
 * the rectangles movingParts lists. updatePlayhead must run before a repaint for the play-head to
 * advance, and repaintMovingParts relies on paintedMoving, which each paint leaves holding that
 * frame's moving rectangles.
 */
#include "editor/SeqGrid.h"

#include "editor/Drawing.h"
#include "editor/PaintLedger.h"
#include "editor/LiquidLook.h"
#include "engine/plugin/Parameters.h"
#include "engine/plugin/PluginProcessor.h"
#include "engine/core/sequencer/Sequencer.h"

#include <cmath>

namespace
{
// Left and right inset of the grid. Every width below is the component width minus 16, this margin
// on each side.
constexpr float margin = 8.0f;

// For example 75 gives "75 %".
juce::String percentItem (int value)
{
    return juce::String (value) + " %";
}

// The step menu's entries, in percent of their fields' values.
constexpr int probabilityChoices[] = { 100, 75, 60, 50, 40, 25, 10 };
constexpr int gateChoices[] = { 10, 25, 50, 75, 100 };
constexpr int velocityChoices[] = { 100, 80, 60, 45, 30 };

// Evaluated at compile time. It checks that each choice divided by 100 lies in the field's range,
// so no menu entry can write an out-of-range value into a step.
template <std::size_t N>
constexpr bool percentsWithin (const int (&choices)[N], const StepField<float>& field)
{
    for (int v : choices)
        if (! field.contains ((float) v / 100.0f))
            return false;
    return true;
}
// Stops the build if one of the choice tables above is edited to hold a value its field rejects.
static_assert (percentsWithin (probabilityChoices, stepFields::probability)
                   && percentsWithin (gateChoices, stepFields::gate)
                   && percentsWithin (velocityChoices, stepFields::velocity),
               "the step menu offers only legal values");

// Menu item ids: a ratchet count n is firstRatchetId + n (n over the field's range); the
// percent menus' entries follow their first ids in order.
constexpr int firstRatchetId = 10, firstProbabilityId = 20, firstGateId = 30, firstVelocityId = 50;
// Ratchet ids must stay below 20. Probability uses 20..26 for its seven entries, gate 30..34,
// velocity 50..54. Ids 1 and 2 (accent, slide), 40..43 and 60 are hard-coded in buildStepMenu and
// handleStepMenuResult.
static_assert (firstRatchetId + stepFields::ratchets.high < firstProbabilityId
                   && firstProbabilityId + (int) std::size (probabilityChoices) <= firstGateId
                   && firstGateId + (int) std::size (gateChoices) <= 40          // 40..43: the locks
                   && firstVelocityId + (int) std::size (velocityChoices) <= 60, // 60: copy the step
               "the step menu's item ids do not overlap");

// True when id falls in [firstId, firstId + N). For example, gate ids 30..34 match and 35 does
// not.
template <std::size_t N>
constexpr bool isItemOf (int id, int firstId, const int (&)[N])
{
    return id >= firstId && id < firstId + (int) N;
}
} // namespace

// Keeps raw handles to every parameter the grid reads, so painting and mouse handling need no
// parameter lookups. It also reserves storage for the play-head path and both rectangle lists, so
// per-frame painting need not grow them.
SeqGrid::SeqGrid (BrevakinAudioProcessor& p) : processor (p)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Clic : pas on/off. Glisser : hauteur. Maj+clic : accent. Alt+clic : slide. "
                "Clic droit : ratchet, probabilite, gate, p-locks. Rangee du bas : piste Mod.");
    wavePath.preallocateSpace (270);
    moving.ensureStorageAllocated (64);
    paintedMoving.ensureStorageAllocated (64);

    auto& apvts = p.apvts;
    seqLength = rawParameterAt (apvts, pSeqLength);
    modLaneLength = rawParameterAt (apvts, pModLaneLength);
    seqMode = rawParameterAt (apvts, pSeqMode);
    seqRate = rawParameterAt (apvts, pSeqRate);
    scale = rawParameterAt (apvts, pScale);
    rootNote = rawParameterAt (apvts, pRootNote);
    seqOctave = rawParameterAt (apvts, pSeqOctave);
    modLaneDest = rawParameterAt (apvts, pModLaneDest);
    fmIndex = rawParameterAt (apvts, pFmIndex);
    cutoff = rawParameterAt (apvts, pCutoff);
}

SeqGrid::~SeqGrid() = default;

//==============================================================================
juce::Rectangle<float> SeqGrid::noteArea() const
{
    // The note cells take the height less 6 units top and bottom, start at most 8 units lower, and
    // leave 36 units below for the group numbers and the mod lane. At height 200: c = 188, the
    // cells span y 14..158, and the lane is 22 units at y 172..194.
    const float c = juce::jmax ((float) getHeight() - 12.0f, 0.0f);
    const float N = juce::jmax ((float) getWidth() - 16.0f, 0.0f);
    const float top = juce::jmin (c, 8.0f);
    return { margin, 6.0f + top, N, juce::jmax (c - top - 36.0f, 0.0f) };
}

juce::Rectangle<float> SeqGrid::modLaneArea() const
{
    const float c = juce::jmax ((float) getHeight() - 12.0f, 0.0f);
    const float N = juce::jmax ((float) getWidth() - 16.0f, 0.0f);
    const float L = juce::jmin (c, 22.0f);
    return { margin, 6.0f + c - L, N, L };
}

// Both the note length and the lane length decide the column count. Lengths 12 and 20 give 32
// columns; two lengths of 16 or less give 16.
int SeqGrid::getColumnCount() const
{
    return juce::jmax (rawInt (seqLength), rawInt (modLaneLength)) <= 16 ? 16 : 32;
}

// Maps an x position to a column. It returns 0 for a zero (or NaN) width and for points left of
// the grid, and clamps to the last column on the right. At width 336 with 16 columns, w = 20 and x
// = 50 gives column 2.
int SeqGrid::stepAtX (float x) const
{
    const int columns = getColumnCount();
    const float w = juce::jmax ((float) getWidth() - 16.0f, 0.0f) / (float) columns;
    if (! (w > 0.0f))
        return 0;
    const float column = (x - margin) / w;
    if (! (column > 0.0f))
        return 0;
    return juce::jmin (columns - 1, (int) column);
}

juce::String SeqGrid::noteName (const Step& s) const
{
    // Scale degree plus root plus 12 per octave (the global octave plus the step's own) above base
    // 48, clamped into the MIDI range 0..127 before naming.
    const int n = quantiseToScale (s.note, rawInt (scale)) + rawInt (rootNote) + 12 * (rawInt (seqOctave) + s.oct) + 48;
    return juce::MidiMessage::getMidiNoteName (juce::jlimit (0, 127, n), true, true, 3);
}

// Copies the step while holding the publish lock, so the caller reads a consistent step without
// keeping the lock. The index is clamped to the pattern.
Step SeqGrid::stepCopy (int s) const
{
    const std::lock_guard<std::recursive_mutex> guard (processor.patternStore.publishLock());
    return processor.patternStore.editPattern.steps[(size_t) juce::jlimit (0, maxSteps - 1, s)];
}

// The single path for pattern edits: editAndPublish applies the edit, then the grid repaints.
template <typename Edit>
void SeqGrid::commitPattern (Edit&& edit)
{
    processor.patternStore.editAndPublish (std::forward<Edit> (edit));
    repaint();
}

// setHover returns early for an unchanged column. Clearing hoverStep first forces it to rebuild
// the status text.
void SeqGrid::refreshHoverStatus()
{
    // A click on the hovered step changes what its status line says.
    const int column = hoverStep;
    hoverStep = -1;
    setHover (column);
}

//==============================================================================
float SeqGrid::playheadFor (bool hostPlaying, float mode, float rate, float length, double ppq)
{
    if (! hostPlaying || ! (mode < 0.5f))
        return -1.0f;
    const int rateIndex = juce::jlimit (0, 5, (int) rate);
    const int steps = juce::jmax ((int) length, 1);
    return (float) std::fmod (juce::jmax (ppq / stepBeats[rateIndex], 0.0), (double) steps);
}

// Stores the position that paintLayout reads. A stale value just leaves the play-head where it
// was.
void SeqGrid::updatePlayhead()
{
    playhead =
        playheadFor (processor.hostPlaying.load (std::memory_order_relaxed), readRaw (seqMode), readRaw (seqRate),
                     readRaw (seqLength), processor.playheadPpq.load (std::memory_order_relaxed));
}

//==============================================================================
void SeqGrid::setPitchFromY (int step, float y)
{
    const auto area = noteArea();
    // Maps height to a fraction, 0 at the bottom and 1 at the top; an empty area gives 0.
    const float p =
        area.getHeight() > 0.0f ? juce::jlimit (0.0f, 1.0f, (area.getBottom() - y) / area.getHeight()) : 0.0f;
    // The fraction spans 36 semitones from -12 to +24, then snaps to the scale.
    const int s = quantiseToScale ((int) std::nearbyint (p * 36.0f) - 12, rawInt (scale));
    // Splits into octave and note with floor, so negative pitches stay positive within their
    // octave: s = -5 gives o = -1 and note 7.
    const int o = (int) std::floor ((float) s / 12.0f);
    const int index = juce::jlimit (0, maxSteps - 1, step);

    commitPattern (
        [&] (Pattern& pattern)
        {
        auto& st = pattern.steps[(size_t) index];
        st.oct = stepFields::octave.clamp (o);
        st.note = s - 12 * o;
        // Setting a pitch also switches the step on.
        st.on = true;
    });
    // Reads the step back after the commit, so the status line names the stored note.
    statusText = "PAS " + juce::String (index + 1) + "  " + noteName (stepCopy (index));
}

void SeqGrid::setModLaneValue (int step, float y)
{
    const auto lane = modLaneArea();
    // The lane's top maps to +1, its middle to 0 and its bottom to -1.
    float v =
        lane.getHeight() > 0.0f ? juce::jlimit (-1.0f, 1.0f, 1.0f - (y - lane.getY()) * 2.0f / lane.getHeight()) : 0.0f;
    // Values within 0.06 of the middle snap to exactly 0, so the centre can be hit by hand.
    if (std::abs (v) < 0.06f)
        v = 0.0f;
    const int index = juce::jlimit (0, maxSteps - 1, step);

    commitPattern ([&] (Pattern& pattern) { pattern.mod[(size_t) index] = v; });
    // For example "MOD 3  +50 %"; negative values carry their own minus sign.
    statusText = "MOD " + juce::String (index + 1) + "  " + (v > 0.0f ? "+" : "")
                 + juce::String (juce::roundToInt (v * 100.0f)) + " %";
}

//==============================================================================
void SeqGrid::mouseDown (const juce::MouseEvent& e)
{
    // dragMode is 0 when idle, 1 for a press on a note column and 2 for dragging in the mod lane.
    dragMoved = false;
    pressPosition = e.position;
    const int step = stepAtX (e.position.x);
    const float N = juce::jmax ((float) getWidth() - 16.0f, 0.0f);
    const auto lane = modLaneArea();

    // The lane is tested first, with 3 units of slack above and below, so any button pressed there
    // edits the lane and never opens the step menu.
    if (e.position.x >= margin && e.position.x < margin + N && e.position.y >= lane.getY() - 3.0f
        && e.position.y <= lane.getBottom() + 3.0f)
    {
        dragMode = 2;
        setModLaneValue (step, e.position.y);
        return;
    }

    if (e.mods.isRightButtonDown())
    {
        showStepMenu (step);
        return;
    }

    // Shift: accent, Alt: slide, as the step menu's first two items.
    if (e.mods.isShiftDown() || e.mods.isAltDown())
    {
        // Reuses menu ids 1 and 2. Shift wins when both keys are held. Neither sets dragMode, so
        // the release does nothing more.
        handleStepMenuResult (e.mods.isShiftDown() ? 1 : 2, step, 0.0f, 0.0f);
        if (step == hoverStep)
            refreshHoverStatus();
        return;
    }

    // A plain press does not toggle yet. mouseUp toggles only if no drag followed, so dragging can
    // set the pitch instead.
    dragMode = 1;
    dragStep = step;
}

void SeqGrid::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode == 2)
    {
        // The lane follows the pointer from column to column.
        setModLaneValue (stepAtX (e.position.x), e.position.y);
        return;
    }

    if (dragMode == 1)
    {
        // Movement under 3 units from the press still counts as a click. Once past that, the drag
        // keeps setting the pitch of the pressed column, wherever the pointer goes.
        if (! dragMoved && juce::roundToInt (pressPosition.getDistanceFrom (e.position)) < 3)
            return;
        dragMoved = true;
        setPitchFromY (dragStep, e.position.y);
    }
}

void SeqGrid::mouseUp (const juce::MouseEvent&)
{
    // A press released without dragging toggles the step on or off.
    if (dragMode == 1 && ! dragMoved && dragStep >= 0)
    {
        const int step = dragStep;
        commitPattern ([step] (Pattern& p) { p.steps[(size_t) step].on = ! p.steps[(size_t) step].on; });
        if (step == hoverStep)
            refreshHoverStatus();
    }
    // Resets the gesture so a later drag without a press does nothing.
    dragMode = 0;
    dragStep = -1;
}

// Updates the hover column and its status line, "PAS n" with the note name or "(off)". A negative
// column clears the status.
void SeqGrid::setHover (int column)
{
    if (column == hoverStep)
        return;
    hoverStep = column;
    if (column < 0)
        statusText.clear();
    else
    {
        const auto st = stepCopy (column);
        statusText = "PAS " + juce::String (column + 1) + "  " + (st.on ? noteName (st) : juce::String ("(off)"));
    }
    repaint();
}

void SeqGrid::mouseMove (const juce::MouseEvent& e)
{
    const auto area = noteArea();
    // Hover covers the note cells plus 8 units above and below, but not the mod lane.
    const bool inside = e.position.x >= margin && e.position.x < margin + area.getWidth()
                        && e.position.y >= area.getY() - 8.0f && e.position.y <= area.getBottom() + 8.0f;
    setHover (inside ? stepAtX (e.position.x) : -1);
}

void SeqGrid::mouseExit (const juce::MouseEvent&)
{
    // While a drag is running, the status line keeps its readout.
    hoverStep = -1;
    if (dragMode == 0)
        statusText.clear();
    repaint();
}

//==============================================================================
juce::PopupMenu SeqGrid::buildStepMenu (int s, float fmIndexValue, float cutoffValue) const
{
    // Builds the menu from a copy of the step. Ticks mark the current accent, slide, ratchet and
    // percent values, and a percent is ticked when the rounded value × 100 equals it.
    const auto st = stepCopy (s);
    juce::PopupMenu menu;
    menu.addSectionHeader ("PAS " + juce::String (s + 1) + (st.on ? "  -  " + noteName (st) : juce::String()));
    menu.addItem (1, "Accent  (Maj + clic)", true, st.acc);
    menu.addItem (2, "Slide vers le pas suivant  (Alt + clic)", true, st.slide);

    juce::PopupMenu ratchet;
    for (int n = stepFields::ratchets.low; n <= stepFields::ratchets.high; ++n)
        ratchet.addItem (firstRatchetId + n, juce::String (n) + "x", true, st.rat == n);
    menu.addSubMenu ("Ratchet", ratchet);

    // One builder for all three percent submenus, numbering entries in order from firstId.
    auto percentMenu = [] (int firstId, const auto& choices, float value)
    {
        juce::PopupMenu sub;
        int id = firstId;
        for (int v : choices)
            sub.addItem (id++, percentItem (v), true, juce::roundToInt (value * 100.0f) == v);
        return sub;
    };
    menu.addSubMenu ("Probabilite", percentMenu (firstProbabilityId, probabilityChoices, st.prob));
    menu.addSubMenu ("Gate", percentMenu (firstGateId, gateChoices, st.gate));
    menu.addSubMenu ("Velocite", percentMenu (firstVelocityId, velocityChoices, st.vel));

    menu.addSeparator();
    menu.addItem (40, "P-lock Index = " + decimalText (fmIndexValue, 2) + "  (valeur actuelle du bouton)", true, false);
    // Enabled only while the step holds an index lock, that is a non-NaN lkIdx; the cutoff item
    // below does the same with lkCut.
    menu.addItem (41, "Effacer le p-lock Index", ! std::isnan (st.lkIdx), false);
    menu.addItem (
        42, "P-lock Cutoff = " + juce::String (juce::roundToInt (cutoffValue)) + " Hz  (valeur actuelle du bouton)",
        true, false);
    menu.addItem (43, "Effacer le p-lock Cutoff", ! std::isnan (st.lkCut), false);
    menu.addSeparator();
    // Every field except note and octave goes to each step that is on.
    menu.addItem (60, "Copier ce pas sur tous les pas allumes (sauf la note)", true, false);
    return menu;
}

void SeqGrid::showStepMenu (int s)
{
    // Knob values are read as the menu opens and handed to the callback, so a lock stores the
    // value the menu showed.
    const float idx = readRaw (fmIndex);
    const float cut = readRaw (cutoff);
    // If the grid is deleted while the menu is open, the callback finds no component and drops the
    // choice.
    juce::Component::SafePointer<SeqGrid> safe (this);
    showMenuInWindowLook (buildStepMenu (s, idx, cut),
                          juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                          [safe, s, idx, cut] (int id)
                          {
        if (auto* grid = safe.getComponent())
            grid->handleStepMenuResult (id, s, idx, cut);
    });
}

void SeqGrid::handleStepMenuResult (int id, int s, float fmIndexValue, float cutoffValue)
{
    // Id 0 (the menu dismissed) and out-of-range steps do nothing.
    if (id < 1 || s < 0 || s >= maxSteps)
        return;

    commitPattern (
        [&] (Pattern& p)
        {
        auto& st = p.steps[(size_t) s];
        if (id == 1)
        {
            st.acc = ! st.acc;
            st.on = true;
        }
        else if (id == 2)
        {
            st.slide = ! st.slide;
            st.on = true;
        }
        else if (id >= firstRatchetId + stepFields::ratchets.low && id <= firstRatchetId + stepFields::ratchets.high)
            st.rat = id - firstRatchetId;
        else if (isItemOf (id, firstProbabilityId, probabilityChoices))
            st.prob = (float) probabilityChoices[id - firstProbabilityId] / 100.0f;
        else if (isItemOf (id, firstGateId, gateChoices))
            st.gate = (float) gateChoices[id - firstGateId] / 100.0f;
        else if (isItemOf (id, firstVelocityId, velocityChoices))
            st.vel = (float) velocityChoices[id - firstVelocityId] / 100.0f;
        else if (id == 40)
            st.lkIdx = fmIndexValue;
        else if (id == 41)
            st.lkIdx = stepFields::indexLock.initial;
        else if (id == 42)
            st.lkCut = cutoffValue;
        else if (id == 43)
            st.lkCut = stepFields::cutoffLock.initial;
        else if (id == 60)
        {
            // The source is taken as a value before the loop, which also visits the step st refers
            // to. Each target keeps its own note and octave.
            const Step source = st;
            for (auto& target : p.steps)
            {
                if (! target.on)
                    continue;
                const int note = target.note, oct = target.oct;
                target = source;
                target.note = note;
                target.oct = oct;
            }
        }
    });
}

//==============================================================================
juce::Rectangle<float> SeqGrid::cellBounds (int i, int columns) const
{
    // Columns wider than 20 units get a 2.5-unit gap on each side, others 1.5. With w = 20 the
    // cell is 17 wide.
    const auto area = noteArea();
    const float w = area.getWidth() / (float) columns;
    const float e = w > 20.0f ? 2.5f : 1.5f;
    return { margin + (float) i * w + e, area.getY(), juce::jmax (w - 2.0f * e, 0.0f), area.getHeight() };
}

juce::Colour SeqGrid::cellColour (int i, int length) const
{
    // Inside the pattern, groups of four steps alternate between 0.055 and 0.03 alpha; steps past
    // the length are fainter still, and hover multiplies by 1.8. For step 5 hovered: 0.03 × 1.8 ×
    // 255 ≈ 14.
    const float a = i < length ? ((i / 4) % 2 == 0 ? 0.055f : 0.03f) : 0.012f;
    const float hoverBoost = i == hoverStep ? 1.8f : 1.0f;
    return withAlphaByte (Palette::white, juce::jmin (255, juce::roundToInt (255.0f * a * hoverBoost)));
}

void SeqGrid::paintBackground (juce::Graphics& g)
{
    drawCachedTint (g, backgroundTint, getLocalBounds(), juce::Colour (0xd0061a22), juce::Colour (0xe0010608), 10.0f);
}

// Takes every per-frame value once, so the still layer, the moving rectangles and the drawing all
// use the same numbers. current is the integer part of playhead.
SeqGrid::PaintLayout SeqGrid::paintLayout() const
{
    PaintLayout d;
    d.area = noteArea();
    d.lane = modLaneArea();
    d.columns = getColumnCount();
    d.w = d.area.getWidth() / (float) d.columns;
    d.length = rawInt (seqLength);
    d.playing = playhead >= 0.0f;
    d.current = d.playing ? (int) playhead : -1;
    d.t = getAnimTimeSeconds();
    d.laneStep = processor.currentLaneStep().load (std::memory_order_relaxed);
    return d;
}

namespace
{
// The play-head's glow reaches the columns whose centres lie closer than this (in
// columns); beyond it the glow changes no pixel.
constexpr float glowReach = 2.5f;

// Rounds outward, so a clip rectangle also covers partly touched pixels.
juce::Rectangle<int> wholeUnits (juce::Rectangle<float> r)
{
    return r.getSmallestIntegerContainer();
}
} // namespace

void SeqGrid::paint (juce::Graphics& g)
{
    const ScopedPaintTime timing ("step grid");
    // One copy per paint: every part drawn in this frame sees the same pattern.
    shown = processor.patternStore.copyEditPattern();
    const auto d = paintLayout();

    // What stays still (everything as it is with the transport stopped, the
    // liquids' bodies but not their moving surfaces) comes from an image, drawn
    // anew when what it shows changes; what moves is drawn over it, in its own
    // rectangles only.
    const auto key = stillKeyFor (d, shown);
    // A changed key drops the cached image, so the still layer is drawn afresh below.
    if (! (key == stillKey))
    {
        stillLayer = {};
        stillKey = key;
    }
    movingParts (d, moving);
    {
        juce::Graphics::ScopedSaveState save (g);
        for (auto r : moving)
            g.excludeClipRegion (r);
        if (! g.isClipEmpty())
        {
            // The cached picture is drawn as if stopped, so it never holds a play-head position.
            auto still = d;
            still.playing = false;
            still.current = -1;
            drawStillLayer (g, stillLayer, getLocalBounds(),
                            [&] (juce::Graphics& layer) { paintParts (layer, still); });
        }
    }
    {
        juce::Graphics::ScopedSaveState save (g);
        // A frame with no moving rectangles draws nothing here.
        if (g.reduceClipRegion (moving))
            paintParts (g, d);
    }
    // paintedMoving now holds this frame's rectangles for repaintMovingParts. The old list is
    // cleared by the next movingParts call.
    paintedMoving.swapWith (moving);
    paintedOnce = true;
}

void SeqGrid::paintParts (juce::Graphics& g, const PaintLayout& d)
{
    // Each part is drawn only where the painted area reaches it, and a column
    // within its own bounds: a repaint of a few small rectangles rasterises only
    // what lies in them.
    paintBackground (g);
    // Each column is clipped to its own bounds, so its drawing cannot spill into a neighbour that
    // is outside the repaint.
    for (int i = 0; i < d.columns; ++i)
    {
        const auto bounds = wholeUnits (columnPaintBounds (d, i));
        if (! g.clipRegionIntersects (bounds))
            continue;
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (bounds);
        paintColumn (g, d, i);
    }
    if (d.playing)
    {
        const auto parts = playheadBounds (d, playhead);
        // Either the glow or the wave touching the clip is enough to draw the play-head.
        if (g.clipRegionIntersects (wholeUnits (parts[0])) || g.clipRegionIntersects (wholeUnits (parts[1])))
            paintPlayhead (g, d);
    }
    paintModLane (g, d);
    paintStatus (g);
    paintFrame (g);
}

// Holds everything the still picture depends on: the layout lengths, whether the lane has a
// destination, the hover column (cell brightness), the status text and the whole pattern. The
// play-head is left out on purpose.
SeqGrid::StillKey SeqGrid::stillKeyFor (const PaintLayout& d, const Pattern& pattern) const
{
    return {
        d.columns, d.length, rawInt (modLaneLength), readRaw (modLaneDest) > 0.5f, hoverStep, statusText, pattern
    };
}

bool SeqGrid::StillKey::operator== (const StillKey& o) const
{
    return columns == o.columns && length == o.length && laneLength == o.laneLength && laneDestOn == o.laneDestOn
           && hover == o.hover && status == o.status && patternsEqual (pattern, o.pattern);
}

void SeqGrid::movingParts (const PaintLayout& d, juce::RectangleList<int>& parts) const
{
    parts.clear();
    // A column is reached when its centre lies within glowReach of the play-head. At playhead 4.3,
    // columns 2..6 are reached (centres 2.5 to 6.5), and 1 and 7 are not.
    auto reached = [&] (int column) { return d.playing && std::abs ((float) column + 0.5f - playhead) < glowReach; };
    auto sounding = [&] (int column) { return shown.steps[(size_t) column].on && column < d.length; };

    // The play-head: its glow and wave, the outlined cell, the lit lane step and
    // the sounding steps its glow reaches, whole (their level and colour follow it).
    juce::Rectangle<float> around;
    if (d.playing)
    {
        for (auto part : playheadBounds (d, playhead))
            around = around.getUnion (part);
        // The outlined current cell is included even when it is off.
        if (d.current >= 0 && d.current < d.columns)
            around = around.getUnion (columnPaintBounds (d, d.current));
        for (int i = 0; i < d.columns; ++i)
            if (sounding (i) && reached (i))
                around = around.getUnion (columnPaintBounds (d, i));
        parts.add (wholeUnits (around));
        if (d.laneStep >= 0 && d.laneStep < d.columns)
            parts.add (wholeUnits (laneStepBounds (d, d.laneStep)));
    }

    // Elsewhere the sounding steps' surfaces, neighbours joined into one rectangle
    // while that adds little area: the framework clips every drawing to the
    // rectangles one by one, so a few larger ones cost less than many small ones.
    // They lie beside the play-head's rectangle (which spans the cells' height),
    // not over it.
    const auto aroundArea = wholeUnits (around);
    juce::Rectangle<float> run;
    float runArea = 0.0f;
    auto flush = [&]
    {
        auto r = wholeUnits (run);
        // A run that overlaps the play-head rectangle is cut back to that rectangle's left or
        // right edge; if nothing is left, it is dropped.
        if (r.intersects (aroundArea))
            r = r.getX() < aroundArea.getX() ? r.withRight (aroundArea.getX()) : r.withLeft (aroundArea.getRight());
        if (! r.isEmpty())
            parts.add (r);
        run = {};
        runArea = 0.0f;
    };
    for (int i = 0; i < d.columns; ++i)
    {
        if (! sounding (i) || reached (i))
        {
            flush();
            continue;
        }
        const auto band = surfaceBand (d, i);
        const float area = band.getWidth() * band.getHeight();
        if (wholeUnits (band).intersects (aroundArea))
        {
            // A surface the play-head's rectangle reaches into goes alone, trimmed.
            flush();
            run = band;
            flush();
            continue;
        }
        if (! run.isEmpty())
        {
            const auto joined = run.getUnion (band);
            // Neighbours stay joined while their union is at most 1.5 times the sum of their own
            // areas. Two 17×10 bands side by side (union 37×10 = 370 against 510) join. At very
            // different heights, with a union 90 tall, they split.
            if (joined.getWidth() * joined.getHeight() > 1.5f * (runArea + area))
                flush();
        }
        run = run.isEmpty() ? band : run.getUnion (band);
        runArea += area;
    }
    flush();
}

juce::RectangleList<int> SeqGrid::repaintMovingParts()
{
    // Anything but the moving parts changed: the still picture goes too.
    const auto d = paintLayout();
    // Before the first paint, or when the still picture has changed, the whole component is
    // repainted and its bounds are returned.
    if (! paintedOnce || ! (stillKeyFor (d, processor.patternStore.copyEditPattern()) == stillKey))
    {
        repaint();
        return juce::RectangleList<int> (getLocalBounds());
    }

    // Where they were and where they are now.
    juce::RectangleList<int> area;
    movingParts (d, area);
    // The previous frame's rectangles are added so the old play-head position gets erased.
    area.add (paintedMoving);
    for (auto r : area)
        repaint (r);
    return area;
}

// glow is a bell over the distance to the play-head: 1 on it and about 0.30 one column away. The
// level maps pitch -12..24 to 0..1, clamped from 0.05. Velocity and probability set the alpha:
// both at 1 give 0.85, and a full glow adds 0.15. The wave amplitude grows from 1 to 3.5.
SeqGrid::Liquid SeqGrid::liquidOf (const Step& st, int i, const PaintLayout& d) const
{
    Liquid q;
    q.glow = d.playing ? std::exp (-1.2f * juce::square ((float) i + 0.5f - playhead)) : 0.0f;
    q.level = juce::jlimit (0.05f, 1.0f, (float) (stepPitch (st) + 12) / 36.0f + 0.07f * q.glow);
    q.alpha = juce::jmin (1.0f, (0.4f * st.vel + 0.6f) * 0.55f * st.prob + 0.3f + 0.15f * q.glow);
    q.amplitude = 1.0f + 2.5f * q.glow;
    return q;
}

// Covers everything paintColumn draws for column i. The slide-line band reaches 8 units into the
// next cell, past the line's end 3 units in.
juce::Rectangle<float> SeqGrid::columnPaintBounds (const PaintLayout& d, int i) const
{
    // The cell and its outline, the slide line into the next cell, the group number.
    const auto cell = cellBounds (i, d.columns);
    auto bounds = cell.expanded (1.5f);
    const float e = d.w > 20.0f ? 2.5f : 1.5f;
    const float nextLeft = margin + (float) (i + 1) * d.w + e;
    bounds = bounds.getUnion ({ cell.getRight() - 4.0f, cell.getY() + 10.0f, nextLeft + 8.0f - cell.getRight(), 4.0f });
    if (i % 4 == 0) // a one-digit number at the left of its box
        bounds = bounds.getUnion (
            { cell.getX() - 1.0f, d.area.getBottom() + 1.0f, juce::jmin (2.0f * d.w, 12.0f) + 2.0f, 11.0f });
    return bounds;
}

// Cell 14..158 at level 0.5 with amplitude 1: surface at 86, band y 83.5 with height 5.
juce::Rectangle<float> SeqGrid::surfaceBand (const PaintLayout& d, int i) const
{
    // The liquid's body below its waves is filled from fixed places: only the band
    // the waves sweep (and the pixels at its edges) changes from frame to frame.
    const auto cell = cellBounds (i, d.columns);
    const auto q = liquidOf (shown.steps[(size_t) i], i, d);
    const float surface = cell.getBottom() - cell.getHeight() * q.level;
    return juce::Rectangle<float> (cell.getX(), surface - q.amplitude - 1.5f, cell.getWidth(),
                                   2.0f * q.amplitude + 3.0f)
        .getIntersection (cell.expanded (0.0f, 1.0f));
}

std::array<juce::Rectangle<float>, 2> SeqGrid::playheadBounds (const PaintLayout& d, float position) const
{
    // The glow over the current column and the wave above the cells, each within
    // the play-head's clip.
    const auto& area = d.area;
    // The clip here matches the one paintPlayhead sets, and the two must change together.
    const float px = margin + d.w * position;
    const auto glow =
        juce::Rectangle<float> (px - 0.6f * d.w, area.getY(), 1.2f * d.w, area.getHeight()).expanded (1.0f);
    // The wave's points span 30 × 0.09 = 2.7 columns on each side of px; 4 more units cover the
    // width of its 5-unit stroke.
    const float reach = 2.7f * d.w + 4.0f;
    const auto wave = juce::Rectangle<float> (px - reach, area.getY() - 13.0f, 2.0f * reach, 17.0f);
    const juce::Rectangle<float> clip (6.0f, (float) juce::roundToInt (area.getY() - 14.0f),
                                       (float) juce::roundToInt (area.getWidth() + 4.0f),
                                       (float) juce::roundToInt (area.getHeight() + 28.0f));
    return { glow.getIntersection (clip), wave.getIntersection (clip) };
}

// The lit lane step: a full column of the lane, grown by 1 unit.
juce::Rectangle<float> SeqGrid::laneStepBounds (const PaintLayout& d, int i) const
{
    return juce::Rectangle<float> (margin + (float) i * d.w, d.lane.getY(), d.w, d.lane.getHeight()).expanded (1.0f);
}

void SeqGrid::paintColumn (juce::Graphics& g, const PaintLayout& d, int i)
{
    // One column, in the order its drawings overlap the next column's: the cell, the
    // liquid with its marks, the slide line, the play-head outline, the group number.
    static const juce::String groupNumbers[] = { "1", "2", "3", "4", "5", "6", "7", "8" };
    const auto& st = shown.steps[(size_t) i];
    const auto cell = cellBounds (i, d.columns);
    const bool sounding = st.on && i < d.length;

    g.setColour (cellColour (i, d.length));
    g.fillRoundedRectangle (cell, 3.0f);

    if (sounding)
        paintStepLiquid (g, d, i, cell);

    if (sounding && st.slide)
    {
        const float e = d.w > 20.0f ? 2.5f : 1.5f;
        const float y = cell.getY() + 12.0f;
        const float nextLeft = margin + (float) (i + 1) * d.w + e;
        g.setColour (withAlphaByte (Palette::accent, 217));
        g.drawLine (cell.getRight() - 3.0f, y, nextLeft + 3.0f, y, 1.6f);
    }

    if (i == d.current)
    {
        g.setColour (withAlphaByte (Palette::white, 140));
        g.drawRoundedRectangle (cell, 3.0f, 1.0f);
    }

    if (i % 4 == 0)
    {
        g.setColour (withAlphaByte (Palette::textMuted, 191));
        g.setFont (getCachedFont (8.0f, juce::Font::bold, 0.0f));
        g.drawText (groupNumbers[(i / 4) % 8],
                    juce::Rectangle<float> (cell.getX(), d.area.getBottom() + 2.0f, 2.0f * d.w, 9.0f),
                    juce::Justification::centredLeft, true);
    }
}

void SeqGrid::paintStepLiquid (juce::Graphics& g, const PaintLayout& d, int i, juce::Rectangle<float> cell)
{
    // A sounding step: the liquid at its pitch (brighter near the play-head), then
    // its ratchet bars, lock diamond and probability dashes, clipped to the cell.
    const auto& st = shown.steps[(size_t) i];
    // Shared scratch paths: slot 7 holds the clip and slot 6 the diamond, and both are cleared
    // before use.
    auto& paths = getScratchPaths();
    const auto q = liquidOf (st, i, d);

    juce::Graphics::ScopedSaveState save (g);
    auto& clip = paths[7];
    clip.clear();
    clip.addRoundedRectangle (cell, 3.0f);
    g.reduceClipRegion (clip);

    drawLiquidWaves (g, cell, q.level, d.t, 1.3f * (float) i,
                     withAlphaFraction (st.acc ? Palette::hot : Palette::accent, q.alpha),
                     withAlphaByte (Palette::accentDark, 64), q.amplitude);

    if (st.rat > 1)
    {
        g.setColour (withAlphaByte (Palette::white, 166));
        // rat - 1 bars stacked 4 units apart from the bottom. Ratchet 3 draws bars at bottom-8 and
        // bottom-12.
        for (int j = 1; j < st.rat; ++j)
            g.fillRect (juce::Rectangle<float> (cell.getX() + 2.0f, cell.getBottom() - 4.0f - 4.0f * (float) j,
                                                cell.getWidth() - 4.0f, 1.2f));
    }

    const bool indexLock = ! std::isnan (st.lkIdx);
    if (indexLock || ! std::isnan (st.lkCut))
    {
        const float cx = cell.getCentreX(), cy = cell.getY() + 7.0f;
        auto& diamond = paths[6];
        diamond.clear();
        diamond.addTriangle (cx - 3.0f, cy, cx, cy - 3.0f, cx + 3.0f, cy);
        diamond.addTriangle (cx - 3.0f, cy, cx + 3.0f, cy, cx, cy + 3.0f);
        // Hot when the index is locked, white when only the cutoff is.
        g.setColour (indexLock ? Palette::hot : Palette::white);
        g.fillPath (diamond);
    }

    // Dashes down the right edge mark a probability below 100 %.
    if (st.prob < 0.999f)
    {
        g.setColour (withAlphaByte (Palette::white, 128));
        for (float y = cell.getY() + 3.0f; y < cell.getBottom() - 3.0f; y += 6.0f)
            g.fillRect (juce::Rectangle<float> (cell.getRight() - 2.5f, y, 1.0f, 3.0f));
    }
}

void SeqGrid::paintPlayhead (juce::Graphics& g, const PaintLayout& d)
{
    // A glow over the current column and a wave-shaped line above the cells.
    using juce::PathStrokeType;
    const auto& area = d.area;
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (6, juce::roundToInt (area.getY() - 14.0f), juce::roundToInt (area.getWidth() + 4.0f),
                        juce::roundToInt (area.getHeight() + 28.0f));
    const float px = margin + d.w * playhead;

    // 61 points. Each one's height is a 7-unit bump peaking at the play-head plus a 1-unit ripple
    // that moves with time.
    wavePath.clear();
    for (int k = -30; k <= 30; ++k)
    {
        const float fk = (float) k;
        const float x = px + 0.09f * d.w * fk;
        const float y = (area.getY() - 1.0f) - 7.0f * std::exp (-5.0f * juce::square (fk / 30.0f))
                        + std::sin (0.7f * fk + 6.0f * d.t);
        if (k == -30)
            wavePath.startNewSubPath (x, y);
        else
            wavePath.lineTo (x, y);
    }

    // The glow fades from the top of the cells to nothing at the bottom.
    g.setGradientFill (juce::ColourGradient (withAlphaByte (Palette::accent, 36), 0.0f, area.getY(),
                                             withAlphaByte (Palette::accent, 0), 0.0f, area.getBottom(), false));
    g.fillRect (juce::Rectangle<float> (px - 0.6f * d.w, area.getY(), 1.2f * d.w, area.getHeight()));

    // A wide faint stroke under a thin bright one gives the line a halo.
    g.setColour (withAlphaByte (Palette::accent, 76));
    g.strokePath (wavePath, PathStrokeType (5.0f, PathStrokeType::curved, PathStrokeType::rounded));
    g.setColour (withAlphaByte (Palette::white, 235));
    g.strokePath (wavePath, PathStrokeType (1.4f, PathStrokeType::curved, PathStrokeType::rounded));
}

void SeqGrid::paintModLane (juce::Graphics& g, const PaintLayout& d) const
{
    // The lane's track and middle line, then one bar per step from the middle.
    const auto& lane = d.lane;
    // Skips everything when the repaint does not touch the lane.
    if (! g.clipRegionIntersects (wholeUnits (lane.expanded (1.0f))))
        return;
    g.setColour (withAlphaByte (Palette::white, 10));
    g.fillRoundedRectangle (lane, 3.0f);
    if (d.area.getWidth() > 0.0f)
    {
        g.setColour (withAlphaByte (Palette::white, 20));
        g.fillRect (juce::Rectangle<float> (lane.getX(), (float) (int) (lane.getY() + lane.getHeight() / 2.0f),
                                            lane.getWidth(), 1.0f));
    }

    const int laneLength = rawInt (modLaneLength);
    const int laneStep = d.laneStep;
    const float destAlpha = readRaw (modLaneDest) > 0.5f ? 0.85f : 0.35f;
    const float inset = d.w > 20.0f ? 3.0f : 2.0f;
    const float L = lane.getHeight();
    const float half = (L - 4.0f) / 2.0f;
    for (int i = 0; i < d.columns; ++i)
    {
        // A value of ±1 fills half the usable height. Positive bars grow up from the middle and
        // negative ones down, and a zero value still shows 1 unit. At lane height 22: half = 9, so
        // 0.5 gives a 4.5-unit bar.
        const float bar = (L - 4.0f) * shown.mod[(size_t) i] * 0.5f;
        const juce::Rectangle<float> r (margin + (float) i * d.w + inset,
                                        lane.getY() + 2.0f + half - juce::jmax (bar, 0.0f),
                                        juce::jmax (d.w - 2.0f * inset, 0.0f), juce::jmax (std::abs (bar), 1.0f));
        // The lit step is white only while playing. Steps past the lane length are faint, and the
        // whole lane dims while it has no destination.
        const auto colour = d.playing && i == laneStep ? Palette::white : Palette::hot;
        g.setColour (withAlphaFraction (colour, i < laneLength ? destAlpha : 0.12f));
        g.fillRect (r);
    }
}

void SeqGrid::paintStatus (juce::Graphics& g) const
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    // Skips drawing unless there is text and the repaint touches the strip at the top where it is
    // drawn right-aligned.
    if (statusText.isEmpty() || ! g.clipRegionIntersects ({ 10, 4, juce::jmax (0, getWidth() - 20), 16 }))
        return;
    g.setColour (Palette::text);
    g.setFont (getCachedFont (9.0f, juce::Font::bold, 0.12f));
    g.drawText (statusText,
                juce::Rectangle<float> (12.0f, 6.0f, juce::jmax (W - 24.0f, 0.0f), juce::jmax (H - 12.0f, 0.0f)),
                juce::Justification::topRight, true);
}

void SeqGrid::paintFrame (juce::Graphics& g) const
{
    // The outline and its rounded corners lie within 11 units of the edges.
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    // The frame is redrawn only when the repaint touches one of the four edge strips.
    if (! g.clipRegionIntersects (getLocalBounds().withTrimmedLeft (11).withTrimmedRight (11).removeFromTop (2))
        && ! g.clipRegionIntersects (getLocalBounds().withTrimmedLeft (11).withTrimmedRight (11).removeFromBottom (2))
        && ! g.clipRegionIntersects (getLocalBounds().removeFromLeft (11))
        && ! g.clipRegionIntersects (getLocalBounds().removeFromRight (11)))
        return;
    g.setColour (withAlphaByte (Palette::white, 18));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (W - 1.0f, 0.0f), juce::jmax (H - 1.0f, 0.0f), 10.0f, 1.0f);
}
