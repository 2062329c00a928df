/*
 * Drives the editor's Knob, ChoiceControl, PillToggle and PillButton with synthetic mouse events,
 * typed text and host-side parameter changes, against a real BrevakinAudioProcessor. The tests
 * check parameter values, what the host is told, layout and painted pixels. HostView listens to
 * one parameter and logs each value and gesture notification, so a test can count them. The
 * fixture sets every parameter to its default first, and the expected start values depend on that.
 */
#include "EditorTestSupport.h"
#include "PanelTestSupport.h"

#include "editor/Controls.h"
#include "editor/LiquidLook.h"
#include "engine/plugin/PluginProcessor.h"

namespace
{
// Records what the host would see of one parameter.
struct HostView : juce::AudioProcessorParameter::Listener
{
    // The listener is added here and removed in the destructor, so the parameter must outlive the
    // HostView; each test declares it after the processor.
    explicit HostView (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostView() override { parameter.removeListener (this); }
    // Values are appended in order, so back() is the latest one the host saw.
    void parameterValueChanged (int, float v) override { values.push_back (v); }
    // true marks a gesture's start, false its end.
    void parameterGestureChanged (int, bool starting) override { gestures.push_back (starting); }

    juce::AudioProcessorParameter& parameter;
    std::vector<float> values;
    std::vector<bool> gestures;
};

class EditorControls : public EditorTest
{
protected:
    BrevakinAudioProcessor processor;
    // Declared after processor, so the reference is bound only once the processor exists.
    juce::AudioProcessorValueTreeState& apvts = processor.apvts;

    // Known values: every parameter at its default (a new instance holds the first preset).
    EditorControls()
    {
        // Defaults are normalised, the unit setValueNotifyingHost expects.
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());
    }

    // Normalised, in the range 0 to 1.
    float normalised (const char* id) { return apvts.getParameter (id)->getValue(); }
    // In the parameter's own units, read from the raw atomic value.
    float plain (const char* id) { return apvts.getRawParameterValue (id)->load(); }
};
} // namespace

TEST_F (EditorControls, KnobDragMovesTheParameterInsideOneGesture)
{
    Knob knob (apvts, "resonance", "Reso", false);
    knob.setSize (66, 82);
    // The default is 0.1 normalised.
    ASSERT_NEAR (normalised ("resonance"), 0.1f, 1e-6f);
    HostView host (*apvts.getParameter ("resonance"));

    auto& s = knob.slider;
    // In the slider's local coordinates, used as the drag's start for every event below.
    const juce::Point<float> start (33.0f, 28.0f);
    s.mouseDown (mouseEventAt (s, start));
    // 200 pixels cover the full range: 50 pixels up is a quarter of it.
    s.mouseDrag (
        mouseEventAt (s, start.translated (0.0f, -50.0f), juce::ModifierKeys::leftButtonModifier, start, 1, true));
    s.mouseUp (mouseEventAt (s, start.translated (0.0f, -50.0f), {}, start, 1, true));

    // 0.1 plus the quarter range gives 0.35.
    EXPECT_NEAR (normalised ("resonance"), 0.35f, 1e-4f);
    EXPECT_NEAR (host.values.back(), 0.35f, 1e-4f);
    // One drag must produce exactly one begin and one end.
    ASSERT_EQ (host.gestures.size(), 2u);
    EXPECT_TRUE (host.gestures[0]);
    EXPECT_FALSE (host.gestures[1]);

    // Dragging right counts as well as dragging up; the range ends at its top.
    s.mouseDown (mouseEventAt (s, start));
    // 400 pixels is twice the full range, so the value is clamped at 1.
    s.mouseDrag (
        mouseEventAt (s, start.translated (400.0f, 0.0f), juce::ModifierKeys::leftButtonModifier, start, 1, true));
    s.mouseUp (mouseEventAt (s, start.translated (400.0f, 0.0f), {}, start, 1, true));
    EXPECT_FLOAT_EQ (normalised ("resonance"), 1.0f);
}

TEST_F (EditorControls, DoubleClickAndAltClickReturnToTheDefault)
{
    struct Case
    {
        const char* id;
        float moved;    // normalised value set first
        float expected; // default in plain units
    };
    // Each case has a default well away from its moved value: a frequency, a level in decibels, a
    // centred fine tune and a step count.
    for (const auto& c : { Case { "cutoff", 0.3f, 20000.0f }, Case { "outGain", 0.9f, -6.0f },
                           Case { "oscAFine", 0.8f, 0.0f }, Case { "seqLength", 0.2f, 16.0f } })
    {
        SCOPED_TRACE (c.id);
        Knob knob (apvts, c.id, "X", false);
        knob.setSize (66, 82);
        auto& s = knob.slider;
        // The slider's double-click value must be the parameter default, in plain units.
        EXPECT_FLOAT_EQ ((float) s.getDoubleClickReturnValue(), c.expected);

        apvts.getParameter (c.id)->setValueNotifyingHost (c.moved);
        // Without a real move, the reset below would prove nothing.
        ASSERT_NE (plain (c.id), c.expected);
        HostView host (*apvts.getParameter (c.id));
        // A click count of 2 marks the event as a double click.
        s.mouseDoubleClick (
            mouseEventAt (s, { 33.0f, 28.0f }, juce::ModifierKeys::leftButtonModifier, { -1.0f, -1.0f }, 2));
        EXPECT_FLOAT_EQ (plain (c.id), c.expected);
        EXPECT_FALSE (host.values.empty());
        EXPECT_FALSE (host.gestures.empty());

        apvts.getParameter (c.id)->setValueNotifyingHost (c.moved);
        // Alt with the left button is the second way back to the default.
        const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
        s.mouseDown (mouseEventAt (s, { 33.0f, 28.0f }, alt));
        s.mouseUp (mouseEventAt (s, { 33.0f, 28.0f }, juce::ModifierKeys::altModifier));
        EXPECT_FLOAT_EQ (plain (c.id), c.expected);
    }
}

TEST_F (EditorControls, KnobLayoutCaptionAndValueBox)
{
    Knob knob (apvts, "oscAShape", "Shape A", false);
    // The caption is shown in upper case.
    EXPECT_EQ (knob.label.getText(), "SHAPE A");
    EXPECT_EQ (knob.label.getFont().getHeight(), 8.8f);
    EXPECT_TRUE (knob.label.getFont().isBold());
    EXPECT_FLOAT_EQ (knob.label.getFont().getExtraKerningFactor(), 0.12f);
    EXPECT_EQ (knob.label.findColour (juce::Label::textColourId), Palette::textMuted);
    bool clicks = true, childClicks = true;
    knob.label.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);

    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    const auto rotary = knob.slider.getRotaryParameters();
    // The knob turns from 1.25π to 2.75π, a sweep of 1.5π.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 1.25f * juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 2.75f * juce::MathConstants<float>::pi);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (knob.slider.isTextBoxEditable());

    knob.setSize (66, 82);
    // The caption takes the top 12 pixels and the slider the remaining 70 of the 82.
    EXPECT_EQ (knob.label.getBounds(), juce::Rectangle<int> (0, 0, 66, 12));
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, 12, 66, 70));
    EXPECT_EQ (knob.slider.getTextBoxWidth(), 66);
    EXPECT_EQ (knob.slider.getTextBoxHeight(), 14);
    // A resonance of 0 normalised reads "0 %".
    EXPECT_EQ (knob.slider.getTextFromValue (knob.slider.getValue()), "0 %");

    // A control shorter than its caption gives all its height to the caption.
    knob.setSize (44, 10);
    EXPECT_EQ (knob.label.getHeight(), 10);
    EXPECT_EQ (knob.slider.getHeight(), 0);
}

TEST_F (EditorControls, ChoiceControlListsTheChoicesAndSelectsByIndex)
{
    ChoiceControl choice (apvts, "lfo1Dest", "Dest");
    auto& box = choice.comboBox;
    auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter ("lfo1Dest"));
    ASSERT_EQ (box.getNumItems(), parameter->choices.size());
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        EXPECT_EQ (box.getItemText (i), parameter->choices[i]);
        // Item ids start at 1 and indices at 0, so index i has id i + 1.
        EXPECT_EQ (box.getItemId (i), i + 1);
    }
    EXPECT_EQ (box.getSelectedItemIndex(), 0);

    box.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (parameter->getIndex(), 2);
    EXPECT_EQ (parameter->getCurrentChoiceName(), "FM Index");

    // The host moves the control.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (5.0f));
    EXPECT_EQ (box.getSelectedItemIndex(), 5);
    EXPECT_EQ (box.getText(), "Cutoff");

    choice.setSize (66, 38);
    EXPECT_EQ (choice.label.getBounds(), juce::Rectangle<int> (0, 0, 66, 12));
    // Below the 12-pixel caption, the box is inset 2 pixels at each side, starts 3 pixels lower
    // and is 20 high.
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (2, 15, 62, 20));
    choice.setSize (60, 14);
    // At 14 pixels high, the box starts at y = 14 with no height left.
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (2, 14, 56, 0));
}

TEST_F (EditorControls, ToggleFollowsItsParameterBothWays)
{
    PillToggle toggle (apvts, "oscBFree", "FREE", PillToggle::waveIcon);
    toggle.setSize (60, 24);
    toggle.setVisible (true);
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_EQ (toggle.getButtonText(), "FREE");
    EXPECT_TRUE (toggle.getClickingTogglesState());

    // The state changes on release, not while pressed.
    static_cast<juce::Component&> (toggle).mouseDown (mouseEventAt (toggle, { 30.0f, 12.0f }));
    EXPECT_FALSE (toggle.getToggleState());
    static_cast<juce::Component&> (toggle).mouseUp (mouseEventAt (toggle, { 30.0f, 12.0f }, {}));
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_GT (plain ("oscBFree"), 0.5f);

    apvts.getParameter ("oscBFree")->setValueNotifyingHost (0.0f);
    EXPECT_FALSE (toggle.getToggleState());
}

TEST_F (EditorControls, ControlsForUnknownIdsStayUnbound)
{
    // Saved state is compared byte for byte, so any parameter change made below would show up.
    juce::MemoryBlock before;
    processor.getStateInformation (before);

    Knob knob (apvts, "noSuchParameter", "X", false);
    // 0 is passed as the icon.
    PillToggle toggle (apvts, "noSuchParameter", "X", 0);
    ChoiceControl choice (apvts, "noSuchParameter", "X");
    EXPECT_EQ (knob.attachment, nullptr);
    EXPECT_EQ (toggle.attachment, nullptr);
    EXPECT_EQ (choice.attachment, nullptr);
    EXPECT_EQ (choice.comboBox.getNumItems(), 0);

    knob.setSize (66, 82);
    knob.slider.mouseDown (mouseEventAt (knob.slider, { 33.0f, 28.0f }));
    knob.slider.mouseDrag (
        mouseEventAt (knob.slider, { 33.0f, 0.0f }, juce::ModifierKeys::leftButtonModifier, { 33.0f, 28.0f }, 1, true));
    knob.slider.mouseUp (mouseEventAt (knob.slider, { 33.0f, 0.0f }, {}, { 33.0f, 28.0f }, 1, true));
    toggle.setToggleState (true, juce::sendNotificationSync);

    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_EQ (before, after);
}

TEST_F (EditorControls, ToggleHaloOnlyWhileOnAndPressThickensTheOutline)
{
    PillToggle toggle (apvts, "legato", "LEGATO", PillToggle::waveIcon);
    toggle.setSize (78, 24);

    auto render = [&] (bool on, bool down)
    {
        // dontSendNotification changes only the look, so the bound parameter and its listeners are
        // not involved.
        toggle.setToggleState (on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 78, 24, true);
        juce::Graphics g (image);
        // Painting directly skips the component tree, so only the on and pressed flags vary.
        toggle.paintButton (g, false, down);
        return image;
    };

    // The halo reaches into the outermost pixel column; the pill starts at x = 2.
    EXPECT_GT (render (true, false).getPixelAt (0, 12).getAlpha(), 0);
    EXPECT_EQ (render (false, false).getPixelAt (0, 12).getAlpha(), 0);
    // The pixel at (39, 1) lies on the top edge of the outline, midway across.
    EXPECT_GT (render (false, true).getPixelAt (39, 1).getAlpha(), render (false, false).getPixelAt (39, 1).getAlpha());
}

TEST_F (EditorControls, PillButtonCentresItsText)
{
    juce::Component parent;
    LiquidLook look;
    // The button takes the look from its parent; it is detached at the end because the look is
    // destroyed before the parent.
    parent.setLookAndFeel (&look);
    PillButton button ("EUCLID");
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, 60, 24);

    const auto image = button.createComponentSnapshot (button.getLocalBounds());
    // The text is drawn in full accent, the outline at half alpha.
    const auto text = pixelBounds (image, [] (juce::Colour c) { return c.getAlpha() > 200; });
    ASSERT_FALSE (text.isEmpty());
    // 30 and 12 are the centre of the 60 by 24 button.
    EXPECT_NEAR (text.getCentreX(), 30, 2);
    EXPECT_NEAR (text.getCentreY(), 12, 2);
    EXPECT_NEAR (text.getHeight(), 7, 2);
    parent.setLookAndFeel (nullptr);
}

// Typing into a knob's value box and pressing Return, as a user does.
TEST_F (EditorControls, TypingIntoTheValueBoxSetsWhatWasTyped)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float expected;
    };
    for (const auto& c :
         { Case { "cutoff", "2 kHz", 2000.0f }, Case { "fmFeedback", "50", 0.5f }, Case { "outGain", "-12", -12.0f },
           Case { "ampRelease", "1,2 s", 1200.0f }, Case { "oscACoarse", "-7", -7.0f } })
    {
        SCOPED_TRACE (c.id);
        Knob knob (apvts, c.id, "X", false);
        knob.setSize (66, 82);
        HostView host (*apvts.getParameter (c.id));

        auto* box = dynamic_cast<juce::Label*> (knob.slider.getChildComponent (0));
        // The text box is found by type among the slider's children, starting with child 0.
        for (int i = 0; box == nullptr && i < knob.slider.getNumChildComponents(); ++i)
            box = dynamic_cast<juce::Label*> (knob.slider.getChildComponent (i));
        ASSERT_NE (box, nullptr);
        ASSERT_TRUE (box->isEditable());

        // What Return in the box's text editor does, without the keyboard focus that
        // a component off the screen cannot take: the box's text changes, with notice.
        auto type = [box] (const juce::String& text)
        {
            box->setText (text, juce::sendNotificationSync);
            dispatchPendingMessages();
        };

        type (c.typed);
        // The tolerance is relative: ±7e-4 for -7 and ±0.2 for 2000.
        EXPECT_NEAR (plain (c.id), c.expected, std::abs (c.expected) * 1.0e-4f);
        EXPECT_FALSE (host.values.empty());
        // After a typed value is accepted, the box shows the parameter's own text for it.
        EXPECT_EQ (box->getText(), apvts.getParameter (c.id)->getCurrentValueAsText());

        // Nonsense leaves the parameter alone: no change reaches the host.
        const auto changes = host.values.size();
        const float before = plain (c.id);
        type ("loud");
        EXPECT_EQ (plain (c.id), before);
        EXPECT_EQ (host.values.size(), changes);
    }
}
