/*
 * Builds the editor's parameter-bound controls: a rotary knob, an on/off pill toggle and a
 * drop-down, each carrying its parameter id as its component id, plus an unbound pill push button.
 * The knob and the drop-down share an uppercase caption, which setUpCaption prepares and
 * placeCaption lays across their top, and their main widget takes the rest of the height. Each
 * control is bound through an APVTS attachment only when the tree knows the id. The pills draw
 * themselves with rounded ends, colours from Palette and paths borrowed from the shared scratch
 * set.
 */
#include "editor/Controls.h"

#include "editor/Drawing.h"
#include "engine/plugin/Parameters.h"
#include "editor/LiquidLook.h"

namespace
{
void setUpCaption (juce::Component& owner, juce::Label& label, const juce::String& caption)
{
    label.setText (caption.toUpperCase(), juce::dontSendNotification);
    label.setFont (getCachedFont (8.8f, juce::Font::bold, 0.12f));
    label.setColour (juce::Label::textColourId, Palette::textMuted);
    label.setJustificationType (juce::Justification::centred);
    // The caption ignores the mouse, so a click on it reaches the control beneath.
    label.setInterceptsMouseClicks (false, false);
    owner.addAndMakeVisible (label);
}

// The caption across the top of the owner, at most 12 pixels high; returns its height.
int placeCaption (juce::Component& owner, juce::Label& label)
{
    const int c = juce::jmin (owner.getHeight(), 12);
    label.setBounds (0, 0, owner.getWidth(), c);
    return c;
}
} // namespace

//==============================================================================
Knob::Knob (juce::AudioProcessorValueTreeState& apvts, const juce::String& paramID, const juce::String& caption,
            bool bipolar, const juce::String& tooltip)
{
    setComponentID (paramID);
    setUpCaption (*this, label, caption);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The dial runs from 1.25 pi to 2.75 pi: a 270-degree sweep with its gap at the bottom, since
    // JUCE measures angles clockwise from twelve o'clock. The true flag stops dragging at both
    // ends rather than wrapping.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 14);
    slider.setMouseDragSensitivity (200);
    slider.getProperties().set (LiquidLook::bipolarProperty, bipolar);
    // Its ripples' phase from its parameter's row (131 x the index, taken modulo the
    // prime 997: a different phase for every knob, neighbours well apart), so that
    // the window draws the same pixels every time it is opened.
    if (const int index = findParameterIndex (paramID.toRawUTF8()); index >= 0)
        slider.getProperties().set (LiquidLook::rippleIdentityProperty, 131 * index);
    slider.setTooltip (tooltip);
    addAndMakeVisible (slider);

    // An id the tree does not know leaves the knob unbound.
    if (auto* parameter = apvts.getParameter (paramID))
    {
        // The attachment also hands typed text to the parameter's own reader, as the
        // host's string-to-value call does: "2 kHz", "-6", "1.2 s"; text it cannot
        // read leaves the value.
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, paramID, slider);
        // A double-click, or a single click with alt held, returns the knob to the parameter's
        // default in plain units.
        slider.setDoubleClickReturnValue (true, defaultPlainValue (*parameter), juce::ModifierKeys::altModifier);
    }
}

Knob::~Knob() = default;

void Knob::resized()
{
    const int c = placeCaption (*this, label);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, getWidth(), 14);
    slider.setBounds (0, c, getWidth(), getHeight() - c);
}

//==============================================================================
PillToggle::PillToggle (juce::AudioProcessorValueTreeState& apvts, const juce::String& paramID,
                        const juce::String& buttonText, int kind)
    : juce::Button (buttonText),
      iconKind (kind)
{
    setComponentID (paramID);
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    if (apvts.getParameter (paramID) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, paramID, *this);
}

PillToggle::~PillToggle() = default;

void PillToggle::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    using juce::PathStrokeType;

    // The pill sits 2 pixels inside each edge, and the clamp keeps a control under 4 pixels from
    // producing negative sizes. Because c is half the height, both ends are full semicircles.
    const float w = juce::jmax (0.0f, (float) getWidth() - 4.0f);
    const float h = juce::jmax (0.0f, (float) getHeight() - 4.0f);
    const float c = h * 0.5f;
    const juce::Rectangle<float> pill (2.0f, 2.0f, w, h);
    const bool on = getToggleState();

    if (on)
    {
        g.setColour (withAlphaByte (Palette::accent, 36));
        // When the toggle is on, a faint glow 1.5 pixels wider on every side goes under the pill,
        // and the pill's gradient then runs from its top edge to its bottom edge.
        g.fillRoundedRectangle (0.5f, 0.5f, w + 3.0f, h + 3.0f, c + 1.5f);
        g.setGradientFill (juce::ColourGradient (withAlphaByte (Palette::accent, 97), 2.0f, 2.0f,
                                                 withAlphaByte (Palette::accentDark, 64), 2.0f, h + 2.0f, false));
    }
    else
    {
        g.setColour (withAlphaByte (Palette::white, highlighted ? 20 : 10));
    }
    g.fillRoundedRectangle (pill, c);

    g.setColour (on ? withAlphaByte (Palette::accent, 230) : withAlphaByte (Palette::white, 31));
    g.drawRoundedRectangle (pill, c, down ? 1.6f : 1.0f);

    // iy is the pill's vertical middle (2 + h / 2), and ix lies 3 pixels right of the left cap's
    // centre. For example, a 24-pixel-high toggle gives h 20, c 10 and the icon at (15, 12).
    const float ix = c + 5.0f;
    const float iy = c + 2.0f;
    const PathStrokeType stroke (1.3f, PathStrokeType::curved, PathStrokeType::rounded);
    auto& paths = getScratchPaths();
    auto& icon = paths[5];
    icon.clear();
    g.setColour (on ? Palette::white : Palette::textMuted);

    if (iconKind == clockIcon)
    {
        g.drawEllipse (ix - 4.0f, iy - 4.0f, 8.0f, 8.0f, 1.2f);
        icon.startNewSubPath (ix, iy - 2.6f);
        icon.lineTo (ix, iy);
        icon.lineTo (ix + 2.2f, iy + 0.8f);
        g.strokePath (icon, stroke);
    }
    else if (iconKind == circularArrowIcon)
    {
        // The arc has radius 4 and runs from 0.6 to 5.2 radians. The arrowhead is placed at the
        // arc's end by the same angle convention, with x from the sine and y from minus the
        // cosine.
        icon.addCentredArc (ix, iy, 4.0f, 4.0f, 0.0f, 0.6f, 5.2f, true);
        g.strokePath (icon, stroke);
        const float px = ix + 4.0f * std::sin (5.2f);
        const float py = iy - 4.0f * std::cos (5.2f);
        auto& head = paths[6];
        head.clear();
        head.addTriangle (px - 2.2f, py - 2.0f, px + 2.2f, py - 0.4f, px - 0.2f, py + 2.4f);
        g.fillPath (head);
    }
    else if (iconKind == waveIcon)
    {
        icon.startNewSubPath (ix - 4.0f, iy);
        // Ten segments span 8 pixels (0.8 each) and about one sine period, since 0.63 x 10 is
        // close to 2 pi. An iconKind with no branch here draws no icon.
        for (int k = 1; k <= 10; ++k)
            icon.lineTo (ix - 4.0f + 0.8f * (float) k, iy + 2.2f * std::sin (0.63f * (float) k));
        g.strokePath (icon, stroke);
    }

    g.setFont (getCachedFont (9.5f, juce::Font::bold, 0.1f));
    g.setColour (on ? Palette::white : withAlphaByte (Palette::text, 191));
    // The text starts past the icon, at h + 4, and stops 6 pixels short of the pill's right edge.
    // With h 20 and w 96 it spans x 24 to 92 in a pill that ends at 98.
    const float textX = h + 4.0f;
    const float textW = juce::jmax (0.0f, w + 2.0f - textX - 6.0f);
    g.drawText (getButtonText(), juce::Rectangle<float> (textX, 2.0f, textW, h), juce::Justification::centred, false);
}

//==============================================================================
ChoiceControl::ChoiceControl (juce::AudioProcessorValueTreeState& apvts, const juce::String& paramID,
                              const juce::String& caption)
{
    setComponentID (paramID);
    setUpCaption (*this, label, caption);

    auto* parameter = apvts.getParameter (paramID);
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        comboBox.addItemList (choice->choices, 1);
    addAndMakeVisible (comboBox);

    if (parameter != nullptr)
        attachment =
            std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (apvts, paramID, comboBox);
}

ChoiceControl::~ChoiceControl() = default;

void ChoiceControl::resized()
{
    const int c = placeCaption (*this, label);
    const int h = getHeight();
    // Below the caption come a gap of up to 3 pixels, then a box at most 20 pixels high and 2
    // pixels in from each side. Each size is clamped, so a short control gets zero rather than a
    // negative size.
    const int gap = juce::jmin (h - c, 3);
    comboBox.setBounds (2, c + gap, juce::jmax (0, getWidth() - 4), juce::jmax (0, juce::jmin (20, h - c - gap)));
}

//==============================================================================
PillButton::PillButton (const juce::String& name) : juce::Button (name)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PillButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto pill = getLocalBounds().toFloat().reduced (1.0f);
    const float c = pill.getHeight() * 0.5f;

    // The fill brightens from idle to hover to press, and on hover the outline takes the accent
    // more strongly while the text turns white.
    g.setColour (withAlphaByte (Palette::white, down ? 36 : (highlighted ? 23 : 11)));
    g.fillRoundedRectangle (pill, c);
    g.setColour (withAlphaByte (Palette::accent, highlighted ? 230 : 128));
    g.drawRoundedRectangle (pill, c, 1.0f);

    g.setColour (highlighted ? Palette::white : Palette::accent);
    g.setFont (getCachedFont (9.0f, juce::Font::bold, 0.12f));
    g.drawText (getButtonText(), pill, juce::Justification::centred, true);
}
