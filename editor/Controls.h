#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The controls of the synth pages and the sequencer section. Each bound control
// carries its parameter id as its component id.

// Caption, rotary slider and value box, bound to a float or int parameter.
class Knob : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState& apvts, const juce::String& paramID, const juce::String& caption,
          bool bipolar, const juce::String& tooltip = {});
    ~Knob() override;

    void resized() override;

    juce::Label label;
    juce::Slider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

// An on/off pill with an icon at its left end, bound to a bool parameter.
class PillToggle : public juce::Button
{
public:
    enum IconKind
    {
        clockIcon = 0,
        circularArrowIcon = 1,
        waveIcon = 3
    };

    PillToggle (juce::AudioProcessorValueTreeState& apvts, const juce::String& paramID, const juce::String& text,
                int iconKind);
    ~PillToggle() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    int iconKind;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillToggle)
};

// Caption and drop-down list, bound to a choice parameter.
class ChoiceControl : public juce::Component
{
public:
    ChoiceControl (juce::AudioProcessorValueTreeState& apvts, const juce::String& paramID, const juce::String& caption);
    ~ChoiceControl() override;

    void resized() override;

    juce::Label label;
    juce::ComboBox comboBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceControl)
};

// A push button in the pill style; not bound to a parameter.
class PillButton : public juce::Button
{
public:
    explicit PillButton (const juce::String& name);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillButton)
};
