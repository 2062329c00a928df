#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "editor/AboutPanel.h"
#include "editor/Controls.h"
#include "editor/CurveViews.h"
#include "editor/FmScreen.h"
#include "editor/LiquidLook.h"
#include "editor/PresetBar.h"
#include "editor/SeqGrid.h"
#include "editor/TabBar.h"
#include "engine/core/ParameterTable.h"

class BrevakinAudioProcessor;

// Everything drawn in the window, laid out on a fixed 900 x 470 canvas that the
// editor scales as a whole. Owns the look-and-feel, the views and one control per
// parameter, each bound through the framework's attachments.
class BrevakinContent : public juce::Component
{
public:
    explicit BrevakinContent (BrevakinAudioProcessor&);
    ~BrevakinContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The window's refresh step, run by the editor's timer; true while the window is active.
    bool tick();

    // Brings what the window shows up to the present after the refresh step rested
    // for `seconds` (the window could not be seen): the play-head, the scope, the
    // meter, the tab indicator and the preset bar's status jump to where they would
    // be now instead of easing or replaying, and the next tick repaints everything.
    // Changes no component's visibility and repaints only the cached pictures it
    // changed: it may run at the start of a paint, before the parts are drawn.
    void catchUp (double seconds);

    // Runs first in every paint of the content, before anything is drawn (the
    // editor's wake-up when its window is painted while its refresh rests).
    std::function<void()> onPaint;

    void setPage (int page);
    void updateLfoVisibility();

    juce::Component* addControl (int page, ParamIndex parameter, const juce::String& caption,
                                 juce::Rectangle<int> bounds, int style);

    // Sequencer-section tools and the about panel.
    void showEuclidMenu();
    void applyEuclidChoice (int id, int length); // a Euclid menu result, for the length it was built for
    void applyRandomNotes();
    void shiftPattern (int direction);
    void showAbout();
    void onAboutClosed();    // the about panel has closed: its deletion is posted
    void deleteAboutPanel(); // the posted step

    struct ControlEntry
    {
        juce::Component* component = nullptr;
        int page = -1;     // 0 OSC, 1 FILTER, 2 MOD, 3 FX; -1 on every page
        int lfoIndex = -1; // 0 or 1 for a control of LFO 1 or LFO 2
    };

    static constexpr int canvasWidth = 900;
    static constexpr int canvasHeight = 470;

    BrevakinAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& apvts;
    LiquidLook look;
    PresetBar presetBar;
    FmScreen fmScreen;
    SeqGrid seqGrid;
    TabBar tabBar;
    LiquidMeter meter;
    PillSelector lfoSelector;
    CurveView ampCurve, modEnvCurve, lfoCurve;
    PillButton euclidButton, randomNotesButton, shiftLeftButton, shiftRightButton;
    juce::OwnedArray<juce::Component> ownedControls;
    std::vector<ControlEntry> controls;
    std::array<juce::Component*, 2> rateControls {};
    std::array<juce::Component*, 2> syncRateControls {};
    juce::Rectangle<int> tabPanelArea, seqPanelArea, seqControlsArea;
    juce::String versionText;
    InfoButton infoButton;
    std::unique_ptr<juce::Component> aboutPanel;
    int currentPage = 0;

    // Refresh and paint state. The background cache: the animated background drawn
    // at half the pixel scale, scaled up, with the glass panels, the logo, the
    // version text and the divider drawn over it at the full scale; renewed at full
    // repaints and when the pixel scale changes. The widgets over it draw from their
    // own cached images (setBufferedToImage).
    int mouseHoldCountdown = 0;
    juce::Image backgroundImage, backgroundHalfImage;
    juce::Image backgroundBaseImage;          // the half layer's still base gradient, kept per size
    AnimatedBackgroundCache backgroundLayers; // the glow's picture and the waves' still bodies
    // The still part drawn over the half layer (panels, texts, divider), drawn once
    // per pixel scale and layout into a transparent image, and the area it covers.
    juce::Image overlayImage;
    juce::RectangleList<int> overlayArea;
    // Parts of the panels drawn in the half layer: the flat insides (with the still
    // base) and the sheens between the outlines (over the moving layers).
    struct HalfLayerPart
    {
        juce::Rectangle<float> area;
        juce::Rectangle<int> panel;
    };
    std::vector<HalfLayerPart> overlayHalfFills, overlayHalfSheens;
    bool overlayDirty = true;
    float cachedScale = 0.0f;
    bool backgroundDirty = true;
    double lastFullRepaintTime = 0.0;
    Knob* hoveredKnob = nullptr;

    // What each curve view was last drawn from (the LFO view: the LFO shown and its shape).
    CurveInputs<4> ampCurveInputs;
    CurveInputs<3> modCurveInputs;
    CurveInputs<2> lfoCurveInputs;

    static constexpr double fullRepaintIntervalActive = 0.125;
    static constexpr double fullRepaintIntervalIdle = 0.25;
    static const juce::Rectangle<int> logoWaveArea;

private:
    // The steps of the constructor.
    void addLayoutRows();      // the controls and views of the layout table, in its order
    void addSequencerTools();  // the pattern tool buttons
    void findTickParameters(); // the parameters the refresh step reads

    // The steps of paint.
    void rebuildBackgroundCache (float scale);
    void drawCacheOverlay (juce::Graphics& scaled) const;
    void renewOverlayImage (float scale);
    void drawDivider (juce::Graphics& scaled) const;
    void paintLogoWave (juce::Graphics&) const;
    float rawValue (ParamIndex parameter) const;

    // Parameters the refresh step reads every tick, looked up once.
    struct TickParameters
    {
        const std::atomic<float>* lfoSync[2] {};
        const std::atomic<float>* lfoShape[2] {};
        std::array<const std::atomic<float>*, 4> amp {};
        std::array<const std::atomic<float>*, 3> mod {};
    } tickParams;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrevakinContent)
};
