#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

#include "editor/Drawing.h"
#include "engine/core/sequencer/Pattern.h"

class BrevakinAudioProcessor;

// The sequencer's step editor: one liquid tube per step (its level is the pitch),
// marks for accent, ratchets, probability, locks and slides, the modulation-lane
// bars underneath and a wave-shaped play-head. Every edit goes to the pattern
// store's working copy and is published to the audio thread at once.
class SeqGrid
    : public juce::Component
    , public juce::SettableTooltipClient
{
public:
    explicit SeqGrid (BrevakinAudioProcessor&);
    ~SeqGrid() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Geometry, from the current size.
    juce::Rectangle<float> noteArea() const;
    juce::Rectangle<float> modLaneArea() const;
    int getColumnCount() const;
    int stepAtX (float x) const;

    void setPitchFromY (int step, float y);
    void setModLaneValue (int step, float y);
    juce::String noteName (const Step&) const;
    static int stepPitch (const Step& s) noexcept { return s.note + 12 * s.oct; }

    // The play-head position in steps for a host position, -1 when the sequencer
    // does not run (transport stopped or "KEYS" mode).
    static float playheadFor (bool hostPlaying, float seqMode, float seqRate, float seqLength, double ppq);
    // Sets `playhead` from the processor's readouts; does not repaint.
    void updatePlayhead();

    // Repaints what moved since the last paint while the sequencer runs, each part
    // by its own rectangle: the liquid surfaces, the columns the play-head's glow
    // reaches (where it was and where it is), the play-head's wave and the lit step
    // of the modulation lane. When anything else the grid shows has changed (the
    // pattern, a length, the hover, the status line), the whole grid.
    // Returns the rectangles asked for (view units).
    juce::RectangleList<int> repaintMovingParts();

    // The step menu for column s, with the knob values to lock captured now.
    juce::PopupMenu buildStepMenu (int s, float fmIndexValue, float cutoffValue) const;
    void showStepMenu (int s);
    void handleStepMenuResult (int id, int s, float fmIndexValue, float cutoffValue);

    BrevakinAudioProcessor& processor;
    int dragMode = 0; // 0 none, 1 a press on a step, 2 a drag in the modulation lane
    int dragStep = -1;
    int hoverStep = -1;
    bool dragMoved = false;
    float playhead = -1.0f;
    juce::String statusText;
    juce::Path wavePath;

private:
    // Runs `edit` on the store's working copy, publishes it and repaints.
    template <typename Edit>
    void commitPattern (Edit&& edit);

    // What the steps of paint share: the note and lane areas, the columns and
    // their width, the pattern length, the play-head's column, the clock.
    struct PaintLayout
    {
        juce::Rectangle<float> area, lane;
        int columns = 16;
        float w = 0.0f;
        int length = 0;
        bool playing = false;
        int current = -1;
        float t = 0.0f;
        int laneStep = -1;
    };
    PaintLayout paintLayout() const;

    // A sounding step's liquid: its play-head glow, level, opacity and wave height.
    struct Liquid
    {
        float glow, level, alpha, amplitude;
    };
    Liquid liquidOf (const Step&, int column, const PaintLayout&) const;

    // Where a column, the play-head and a lane step draw, and where a liquid's
    // surface moves: rectangles that hold every pixel they may touch.
    juce::Rectangle<float> columnPaintBounds (const PaintLayout&, int column) const;
    std::array<juce::Rectangle<float>, 2> playheadBounds (const PaintLayout&, float position) const;
    juce::Rectangle<float> surfaceBand (const PaintLayout&, int column) const;
    juce::Rectangle<float> laneStepBounds (const PaintLayout&, int column) const;

    // What the still picture shows besides the size: when any of it changes the
    // picture is drawn anew.
    struct StillKey
    {
        int columns = 0, length = 0, laneLength = 0;
        bool laneDestOn = false;
        int hover = -1;
        juce::String status;
        Pattern pattern;
        bool operator== (const StillKey&) const;
    } stillKey;
    StillKey stillKeyFor (const PaintLayout&, const Pattern&) const;
    juce::Image stillLayer;
    void movingParts (const PaintLayout&, juce::RectangleList<int>& parts) const;
    void paintParts (juce::Graphics&, const PaintLayout&);
    juce::RectangleList<int> moving, paintedMoving; // the moving parts being drawn, and as the last paint drew them
    bool paintedOnce = false;

    // The steps of paint, in drawing order.
    void paintBackground (juce::Graphics&);
    juce::Image backgroundTint; // the still tint under everything, per size and pixel scale
    void paintColumn (juce::Graphics&, const PaintLayout&, int column);
    void paintStepLiquid (juce::Graphics&, const PaintLayout&, int column, juce::Rectangle<float> cell);
    void paintPlayhead (juce::Graphics&, const PaintLayout&);
    void paintModLane (juce::Graphics&, const PaintLayout&) const;
    void paintStatus (juce::Graphics&) const;
    void paintFrame (juce::Graphics&) const;

    juce::Rectangle<float> cellBounds (int column, int columns) const;
    juce::Colour cellColour (int column, int length) const;
    int rawInt (const std::atomic<float>* v) const noexcept { return (int) readRaw (v); }
    Step stepCopy (int s) const;
    void setHover (int column);
    void refreshHoverStatus();

    juce::Point<float> pressPosition;
    Pattern shown; // the working copy as of the last paint
    const std::atomic<float>*seqLength = nullptr, *modLaneLength = nullptr, *seqMode = nullptr, *seqRate = nullptr,
          *scale = nullptr, *rootNote = nullptr, *seqOctave = nullptr, *modLaneDest = nullptr, *fmIndex = nullptr,
          *cutoff = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqGrid)
};
