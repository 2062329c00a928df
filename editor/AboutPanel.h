#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The small button that opens the about panel (for now an empty square at its place).
class InfoButton : public juce::Component
{
public:
    explicit InfoButton (const juce::String& product) : productName (product) {}

    std::function<void()> onClick;
    const juce::String productName;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoButton)
};
