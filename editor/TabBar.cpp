/*
 * Two click selectors: a horizontal row of tabs whose underline eases toward the selected tab each
 * time tick runs, and a vertical stack of pills. Both map the pointer to an index by splitting
 * their size evenly. They store the index through changeAndRepaint and call onChange only when the
 * selection actually moved, so clicking the selected item does nothing.
 */
#include "editor/TabBar.h"

#include "editor/Drawing.h"
#include "editor/PaintLedger.h"
#include "editor/WidgetSteps.h"

#include <cmath>

TabBar::TabBar (juce::StringArray tabNames) : names (std::move (tabNames))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

TabBar::~TabBar() = default;

int TabBar::tabAt (float x) const
{
    // The result is not clamped: x at the right edge gives names.size(). Callers check first that
    // the list is not empty, and mouseDown clamps the result.
    const float tabWidth = (float) getWidth() / (float) names.size();
    return (int) (x / tabWidth);
}

void TabBar::mouseMove (const juce::MouseEvent& e)
{
    if (! names.isEmpty())
        changeAndRepaint (*this, hovered, tabAt (e.position.x));
}

void TabBar::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void TabBar::mouseDown (const juce::MouseEvent& e)
{
    if (names.isEmpty())
        return;
    const int index = juce::jlimit (0, names.size() - 1, tabAt (e.position.x));
    // onChange fires only when the selection changed.
    if (changeAndRepaint (*this, selected, index) && onChange)
        onChange (index);
}

void TabBar::tick()
{
    const float target = (float) selected;
    // Each tick closes 30 % of the remaining gap. Going from tab 0 to tab 2, the indicator sits at
    // 0.6, then 1.02, then 1.314. Repaints stop once it is within 0.001 of the target.
    if (std::abs (indicatorPos - target) > 0.001f)
    {
        indicatorPos += (target - indicatorPos) * 0.3f;
        repaint();
    }
}

void TabBar::paint (juce::Graphics& g)
{
    const ScopedPaintTime timing ("tab bar");
    const int n = names.size();
    if (n < 1)
        return;

    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const float T = W / (float) n;

    g.setFont (getCachedFont (10.0f, juce::Font::bold, 0.18f));
    for (int i = 0; i < n; ++i)
    {
        g.setColour (i == selected ? Palette::white : (i == hovered ? Palette::text : Palette::textMuted));
        g.drawText (names[i], juce::Rectangle<float> ((float) i * T, 0.0f, T, H - 4.0f), juce::Justification::centred,
                    true);
    }

    // The bar is 60 % of a tab wide and starts 20 % in, so it is centred on the tab. A fractional
    // indicatorPos puts it between two tabs.
    const float x0 = T * indicatorPos + 0.2f * T;
    const float y0 = H - 3.0f;
    g.setColour (withAlphaByte (Palette::accent, 64));
    // A translucent halo, 2 px larger on every side, sits under the solid bar.
    g.fillRoundedRectangle (x0 - 2.0f, y0 - 2.0f, juce::jmax (0.0f, 0.6f * T + 4.0f), 6.0f, 3.0f);
    g.setColour (Palette::accent);
    g.fillRoundedRectangle (x0, y0, 0.6f * T, 2.0f, 1.0f);
}

//==============================================================================
PillSelector::PillSelector (juce::StringArray segmentItems) : items (std::move (segmentItems))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

PillSelector::~PillSelector() = default;

void PillSelector::mouseDown (const juce::MouseEvent& e)
{
    const int n = items.size();
    if (n < 1)
        return;
    const float segment = (float) getHeight() / (float) n;
    // The clamp keeps a press on the bottom edge, where y / segment equals n, on the last pill.
    const int index = juce::jlimit (0, n - 1, (int) (e.position.y / segment));
    if (changeAndRepaint (*this, selected, index) && onChange)
        onChange (index);
}

void PillSelector::paint (juce::Graphics& g)
{
    const int n = items.size();
    if (n < 1)
        return;

    const float S = (float) getHeight() / (float) n;
    // Each pill is inset by 2 px. A corner of half the height rounds its ends fully. jmax keeps
    // sizes from going negative on a tiny component.
    const float h = juce::jmax (0.0f, S - 4.0f);
    const float w = juce::jmax (0.0f, (float) getWidth() - 4.0f);
    const float corner = h * 0.5f;

    g.setFont (getCachedFont (9.0f, juce::Font::bold, 0.14f));
    for (int i = 0; i < n; ++i)
    {
        const bool isSelected = i == selected;
        const juce::Rectangle<float> pill (2.0f, (float) i * S + 2.0f, w, h);
        g.setColour (isSelected ? withAlphaByte (Palette::accent, 76) : withAlphaByte (Palette::white, 10));
        g.fillRoundedRectangle (pill, corner);
        g.setColour (isSelected ? Palette::accent : withAlphaByte (Palette::white, 31));
        g.drawRoundedRectangle (pill, corner, 1.0f);
        g.setColour (isSelected ? Palette::white : Palette::textMuted);
        g.drawText (items[i], pill, juce::Justification::centred, true);
    }
}
