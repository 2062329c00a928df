/*
 * Gives the window's stock widgets their colours and draws the popup menus, pill combo boxes and
 * glass knobs for this look-and-feel. Drawing reuses the shared paths from getScratchPaths by
 * index (2 for the chevron and track, 3 for the value arc, 4 for the clip), clearing each before
 * use, and takes its fonts from getCachedFont. The destructor detaches and closes any desktop
 * window still drawn in this look. showMenuInWindowLook is the path by which a menu picks up that
 * look.
 */
#include "editor/LiquidLook.h"

#include "editor/Drawing.h"

LiquidLook::LiquidLook()
{
    using namespace juce;
    // Fully transparent, so text box and editor outlines and backgrounds draw nothing.
    const auto clear = Colours::transparentBlack;

    setColour (Slider::textBoxTextColourId, Palette::text);
    setColour (Slider::textBoxOutlineColourId, clear);
    setColour (Slider::textBoxBackgroundColourId, clear);
    // Alpha bytes run from 0 to 255: 89 is about 35% opacity, 64 about 25%.
    setColour (Slider::textBoxHighlightColourId, withAlphaByte (Palette::accent, 89));
    setColour (Label::textColourId, Palette::text);
    setColour (ComboBox::textColourId, Palette::text);
    setColour (ComboBox::arrowColourId, Palette::accent);
    setColour (PopupMenu::textColourId, Palette::text);
    setColour (PopupMenu::highlightedBackgroundColourId, withAlphaByte (Palette::accent, 64));
    setColour (PopupMenu::highlightedTextColourId, Palette::white);
    setColour (TextEditor::backgroundColourId, Palette::background);
    setColour (TextEditor::textColourId, Palette::text);
    setColour (TextEditor::highlightColourId, withAlphaByte (Palette::accent, 89));
    setColour (TextEditor::outlineColourId, clear);
    setColour (TextEditor::focusedOutlineColourId, Palette::accent);
    setColour (CaretComponent::caretColourId, Palette::accent);
    setColour (TooltipWindow::backgroundColourId, withAlphaByte (Palette::background, 242));
    setColour (TooltipWindow::textColourId, Palette::text);
    setColour (TooltipWindow::outlineColourId, withAlphaByte (Palette::accent, 102));
    setColour (AlertWindow::backgroundColourId, Palette::background);
    setColour (AlertWindow::textColourId, Palette::text);
    setColour (AlertWindow::outlineColourId, withAlphaByte (Palette::accent, 128));
    setColour (TextButton::buttonColourId, Colour (0xff0d2530));
    setColour (TextButton::textColourOffId, Palette::text);
    setColour (PopupMenu::headerTextColourId, Palette::accent);
}

LiquidLook::~LiquidLook()
{
    // A menu's sub-menus are windows of their own, each in this look too.
    auto& desktop = juce::Desktop::getInstance();
    // Counting down keeps the remaining indices valid if a window leaves the desktop's list while
    // it is being closed.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i); window != nullptr && &window->getLookAndFeel() == this)
        {
            // Detaching first means nothing painted after this refers to this object; hiding the
            // window and ending its modal state with result 0 then closes the menu.
            window->setLookAndFeel (nullptr);
            window->setVisible (false);
            window->exitModalState (0);
        }
}

//==============================================================================
void LiquidLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (Palette::background);
    g.setColour (withAlphaByte (Palette::accent, 76));
    g.drawRect (0, 0, width, height, 1);
}

juce::Font LiquidLook::getPopupMenuFont()
{
    return getCachedFont (12.5f);
}

// The menu is taken by value, so setting its look leaves the caller's copy alone; with no target,
// the menu keeps the look it already has.
void showMenuInWindowLook (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                           std::function<void (int)> onResult)
{
    // Sub-menus open in the look of the window they come from.
    if (auto* target = options.getTargetComponent())
        menu.setLookAndFeel (&target->getLookAndFeel());
    menu.showMenuAsync (options, std::move (onResult));
}

//==============================================================================
void LiquidLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // Inset by half a pixel so the 1 px outline stays inside the bounds; a corner of half the
    // height gives round ends. For example, height 24 gives an inner height of 23 and a corner of
    // 11.5.
    const auto r = juce::Rectangle<int> (width, height).toFloat().reduced (0.5f);
    const float corner = r.getHeight() * 0.5f;

    g.setColour (withAlphaFraction (Palette::white, box.isMouseOver (true) ? 0.09f : 0.05f));
    g.fillRoundedRectangle (r, corner);
    g.setColour (withAlphaByte (Palette::accent, 89));
    g.drawRoundedRectangle (r, corner, 1.0f);

    // The chevron spans from width-14 to width-8, 3 px tall, to the right of the label's area.
    const float cx = (float) width - 11.0f;
    const float cy = (float) height * 0.5f;
    auto& chevron = getScratchPaths()[2];
    chevron.clear();
    chevron.startNewSubPath (cx - 3.0f, cy - 1.5f);
    chevron.lineTo (cx, cy + 1.5f);
    chevron.lineTo (cx + 3.0f, cy - 1.5f);
    g.setColour (Palette::accent);
    g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font LiquidLook::getComboBoxFont (juce::ComboBox&)
{
    return getCachedFont (10.5f, juce::Font::bold);
}

void LiquidLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends at 8 + (width - 22) = width - 14, just where the chevron begins.
    label.setBounds (8, 0, box.getWidth() - 22, box.getHeight());
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centredLeft);
}

//==============================================================================
void LiquidLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    using juce::PathStrokeType;

    // The knob is capped at 46 px: an 80 by 60 area gives side 46 and track radius R = 20.
    const float side = juce::jmin (46.0f, (float) juce::jmin (width, height));
    const float R = side * 0.5f - 3.0f;
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    // The angle is linear in the position: with a sweep from -2.4 to 2.4, position 0.5 gives 0,
    // which is straight up.
    const float theta = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    const bool bipolar = (bool) slider.getProperties().getWithDefault (bipolarProperty, false);
    const bool active = slider.isMouseOverOrDragging();

    const float t = getAnimTimeSeconds();
    // A knob with an integer identity keeps the same ripple phase from one slider object to the
    // next; without one, knobs differ by address. For example, identity 1000 gives 1000 % 997 = 3,
    // so shimmer = 1.11.
    const auto& identity = slider.getProperties()[rippleIdentityProperty];
    const auto n = identity.isInt() ? (juce::pointer_sized_uint) (int) identity
                                    : reinterpret_cast<juce::pointer_sized_uint> (&slider);
    const float shimmer = (float) (n % 997u) * 0.37f;

    const PathStrokeType thin (2.5f, PathStrokeType::curved, PathStrokeType::rounded);
    auto& paths = getScratchPaths();

    auto& track = paths[2];
    track.clear();
    track.addCentredArc (cx, cy, R, R, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (withAlphaByte (Palette::white, 20));
    g.strokePath (track, thin);

    // A bipolar knob measures from the middle of the sweep. The min and max order the arc for
    // values on either side, and an arc within 0.001 rad of the origin is skipped.
    const float origin = bipolar ? (rotaryStartAngle + rotaryEndAngle) * 0.5f : rotaryStartAngle;
    if (std::abs (theta - origin) > 0.001f)
    {
        auto& value = paths[3];
        value.clear();
        value.addCentredArc (cx, cy, R, R, 0.0f, juce::jmin (theta, origin), juce::jmax (theta, origin), true);
        g.setColour (withAlphaFraction (Palette::accent, active ? 0.28f : 0.16f));
        // A wide, faint stroke under the thin one gives a glow, stronger while the knob is hovered
        // or dragged.
        g.strokePath (value, PathStrokeType (7.0f, PathStrokeType::curved, PathStrokeType::rounded));
        g.setColour (Palette::accent);
        g.strokePath (value, thin);
    }

    // The glass body sits 5.5 px inside the track: with R = 20, r = 14.5.
    const float r = R - 5.5f;
    const juce::Rectangle<float> body (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff0d2530), cx, cy - r, juce::Colour (0xff03090d), cx, cy + r, false));
    g.fillEllipse (body);

    {
        // The saved state restores the clip after the waves. The level passed runs from 0.06 at
        // position 0 to 0.96 at position 1.
        juce::Graphics::ScopedSaveState save (g);
        auto& clip = paths[4];
        clip.clear();
        clip.addEllipse (body);
        g.reduceClipRegion (clip);
        drawLiquidWaves (g, body, 0.06f + 0.9f * sliderPos, t, shimmer, withAlphaByte (Palette::accent, 191),
                         withAlphaByte (Palette::accentDark, 89), active ? 2.2f : 1.2f);
    }

    if (bipolar)
    {
        const float left = cx - r + 2.0f;
        const float right = cx + r - 2.0f;
        // On a very small knob (r below 2) the ends would cross, so the centre line is left out.
        if (right > left)
        {
            g.setColour (withAlphaByte (Palette::white, 64));
            g.drawHorizontalLine ((int) cy, left, right);
        }
    }

    g.setColour (withAlphaByte (Palette::white, 26));
    // A faint ellipse in the upper left of the body serves as its highlight.
    g.fillEllipse (cx - r + 0.35f * r, cy - r + 0.22f * r, 0.55f * r, 0.28f * r);
    g.drawEllipse (body, 1.0f);

    // Angle 0 puts the thumb at (cx, cy - R), the top, and it moves clockwise because y grows
    // downward.
    const float px = cx + R * std::sin (theta);
    const float py = cy - R * std::cos (theta);
    g.setColour (withAlphaByte (Palette::accent, 89));
    g.fillEllipse (px - 4.5f, py - 4.5f, 9.0f, 9.0f);
    g.setColour (Palette::white);
    g.fillEllipse (px - 2.25f, py - 2.25f, 4.5f, 4.5f);
}

juce::Label* LiquidLook::createSliderTextBox (juce::Slider& slider)
{
    // The base class builds the label; only its font, centring and text colour are set here.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (getCachedFont (10.0f));
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, Palette::text);
    return label;
}
