#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's look-and-feel: palette colours for the stock widgets, pill-shaped
// combo boxes and liquid-filled glass knobs. Installed once on the content.
class LiquidLook : public juce::LookAndFeel_V4
{
public:
    LiquidLook();

    // Closes the menus still drawn with it: the framework closes a menu whose target
    // has gone only on a later timer tick, and a look-and-feel must not outlive its users.
    ~LiquidLook() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // The slider property that asks for a value segment drawn from the middle of the sweep.
    static inline const juce::Identifier bipolarProperty { "bipolar" };
    // The slider property that gives the knob's identity for the phase of its
    // ripples (an integer); without it the slider object's address serves.
    static inline const juce::Identifier rippleIdentityProperty { "rippleIdentity" };

private:
    JUCE_DECLARE_NON_COPYABLE (LiquidLook)
};

// Opens one of the window's menus asynchronously, drawn in the look-and-feel of the
// component it is shown for (the options' target). The framework takes a menu's
// look-and-feel from the menu alone, never from its target, so every menu of the
// window is shown through here.
void showMenuInWindowLook (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                           std::function<void (int)> onResult);
