/*
 * Tests the editor's preset bar: its hit regions and hover, the preset menu's layout and the
 * effect of each menu id, arrow stepping, status and dice timing, the folder button, the save
 * panel, and how a status is drawn in place of the bank tag. Each test gets a fresh processor and
 * editor, with HOME in a temporary folder, so user presets saved in one test never reach another.
 * The tests drive the bar directly: mouseDown at the centre of a region's rectangle,
 * handlePresetMenuResult with a menu id, and tick() to advance anything that runs on time.
 */
#include "PanelTestSupport.h"

#include "editor/PluginEditor.h"
#include "engine/plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"

#include <thread>

namespace
{
using R = juce::Rectangle<int>;

// A window on a fresh instance, with HOME (and so the preset folder) in a temporary folder.
class PresetBarTest : public EditorTest
{
protected:
    // createEditor returns a base editor pointer; dynamic_cast gives null if it is any other type,
    // and the fatal assertion then skips the test body.
    void SetUp() override
    {
        editor.reset (dynamic_cast<BrevakinAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    // The editor goes first and its queued messages are dispatched before the base teardown, so
    // work it deferred, such as deleting the save panel, runs while the processor and the
    // temporary HOME still exist.
    void TearDown() override
    {
        editor.reset();
        dispatchPendingMessages();
        EditorTest::TearDown();
    }

    PresetBar& bar() { return editor->content.presetBar; }
    PresetManager& manager() { return processor.presetManager; }

    // The second argument is passed as true for every save here. The returned file comes from the
    // name alone, whether or not the save worked; a failed save is reported but does not stop the
    // test.
    juce::File saveUser (const juce::String& name)
    {
        EXPECT_EQ (manager().saveUserPreset (name, true), PresetManager::SaveResult::saved) << name;
        return PresetManager::getUserPresetFile (name);
    }

    // Any value other than the four named regions falls through to the dice area, so diceRegion
    // and unknown values both click the dice. Only mouseDown is sent, at the rectangle's centre.
    void click (int region)
    {
        const auto r = region == PresetBar::previousRegion ? bar().prevArea
                       : region == PresetBar::nextRegion   ? bar().nextArea
                       : region == PresetBar::saveRegion   ? bar().saveArea
                       : region == PresetBar::folderRegion ? bar().folderArea
                                                           : bar().diceArea;
        bar().mouseDown (mouseEventAt (bar(), r.getCentre().toFloat()));
    }

    ScopedTemporaryHome home;
    BrevakinAudioProcessor processor;
    std::unique_ptr<BrevakinAudioProcessorEditor> editor;
    // Factory count; F - 1 is the last factory index, where the previous arrow wraps to from index
    // 0.
    const int F = (int) getFactoryPresets().size();
};
} // namespace

TEST_F (PresetBarTest, RegionsAndHitAreas)
{
    EXPECT_EQ (bar().getBounds(), R (250, 9, 400, 26));
    EXPECT_EQ (bar().prevArea, R (0, 0, 26, 26));
    EXPECT_EQ (bar().nameArea, R (29, 0, 216, 26));
    EXPECT_EQ (bar().nextArea, R (248, 0, 26, 26));
    EXPECT_EQ (bar().saveArea, R (282, 0, 50, 26));
    EXPECT_EQ (bar().folderArea, R (336, 0, 30, 26));
    EXPECT_EQ (bar().diceArea, R (370, 0, 30, 26));

    struct Case
    {
        int x, y, region;
    };
    // Region codes, read from the cases: 0 none, 1 previous, 2 name, 3 next, 4 save, 5 folder, 6
    // dice. Rectangles exclude their right and bottom edges: the name area spans x 29 to 244, so
    // 245 is a gap; (399, 26) is just below the 26-pixel-high bar.
    for (const auto& c :
         { Case { 0, 0, 1 }, Case { 25, 25, 1 }, Case { 26, 10, 0 }, Case { 29, 10, 2 }, Case { 244, 10, 2 },
           Case { 245, 10, 0 }, Case { 248, 0, 3 }, Case { 273, 25, 3 }, Case { 274, 10, 0 }, Case { 282, 10, 4 },
           Case { 332, 10, 0 }, Case { 336, 10, 5 }, Case { 366, 10, 0 }, Case { 370, 10, 6 }, Case { 399, 25, 6 },
           Case { 399, 26, 0 }, Case { -1, 10, 0 } })
    {
        EXPECT_EQ (bar().hitRegionAt (c.x, c.y), c.region) << c.x << "," << c.y;
    }

    // Hovering follows the regions; leaving clears it.
    bar().mouseMove (mouseEventAt (bar(), { 300.0f, 10.0f }));
    // x = 300 lies in the save area (282 to 331), so region 4 is hovered; mouseExit clears it
    // whatever its position.
    EXPECT_EQ (bar().hoveredRegion, 4);
    bar().mouseExit (mouseEventAt (bar(), { 500.0f, 10.0f }));
    EXPECT_EQ (bar().hoveredRegion, 0);
}

TEST_F (PresetBarTest, MenuListsTheBanksTheUserPresetsAndTheActions)
{
    const auto& presets = getFactoryPresets();
    // Loading factory index 14 makes exactly one item ticked, the one whose id is 15, since item
    // ids are the factory index plus one.
    manager().loadFactoryPreset (14);

    auto entries = entriesOf (bar().buildPresetMenu ({}));
    // 4 bank submenus, a separator, the user submenu, a separator and 4 actions: 11 top-level
    // entries.
    ASSERT_EQ (entries.size(), 4u + 1 + 1 + 1 + 4);

    int index = 0;
    // The running index crosses bank boundaries, so this checks that the factory list holds each
    // bank's presets contiguously, in bank order.
    for (int b = 0; b < 4; ++b)
    {
        const auto& bank = entries[(size_t) b];
        const juce::String bankName (presets[(size_t) index].bank);
        SCOPED_TRACE (bankName);
        // A bank label gives its submenu's item count and the BPM of the bank's first preset.
        EXPECT_EQ (bank.text, bankName + "   (" + juce::String ((int) bank.sub.size()) + " presets, "
                                  + juce::String ((int) presets[(size_t) index].bpm) + " BPM)");
        EXPECT_TRUE (bank.enabled);
        bool anyTicked = false;
        for (const auto& item : bank.sub)
        {
            const auto& p = presets[(size_t) index];
            EXPECT_EQ (juce::String (p.bank), bankName);
            EXPECT_EQ (item.id, index + 1);
            EXPECT_EQ (item.text, juce::String (p.name) + "   -   " + juce::String (p.category).toLowerCase());
            EXPECT_TRUE (item.enabled);
            EXPECT_EQ (item.ticked, index == 14);
            anyTicked = anyTicked || item.ticked;
            ++index;
        }
        EXPECT_EQ (bank.ticked, anyTicked);
    }
    // The four banks together cover all F factory presets.
    EXPECT_EQ (index, F);
    EXPECT_EQ (entries[0].text, "HARDGROOVE   (" + juce::String ((int) entries[0].sub.size()) + " presets, 135 BPM)");

    EXPECT_TRUE (entries[4].separator);
    // With no user file, the user submenu holds one disabled placeholder whose id is -1.
    EXPECT_EQ (entries[5].text, "MES PRESETS   (0)");
    ASSERT_EQ (entries[5].sub.size(), 1u);
    EXPECT_EQ (entries[5].sub[0].id, -1);
    EXPECT_FALSE (entries[5].sub[0].enabled);
    EXPECT_EQ (entries[5].sub[0].text, "(aucun pour l'instant : clique sur SAVE)");
    EXPECT_FALSE (entries[5].ticked);
    EXPECT_TRUE (entries[6].separator);

    // Action ids 1000 to 1003, at top-level entries 7 to 10.
    const std::vector<std::pair<int, const char*>> actions { { 1000, "Enregistrer le son et le motif..." },
                                                             { 1001, "Ouvrir le dossier des presets" },
                                                             { 1002, "Son au hasard (le motif est garde)" },
                                                             { 1003, "Motif au hasard (le son est garde)" } };
    for (size_t i = 0; i < actions.size(); ++i)
    {
        EXPECT_EQ (entries[7 + i].id, actions[i].first);
        EXPECT_EQ (entries[7 + i].text, actions[i].second);
        EXPECT_TRUE (entries[7 + i].enabled);
    }

    // With user presets: one item each, the loaded one ticked instead of a factory item.
    saveUser ("beta");
    // "beta" is saved first but listed second, so the list is sorted by name, not by save order.
    // User items take ids from 2000 in list order; the loaded one is ticked and ticks its submenu,
    // and no bank is ticked.
    saveUser ("Alpha");
    ASSERT_TRUE (manager().loadUserPreset (PresetManager::getUserPresetFile ("beta")));
    const auto files = manager().listUserPresets();
    entries = entriesOf (bar().buildPresetMenu (files));
    const auto& mine = entries[5];
    EXPECT_EQ (mine.text, "MES PRESETS   (2)");
    EXPECT_TRUE (mine.ticked);
    ASSERT_EQ (mine.sub.size(), 2u);
    EXPECT_EQ (mine.sub[0].text, "Alpha");
    EXPECT_EQ (mine.sub[0].id, 2000);
    EXPECT_FALSE (mine.sub[0].ticked);
    EXPECT_EQ (mine.sub[1].text, "beta");
    EXPECT_EQ (mine.sub[1].id, 2001);
    EXPECT_TRUE (mine.sub[1].ticked);
    for (int b = 0; b < 4; ++b)
        EXPECT_FALSE (entries[(size_t) b].ticked);
}

TEST_F (PresetBarTest, MenuResultsLoadAndRoll)
{
    saveUser ("Mine");
    processor.apvts.getParameter ("cutoff")->setValueNotifyingHost (0.123f);
    const auto files = manager().listUserPresets();

    // Id 6 maps to factory index 5 (id minus one).
    bar().handlePresetMenuResult (6, files);
    EXPECT_EQ (manager().currentFactoryIndex, 5);
    EXPECT_EQ (bar().shownName, getFactoryPresets()[5].name);

    // Id 2000 is the first listed user file; a user preset shows bank "USER" and clears the
    // factory index to -1.
    bar().handlePresetMenuResult (2000, files);
    EXPECT_EQ (manager().getPresetName(), "Mine");
    EXPECT_EQ (bar().shownBank, "USER");
    EXPECT_EQ (manager().currentFactoryIndex, -1);

    // Ids without an action, the disabled item and a file past the list change nothing.
    const auto state = processor.apvts.copyState().toXmlString();
    // 0, the placeholder's -1, the unused 1004, 1999 below the user range and 2001 past the
    // one-file list; the parameter state, compared as XML, must not move.
    for (int id : { 0, -1, 1004, 1999, 2001 })
        bar().handlePresetMenuResult (id, files);
    EXPECT_EQ (processor.apvts.copyState().toXmlString(), state);

    const auto pattern = processor.patternStore.copyEditPattern();
    // Id 1003 replaces the edit pattern but keeps the preset name.
    bar().handlePresetMenuResult (1003, files);
    EXPECT_FALSE (patternsEqual (processor.patternStore.copyEditPattern(), pattern));
    EXPECT_EQ (manager().getPresetName(), "Mine");

    // Id 1002 rolls a sound: numbered "Random #1" as the first roll on this instance, bank
    // "RANDOM", and it starts the dice flash.
    bar().handlePresetMenuResult (1002, files);
    EXPECT_EQ (manager().getPresetName(), "Random #1");
    EXPECT_EQ (bar().shownBank, "RANDOM");
    EXPECT_GT (bar().diceFlash, 0.5f);
}

// One circle: factory 0 to F - 1, then user presets in list order, then back to factory 0.
TEST_F (PresetBarTest, ArrowsStepThroughOneCircularListOfFactoryThenUserPresets)
{
    // No user presets: the factory list wraps on itself.
    EXPECT_EQ (manager().currentFactoryIndex, 0);
    click (PresetBar::previousRegion);
    EXPECT_EQ (manager().currentFactoryIndex, F - 1);
    click (PresetBar::nextRegion);
    EXPECT_EQ (manager().currentFactoryIndex, 0);

    saveUser ("b user");
    saveUser ("A user");
    saveUser ("C user");
    manager().loadFactoryPreset (F - 1);
    // Saved as "b user", "A user", "C user" but stepped A, b, C: the order ignores case, since a
    // plain byte order would put "C user" before "b user".
    click (PresetBar::nextRegion);
    EXPECT_EQ (manager().getPresetName(), "A user");
    click (PresetBar::nextRegion);
    EXPECT_EQ (manager().getPresetName(), "b user");
    click (PresetBar::nextRegion);
    EXPECT_EQ (manager().getPresetName(), "C user");
    click (PresetBar::nextRegion);
    EXPECT_EQ (manager().currentFactoryIndex, 0);
    click (PresetBar::previousRegion);
    EXPECT_EQ (manager().getPresetName(), "C user");
    click (PresetBar::previousRegion);
    EXPECT_EQ (manager().getPresetName(), "b user");

    // After a random sound there is no place in the list: the arrows go to its ends.
    bar().rollDice();
    click (PresetBar::previousRegion);
    EXPECT_EQ (manager().getPresetName(), "C user");
    bar().rollDice();
    click (PresetBar::nextRegion);
    EXPECT_EQ (manager().currentFactoryIndex, 0);

    // The user preset is found by its exact name only.
    manager().setPresetInfo ("a user", "USER");
    manager().currentFactoryIndex = -1;
    click (PresetBar::nextRegion);
    EXPECT_EQ (manager().currentFactoryIndex, 0);
    manager().setPresetInfo ("A user", "USER");
    manager().currentFactoryIndex = -1;
    click (PresetBar::nextRegion);
    EXPECT_EQ (manager().getPresetName(), "b user");
}

TEST_F (PresetBarTest, ArrowsPassOverUserPresetsThatDoNotLoadInBothDirections)
{
    // Three ways a file in the folder fails to load, all listed like good ones.
    auto writeBroken = [] (const juce::String& name, int kind)
    {
        const auto file = PresetManager::getUserPresetFile (name);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        // kind % 3 picks one of three contents: bytes that are not a preset, an empty file, and
        // XML with another root element.
        const char* texts[] = { "not a preset \x01\x02", "", "<?xml version=\"1.0\"?>\n<SOMETHINGELSE/>" };
        ASSERT_TRUE (file.replaceWithText (texts[kind % 3]));
    };
    auto clearFolder = [] { PresetManager::getUserPresetFolder().deleteRecursively(); };
    auto loadUser = [this] (const juce::String& name)
    { ASSERT_TRUE (manager().loadUserPreset (PresetManager::getUserPresetFile (name))) << name; };

    // A broken file between two good ones is skipped both ways.
    saveUser ("A good");
    writeBroken ("b broken", 0);
    saveUser ("C good");
    // Broken files are still listed, so all three count.
    ASSERT_EQ (manager().listUserPresets().size(), 3);
    loadUser ("A good");
    // From "A good", next skips "b broken" and lands on "C good"; previous skips it back.
    click (PresetBar::nextRegion);
    EXPECT_EQ (manager().getPresetName(), "C good");
    click (PresetBar::previousRegion);
    EXPECT_EQ (manager().getPresetName(), "A good");

    // A broken file at the end of the list: the next arrow wraps to the first
    // factory preset, and the previous arrow from there finds the last good file.
    clearFolder();
    saveUser ("A good");
    writeBroken ("Z broken", 0);
    loadUser ("A good");
    click (PresetBar::nextRegion);
    EXPECT_EQ (manager().currentFactoryIndex, 0);
    click (PresetBar::previousRegion);
    EXPECT_EQ (manager().getPresetName(), "A good");
    // Stepping from a factory preset onto a user file leaves no factory index.
    EXPECT_EQ (manager().currentFactoryIndex, -1);

    // Every user file broken: the arrows go round the factory presets alone, from a
    // factory preset and from a sound that has no place in the list.
    clearFolder();
    // With every user file broken, the arrows go round the factory presets alone: F - 1 to 0 and 0
    // back to F - 1.
    for (int kind = 0; kind < 3; ++kind)
        writeBroken ("broken " + juce::String (kind), kind);
    ASSERT_EQ (manager().listUserPresets().size(), 3);
    manager().loadFactoryPreset (F - 1);
    click (PresetBar::nextRegion);
    EXPECT_EQ (manager().currentFactoryIndex, 0);
    click (PresetBar::previousRegion);
    EXPECT_EQ (manager().currentFactoryIndex, F - 1);
    bar().rollDice();
    click (PresetBar::previousRegion);
    EXPECT_EQ (manager().currentFactoryIndex, F - 1);
    bar().rollDice();
    click (PresetBar::nextRegion);
    EXPECT_EQ (manager().currentFactoryIndex, 0);
    EXPECT_EQ (bar().shownName, getFactoryPresets()[0].name);
}

TEST_F (PresetBarTest, StatusTextsStayAboutTwoAndAHalfSecondsOfTicks)
{
    // With nothing running, tick reports no change.
    EXPECT_FALSE (bar().tick());
    bar().setStatus ("ENREGISTRE", true);
    EXPECT_EQ (bar().statusText, "ENREGISTRE");
    EXPECT_TRUE (bar().statusOk);
    // The loop counts the ticks that return true; 150 or 151 in all is about two and a half
    // seconds at 60 ticks a second.
    int ticks = 1; // the tick that clears it counts
    while (bar().tick())
        ++ticks;
    EXPECT_GE (ticks, 150);
    EXPECT_LE (ticks, 151);
    EXPECT_TRUE (bar().statusText.isEmpty());
    EXPECT_EQ (bar().statusTime, 0.0f);
}

TEST_F (PresetBarTest, TheDiceRollsARandomSoundAndTurnsFor43Ticks)
{
    // Twelve rolls number the sounds 1 to 12, and each shows a dice face from 1 to 6.
    for (int roll = 1; roll <= 12; ++roll)
    {
        click (PresetBar::diceRegion);
        EXPECT_EQ (manager().getPresetName(), "Random #" + juce::String (roll));
        EXPECT_GE (bar().diceFace, 1);
        EXPECT_LE (bar().diceFace, 6);
    }
    // The roll's own tick counts as the first; the flash ends on the 43rd.
    int ticks = 2;
    while (bar().tick())
        ++ticks;
    EXPECT_EQ (ticks, 43);
    EXPECT_LE (bar().diceFlash, 0.001f);
}

TEST_F (PresetBarTest, TheFolderButtonMakesTheFolderAndReportsAnOpenerThatFails)
{
    const auto folder = PresetManager::getUserPresetFolder();
    // The preset folder lies under the temporary HOME and does not exist yet; the folder click
    // must create it.
    ASSERT_TRUE (folder.isAChildOf (home.folder()));
    ASSERT_FALSE (folder.exists());

    auto waitForOpener = [this]
    {
        // Polls at most 300 times with 10 ms sleeps, about 3 seconds, while the opener is still
        // running.
        for (int i = 0; i < 300 && bar().folderOpener.poll() == DesktopOpener::State::running; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    };

    // "true" exits without error, so no status appears once the opener has finished.
    bar().folderOpener.program = "true";
    click (PresetBar::folderRegion);
    EXPECT_TRUE (folder.isDirectory());
    waitForOpener();
    bar().tick();
    EXPECT_TRUE (bar().statusText.isEmpty());

    // "false" exits with an error and a missing program cannot start; both end in the failure
    // status, found by ticking until it appears.
    for (const char* failing : { "false", "brevakin-no-such-opener" })
    {
        bar().folderOpener.program = failing;
        bar().handlePresetMenuResult (1001, {});
        EXPECT_TRUE (bar().statusText.isEmpty()); // known only once the opener has ended
        for (int i = 0; i < 300 && bar().statusText.isEmpty(); ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            bar().tick();
        }
        EXPECT_EQ (bar().statusText, "DOSSIER ?") << failing;
        EXPECT_FALSE (bar().statusOk);
        // Clearing the status by hand lets the next case's empty check start from a clean bar.
        bar().statusText.clear();
        bar().statusTime = 0.0f;
    }

    // A folder that cannot be made: a file stands where a parent folder should be.
    folder.deleteRecursively();
    folder.getParentDirectory().deleteRecursively();
    // A plain file where the parent folder belongs makes creating the folder fail; the status is
    // set at once and the opener is never started, so it stays idle.
    ASSERT_TRUE (folder.getParentDirectory().replaceWithText ("in the way"));
    bar().folderOpener.program = "true";
    click (PresetBar::folderRegion);
    EXPECT_EQ (bar().statusText, "DOSSIER ?");
    EXPECT_EQ (bar().folderOpener.poll(), DesktopOpener::State::idle);
}

TEST_F (PresetBarTest, SaveProposesANameAndOpensOnePanelOverTheContent)
{
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        juce::String proposed;
    };
    const juce::String first (getFactoryPresets()[0].name);
    // Factory presets propose their name plus " perso", user presets their own name, and a random
    // or "Init" sound with no factory index proposes "Mon preset".
    const std::vector<Case> cases {
        { "factory", [] {}, first + " perso" },
        { "user", [this] { manager().loadUserPreset (saveUser ("Deep one")); }, "Deep one" },
        { "random", [this] { manager().randomiseSound(); }, "Mon preset" },
        { "init",
          [this]
          {
        manager().setPresetInfo ("Init", {});
        manager().currentFactoryIndex = -1;
         },
          "Mon preset" },
        };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.prepare();
        click (PresetBar::saveRegion);
        ASSERT_NE (bar().savePanel, nullptr);
        auto* panel = bar().savePanel.get();
        EXPECT_EQ (panel->nameEditor.getText(), c.proposed);
        EXPECT_EQ (panel->getParentComponent(), &editor->content);
        EXPECT_EQ (editor->content.getChildComponent (editor->content.getNumChildComponents() - 1), panel);
        // The panel covers the whole 900 by 470 content and is its last, topmost child.
        EXPECT_EQ (panel->getBounds(), R (0, 0, 900, 470));
        EXPECT_TRUE (panel->isVisible());

        // SAVE or the menu item while it is open does nothing.
        click (PresetBar::saveRegion);
        bar().handlePresetMenuResult (1000, {});
        EXPECT_EQ (bar().savePanel.get(), panel);

        // Cancel leaves no status, unlike a failed save.
        panel->cancel();
        EXPECT_EQ (bar().savePanel.get(), panel); // deleted later, not inside its callback
        EXPECT_TRUE (bar().statusText.isEmpty());
        dispatchPendingMessages();
        EXPECT_EQ (bar().savePanel, nullptr);
    }
}

TEST_F (PresetBarTest, TheSaveOutcomeShowsAsAStatus)
{
    // Success shows "ENREGISTRE" with statusOk set; failure with a name shows "ERREUR"; failure
    // with an empty name shows nothing.
    bar().onSavePanelDone (true, "X");
    EXPECT_EQ (bar().statusText, "ENREGISTRE");
    EXPECT_TRUE (bar().statusOk);
    bar().onSavePanelDone (false, "X");
    EXPECT_EQ (bar().statusText, "ERREUR");
    EXPECT_FALSE (bar().statusOk);
    bar().statusText.clear();
    bar().statusTime = 0.0f;
    bar().onSavePanelDone (false, {});
    EXPECT_TRUE (bar().statusText.isEmpty());
    dispatchPendingMessages();
}

TEST_F (PresetBarTest, AStatusTakesTheTagsPlaceAndLeavesTheName)
{
    auto render = [this]
    {
        // The bar painted alone, at its own 400 by 26 size.
        juce::Image image (juce::Image::ARGB, 400, 26, true);
        juce::Graphics g (image);
        bar().paint (g);
        return image;
    };
    auto countNear = [] (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // A pixel counts when its summed RGB distance to the colour is under 40 and its
                // alpha is over 200; the bool adds 0 or 1.
                n += std::abs (c.getRed() - colour.getRed()) + std::abs (c.getGreen() - colour.getGreen())
                             + std::abs (c.getBlue() - colour.getBlue())
                         < 40
                     && c.getAlpha() > 200;
            }
        return n;
    };
    // The left part of the name area, where the bank tag is drawn.
    const R tagArea (37, 5, 60, 16);

    const auto plainBar = render();
    EXPECT_GT (countNear (plainBar, tagArea, Palette::hot), 10); // the HARDGROOVE tag
    bar().setStatus ("ERREUR", false);
    const auto failed = render();
    EXPECT_GT (countNear (failed, tagArea, Palette::hot), 10);
    bar().setStatus ("ENREGISTRE", true);
    const auto saved = render();
    // The saved status is drawn in accent where the tag was, leaving no hot pixel there.
    EXPECT_GT (countNear (saved, tagArea, Palette::accent), 10);
    EXPECT_EQ (countNear (saved, tagArea, Palette::hot), 0);
    EXPECT_GT (countNear (saved, bar().nameArea, Palette::white), 10); // the name is still drawn

    // Each bank name maps to a fixed colour; these five cases pin the mapping.
    EXPECT_EQ (PresetBar::bankColour ("USER"), Palette::accent);
    EXPECT_EQ (PresetBar::bankColour ("RANDOM"), Palette::text);
    EXPECT_EQ (PresetBar::bankColour ("HYPNOTIC - BASS"), Palette::accent.interpolatedWith (Palette::text, 0.3f));
    EXPECT_EQ (PresetBar::bankColour ("ABYSS - FX"), juce::Colour (0xff8fa8ff));
    EXPECT_EQ (PresetBar::bankColour ("MENTAL - SYNTH"), Palette::hot);
}

TEST_F (PresetBarTest, TheShownNameFollowsTheManagerWithinOneTick)
{
    // setPresetInfo changes only the manager; the bar copies the name and bank on its next tick.
    manager().setPresetInfo ("Restored", "USER");
    EXPECT_NE (bar().shownName, "Restored");
    bar().tick();
    EXPECT_EQ (bar().shownName, "Restored");
    EXPECT_EQ (bar().shownBank, "USER");
}
