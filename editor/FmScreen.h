#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "editor/Drawing.h"

class BrevakinAudioProcessor;

// The scope at the top left: the plug-in's real output, read from the processor's
// scope rings, as two cycles of the played note ("ONDE") or the last bar as a
// min/max envelope ("MESURE"), over the theoretical FM waveform; note ripples and
// readouts. Dragging edits the FM index (vertically) and the B ratio (horizontally).
class FmScreen
    : public juce::Component
    , public juce::SettableTooltipClient
{
public:
    explicit FmScreen (BrevakinAudioProcessor&);
    ~FmScreen() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // One animation step; true while something still moves (a ripple or the level).
    bool tick();

    // Repaints what moves while the screen animates, each part by its own
    // rectangle: the trace's box, the ripples (where they were painted and where
    // they will be), the falling drops and the live indicator; the readout when
    // its text or colour changes. The frame, the mode buttons, the labels and the
    // faint theoretical waveform are still parts, drawn from images.
    // Returns the rectangles asked for (view units).
    juce::RectangleList<int> repaintMovingParts();

    // After the refresh rested: the level and the trace's gain jump to the present
    // (the gain at the next paint), and notes played meanwhile leave no ripple.
    void catchUp();

    juce::Rectangle<float> modeButtonBounds (int modeIndex) const;

    // The theoretical oscillator, the voice's own: sine (0) through triangle (0.5) to a
    // saturated sine (1).
    static float waveShape (float phase, float shape);

    // Samples shown in "ONDE": two carrier cycles, 48..4096.
    static int waveWindowLength (double sampleRate, float carrierHz);
    // Envelope points of one 4-beat bar in "MESURE", 32..4095.
    static int barEnvelopePoints (double bpm, double sampleRate);

    struct NoteTrail
    {
        float time = -100.0f;
        float position = 0.5f;
        float strength = 0.0f;
        int rippleCount = 0;
        bool accent = false;
    };

    static constexpr int numTrails = 12;

    BrevakinAudioProcessor& processor;
    std::array<NoteTrail, numTrails> trails {};
    int trailWriteIndex = 0;
    int lastNoteCount = 0;
    float smoothedLevel = 0.0f;
    bool dragging = false;
    float dragStartIndex = 0.0f, dragStartRatio = 0.0f;
    juce::Path theoryPath, fillPath, linePath;
    int mode = 0; // 0 "ONDE", 1 "MESURE"
    float autoGain = 1.0f;
    bool settleGain = false; // the next paint sets the gain instead of easing it
    juce::String levelText;
    int levelNoteKey = -2, levelDbKey = -2;
    juce::String readoutText;
    int readoutKey = -1;

private:
    // The drawing area: width W, height H, trace width P, trace height Q, middle
    // line M and amplitude A.
    struct Geometry
    {
        float W, H, P, Q, M, A;
    };
    Geometry geometry() const;

    // The steps of paint, in drawing order. The two tracers fill linePath and
    // fillPath and return the peak of what they read.
    void paintBackground (juce::Graphics&);
    void paintRipples (juce::Graphics&, const Geometry&);
    void paintTheory (juce::Graphics&, const Geometry&, float fmIndex, float ratio, bool fmModeOn);
    void paintTheoryWave (juce::Graphics&, const Geometry&, float fmIndex, float ratio, bool fmModeOn);
    void paintBeatLines (juce::Graphics&, const Geometry&) const;
    float traceWaveform (const Geometry&);
    float traceBar (const Geometry&);
    void paintTrace (juce::Graphics&, const Geometry&, bool silent);
    void updateReadoutText (float fmIndex, float ratio, bool fmModeOn);
    void paintReadout (juce::Graphics&, const Geometry&);
    void updateLevelText (float peak, bool silent);
    void paintLiveIndicator (juce::Graphics&, bool silent) const;
    void paintLiveLabel (juce::Graphics&) const;
    void paintModeButtons (juce::Graphics&) const;
    void paintFrame (juce::Graphics&, const Geometry&) const;

    // Where things are drawn (view units): the box the trace may take, a note's
    // ripples or drop between two times, the live indicator, the readout, the
    // theoretical waveform or the beat lines.
    juce::Rectangle<int> traceZone (const Geometry&) const;
    juce::Rectangle<int> rippleBox (const NoteTrail&, const Geometry&, float from, float to) const;
    juce::Rectangle<int> dropBox (const NoteTrail&, const Geometry&, float from, float to) const;
    static juce::Rectangle<int> liveIndicatorBox() { return { 12, 8, 188, 16 }; }
    juce::Rectangle<int> readoutBox (const Geometry&) const;
    juce::Rectangle<int> theoryBox (const Geometry&) const;

    // The still picture under the moving parts, with the theoretical waveform
    // (while it holds still) and without it, and what they were drawn from.
    struct TheoryKey
    {
        int mode = -1;
        float fmIndex = 0.0f, ratio = 0.0f, shapeA = 0.0f, shapeB = 0.0f, mix = 0.0f, feedback = 0.0f;
        bool fmModeOn = false;
        bool operator== (const TheoryKey&) const;
    };
    TheoryKey theoryKey (float fmIndex, float ratio, bool fmModeOn) const;
    juce::Image stillWithTheory, stillWithoutTheory;
    TheoryKey stillTheoryKey, theoryPaintedKey;
    bool theoryChanging = false; // it changed at the last paint too
    int stillMode = -1;
    bool readoutDragging = false; // the readout's colour as last painted

    juce::Rectangle<int> paintedMoving; // what moved as the last paint drew it: the trace and ripples
    std::array<juce::Rectangle<int>, numTrails> paintedDrops {}; // and the drops
    bool readoutChanged = false; // the readout's text or colour changed since the last paint

    juce::RangedAudioParameter* ratioParameter() const;

    juce::RangedAudioParameter *fmIndexParam = nullptr, *ratioParam = nullptr, *freeRatioParam = nullptr;
    const std::atomic<float>*oscAShape = nullptr, *oscBShape = nullptr, *oscMix = nullptr, *fmFeedback = nullptr,
          *fmMode = nullptr, *oscBFree = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FmScreen)
};
