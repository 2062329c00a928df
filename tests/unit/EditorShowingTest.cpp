// Whether the window can be seen, asked of a real X server (needs an X display):
// the editor as a top-level window of its own, and embedded in a plain X window
// made without the framework, the way hosts embed a plug-in's view and then hide
// their own window instead of closing it. The editor's timer rests while its
// window cannot be seen and wakes when it is shown again.

#include "PanelTestSupport.h"

#include "editor/NativeWindow.h"
#include "editor/PluginEditor.h"
#include "engine/plugin/PluginProcessor.h"
#include "tools/ForeignX11Window.h"
#include "tools/QuietX11.h"

namespace
{
// Runs the message loop until the condition holds; false if it never did.
template <typename Condition>
bool runUntil (Condition&& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return true;
}

void runFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    runUntil ([&] { return juce::Time::getMillisecondCounter() > end; }, ms + 1000);
}

class EditorShowing : public EditorOnDisplayTest
{
protected:
    void TearDown() override
    {
        if (editor != nullptr && editor->isOnDesktop())
            editor->removeFromDesktop();
        editor.reset();
        runFor (20);
        EditorOnDisplayTest::TearDown();
    }

    bool seen() const { return native_window::isOnScreen (*editor); }
};
} // namespace

TEST_F (EditorShowing, ATopLevelWindowIsSeenOnlyWhenShownAndOnTheScreen)
{
    EXPECT_FALSE (seen()); // not on the desktop
    editor->setTopLeftPosition (20, 20);
    editor->addToDesktop (0);
    editor->setVisible (true);
    EXPECT_TRUE (runUntil ([&] { return seen(); }));

    editor->setVisible (false);
    EXPECT_TRUE (runUntil ([&] { return ! seen(); }));
    editor->setVisible (true);
    EXPECT_TRUE (runUntil ([&] { return seen(); }));

    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    for (auto where : { juce::Point<int> (-2000, 20), juce::Point<int> (screen.getRight() + 50, 20),
                        juce::Point<int> (20, screen.getBottom() + 10) })
    {
        SCOPED_TRACE (where.toString());
        editor->setTopLeftPosition (where);
        EXPECT_TRUE (runUntil ([&] { return ! seen(); }));
        editor->setTopLeftPosition (-880, 20); // 20 pixels still on the screen
        EXPECT_TRUE (runUntil ([&] { return seen(); }));
    }
}

TEST_F (EditorShowing, AnEmbeddedEditorRestsWhileItsHostHidesItsWindowAndWakesWhenShown)
{
    ForeignX11Window host (900, 470);
    ASSERT_TRUE (host.isValid());
    host.setShown (true);
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0, host.handle());
    editor->setVisible (true);
    ASSERT_TRUE (runUntil ([&] { return seen(); }));

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        // The host hides its own window: the plug-in's stays mapped but is not viewable.
        host.setShown (false);
        EXPECT_FALSE (seen());
        EXPECT_TRUE (runUntil ([&] { return editor->isResting(); }));
        EXPECT_EQ (editor->getTimerInterval(), BrevakinAudioProcessorEditor::restingIntervalMs);
        runFor (300);
        EXPECT_TRUE (editor->isResting());

        host.setShown (true);
        EXPECT_TRUE (seen());
        EXPECT_TRUE (runUntil ([&] { return ! editor->isResting(); }));
        EXPECT_EQ (editor->getTimerInterval(), BrevakinAudioProcessorEditor::timerIntervalMs);
    }
}
