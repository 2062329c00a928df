// Presets through the real window: saving a user preset with the save panel,
// loading factory and user presets from the preset menu, and the about panel.
// Driven through the offline host's screenshot command (needs DISPLAY and xdotool),
// with HOME in a temporary folder so the user preset folder is a scratch one.

#include <gtest/gtest.h>

#include "E2E.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <map>

namespace
{
// Points for the window at its default size (900 x 470).
const char* const saveButton = "557,22";
const char* const nameBox = "400,22";
const char* const infoButton = "878,23";

// Menu keys: the first bank's first preset is "Down Right Return"; the user presets
// are the fifth entry (the separators are skipped).
const char* const secondBankFirstPreset = "Down Down Right Return";
const char* const firstUserPreset = "Down Down Down Down Down Right Return";

class PresetPanelsE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no X display";
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        home = juce::File::createTempFile ("home");
        ASSERT_TRUE (home.createDirectory());
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1); // the host tool inherits it
    }

    void TearDown() override
    {
        if (home == juce::File())
            return;
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    juce::File presetFolder() const { return home.getChildFile ("Library/Audio/Presets/ZELPH Zorovaz/Brevakin"); }

    // Runs a screenshot session; returns the host tool's output.
    juce::String window (const juce::String& shotName, juce::StringArray actions, int waitMs = 400)
    {
        juce::StringArray args { "screenshot", e2e::bundle().getFullPathName(),      "--wait", juce::String (waitMs),
                                 "--out",      shotFile (shotName).getFullPathName() };
        args.addArray (actions);
        juce::String output;
        const int code = e2e::runHostTool (args, output, 120000);
        EXPECT_EQ (code, 0) << output;
        return output;
    }

    juce::File shotFile (const juce::String& name) const
    {
        return e2e::artifactDir().getChildFile ("presets-" + name + ".png");
    }

    juce::Image shot (const juce::String& name) const { return juce::ImageFileFormat::loadFrom (shotFile (name)); }

    // Every parameter's text in a state written by the host tool.
    static std::map<juce::String, juce::String> parameterTexts (const juce::File& stateFile)
    {
        std::map<juce::String, juce::String> texts;
        auto session = e2e::load();
        if (session == nullptr)
            return texts;
        juce::MemoryBlock state;
        EXPECT_TRUE (stateFile.loadFileAsData (state));
        session->setState (state);
        for (auto* p : session->plugin().getParameters())
            texts[p->getName (1024)] = p->getCurrentValueAsText();
        return texts;
    }

    static juce::String componentStateText (const juce::File& stateFile)
    {
        auto session = e2e::load();
        juce::MemoryBlock state;
        stateFile.loadFileAsData (state);
        session->setState (state);
        const auto raw = session->getComponentState();
        const auto xml = juce::AudioProcessor::getXmlFromBinary (raw.getData(), (int) raw.getSize());
        return xml != nullptr ? xml->toString() : juce::String();
    }

    static int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                            std::function<bool (juce::Colour)> test)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += test (image.getPixelAt (x, y)) ? 1 : 0;
        return n;
    }

    static bool isAccent (juce::Colour c) { return c.getGreen() > 170 && c.getBlue() > 160 && c.getRed() < 130; }
    static float brightness (const juce::Image& image, juce::Rectangle<int> area)
    {
        double sum = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += image.getPixelAt (x, y).getPerceivedBrightness();
        return (float) (sum / (area.getWidth() * area.getHeight()));
    }

    juce::String previousHome;
    juce::File home;
};
} // namespace

TEST_F (PresetPanelsE2E, ASavedUserPresetComesBackAfterAFactoryPresetFromTheMenu)
{
    const juce::StringArray sound { "--set", "FM Index=#0.61", "--set", "Feedback=#0.47", "--set", "Fine B=#0.8" };

    // The save panel, open with the typed name.
    auto args = sound;
    args.addArray ({ "--click", saveButton, "--type", "E2E Sound" });
    window ("save-panel", args);
    const auto panelShot = shot ("save-panel");
    ASSERT_TRUE (panelShot.isValid());
    EXPECT_GT (countPixels (panelShot, { 298, 106, 304, 30 }, isAccent), 300);  // the focused field's outline
    EXPECT_LT (brightness (panelShot, { 20, 280, 260, 170 }), 0.25f);           // the veil over the content
    EXPECT_FALSE (presetFolder().getChildFile ("E2E Sound.bvpreset").exists()); // nothing saved until confirmed

    // Return saves it into the preset folder.
    juce::TemporaryFile savedState (".state");
    args = sound;
    args.addArray ({ "--click", saveButton, "--type", "E2E Sound", "--key", "Return", "--state-out",
                     savedState.getFile().getFullPathName() });
    window ("after-save", args, 300);
    const auto file = presetFolder().getChildFile ("E2E Sound.bvpreset");
    ASSERT_TRUE (file.existsAsFile());
    const auto fileText = file.loadFileAsString();
    EXPECT_TRUE (fileText.contains ("presetName=\"E2E Sound\"")) << fileText.substring (0, 300);
    EXPECT_TRUE (fileText.contains ("<PATTERN"));
    EXPECT_TRUE (componentStateText (savedState.getFile()).contains ("E2E Sound"));
    const auto saved = parameterTexts (savedState.getFile());
    ASSERT_FALSE (saved.empty());

    // The menu, open on the user presets.
    window ("menu", { "--click", nameBox, "--key", "Down Down Down Down Down Right" }, 500);
    const auto menuShot = shot ("menu");
    ASSERT_TRUE (menuShot.isValid());
    EXPECT_GT (brightness (menuShot, { 260, 40, 300, 200 }), brightness (panelShot, { 260, 40, 300, 200 }) * 0.8f);

    // A factory preset from the menu: another sound.
    juce::TemporaryFile factoryState (".state");
    const auto factoryOut = window ("factory-loaded", { "--click", nameBox, "--key", secondBankFirstPreset,
                                                        "--state-out", factoryState.getFile().getFullPathName() });
    EXPECT_TRUE (factoryOut.contains ("changed ")) << factoryOut;
    EXPECT_TRUE (componentStateText (factoryState.getFile()).contains ("HYPNOTIC"));
    const auto factory = parameterTexts (factoryState.getFile());
    for (const char* name : { "FM Index", "Feedback", "Fine B" })
        EXPECT_NE (factory.at (name), saved.at (name)) << name;

    // The user preset from the menu: every value returns.
    juce::TemporaryFile userState (".state");
    window ("user-loaded", { "--state-in", factoryState.getFile().getFullPathName(), "--click", nameBox, "--key",
                             firstUserPreset, "--state-out", userState.getFile().getFullPathName() });
    EXPECT_TRUE (componentStateText (userState.getFile()).contains ("presetName=\"E2E Sound\""));
    const auto back = parameterTexts (userState.getFile());
    ASSERT_EQ (back.size(), saved.size());
    for (const auto& [name, text] : saved)
        EXPECT_EQ (back.at (name), text) << name;
}

TEST_F (PresetPanelsE2E, TheInfoButtonOpensTheAboutPanelAndEscapeClosesIt)
{
    window ("about-panel", { "--click", infoButton });
    const auto open = shot ("about-panel");
    ASSERT_TRUE (open.isValid());
    ASSERT_EQ (open.getWidth(), 900);

    // The veil over the content, and the dialog (640 wide, centred) with its accent
    // FERMER button at the bottom right and its title at the top left.
    EXPECT_LT (brightness (open, { 10, 200, 100, 100 }), 0.2f);
    EXPECT_GT (countPixels (open, { 640, 300, 120, 80 }, isAccent), 50);
    EXPECT_GT (countPixels (open, { 150, 80, 120, 40 }, isAccent), 20);

    window ("about-closed", { "--click", infoButton, "--key", "Escape" });
    const auto closed = shot ("about-closed");
    EXPECT_GT (brightness (closed, { 10, 200, 100, 100 }), brightness (open, { 10, 200, 100, 100 }) + 0.03f);
}
