#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The row of page tabs with a sliding indicator, stepped by the window's tick.
class TabBar : public juce::Component
{
public:
    explicit TabBar (juce::StringArray names);
    ~TabBar() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // One animation step: the indicator moves 30 % of the way to the selected tab.
    void tick();

    std::function<void (int)> onChange;
    juce::StringArray names;
    int selected = 0;
    int hovered = -1;
    float indicatorPos = 0.0f;

private:
    int tabAt (float x) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabBar)
};

// A vertical stack of pill segments, one of them selected.
class PillSelector : public juce::Component
{
public:
    explicit PillSelector (juce::StringArray items);
    ~PillSelector() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void (int)> onChange;
    juce::StringArray items;
    int selected = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillSelector)
};
