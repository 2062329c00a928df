// The plug-in window in a real X window, driven through the offline host's
// screenshot command (needs DISPLAY and xdotool).

#include <gtest/gtest.h>

#include "editor/Palette.h"
#include "tools/HostSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct RunResult
{
    int exitCode = -1;
    juce::String output;
};

RunResult runBrevhost (juce::StringArray args)
{
    args.insert (0, BREVHOST_PATH);
    RunResult r;
    juce::ChildProcess child;
    if (! child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    r.output = child.readAllProcessOutput();
    if (! child.waitForProcessToFinish (60000))
    {
        child.kill();
        return r;
    }
    r.exitCode = (int) child.getExitCode();
    return r;
}

juce::File artifactDir()
{
    juce::File dir (BREVAKIN_ARTIFACT_DIR);
    dir.createDirectory();
    return dir;
}

juce::Point<int> windowSize (const juce::String& output)
{
    const auto line = output.fromFirstOccurrenceOf ("window ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    return { line.upToFirstOccurrenceOf ("x", false, false).getIntValue(),
             line.fromFirstOccurrenceOf ("x", false, false).getIntValue() };
}

// Centre of a page tab in window coordinates at the default size.
juce::String tabClick (int page)
{
    const float tabWidth = 454.0f / 4.0f;
    return juce::String (juce::roundToInt (404.0f + tabWidth * ((float) page + 0.5f))) + ",61";
}

class EditorWindowE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no X display";
    }

    const juce::String bundle { BREVAKIN_BUNDLE_PATH };
    juce::TemporaryFile scratch { ".png" };
};
} // namespace

TEST_F (EditorWindowE2E, OpensAtTheCanvasSizeAndResizesOnlyWithinItsLimits)
{
    const auto initial =
        runBrevhost ({ "screenshot", bundle, "--wait", "200", "--out", scratch.getFile().getFullPathName() });
    ASSERT_EQ (initial.exitCode, 0) << initial.output;
    EXPECT_EQ (windowSize (initial.output), juce::Point<int> (900, 470));

    struct Case
    {
        const char* request;
        int width, height; // 0: only the ratio is known
    };
    for (const auto& c :
         { Case { "300x200", 630, 329 }, Case { "5000x3000", 1800, 940 }, Case { "1800x940", 1800, 940 },
           Case { "1350x705", 1350, 705 }, Case { "1000x1000", 0, 0 }, Case { "2000x600", 0, 0 } })
    {
        SCOPED_TRACE (c.request);
        const auto r = runBrevhost ({ "screenshot", bundle, "--size", c.request, "--wait", "200", "--out",
                                      scratch.getFile().getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto size = windowSize (r.output);
        if (c.width > 0)
        {
            EXPECT_EQ (size, juce::Point<int> (c.width, c.height));
        }
        EXPECT_GE (size.x, 630);
        EXPECT_LE (size.x, 1800);
        EXPECT_NEAR ((double) size.x / size.y, 900.0 / 470.0, 0.005);

        const auto image = juce::ImageFileFormat::loadFrom (scratch.getFile());
        EXPECT_EQ (image.getWidth(), size.x);
        EXPECT_EQ (image.getHeight(), size.y);
    }
}

TEST_F (EditorWindowE2E, EachPageIsShownByItsTabAndSavedAsAScreenshot)
{
    const char* names[] = { "osc", "filter", "mod", "fx" };
    std::vector<juce::Image> shots;
    for (int page = 0; page < 4; ++page)
    {
        SCOPED_TRACE (names[page]);
        const auto file = artifactDir().getChildFile (juce::String ("editor-page-") + names[page] + ".png");
        file.deleteFile();
        juce::StringArray args { "screenshot", bundle, "--wait", "400", "--out", file.getFullPathName() };
        if (page > 0)
            args.addArray ({ "--click", tabClick (page) });
        const auto r = runBrevhost (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_FALSE (r.output.contains ("changed ")) << r.output; // switching pages changes no parameter

        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getWidth(), 900);
        ASSERT_EQ (image.getHeight(), 470);
        shots.push_back (image);
    }

    // The indicator bar stands under the selected tab only (it has settled by then).
    for (int page = 0; page < 4; ++page)
        for (int tab = 0; tab < 4; ++tab)
        {
            const int x = juce::roundToInt (404.0f + 454.0f / 4.0f * ((float) tab + 0.5f));
            const auto c = shots[(size_t) page].getPixelAt (x, 72);
            const bool accent = c.getGreen() > 180 && c.getBlue() > 170 && c.getRed() < 140;
            EXPECT_EQ (accent, tab == page) << "page " << page << " tab " << tab;
        }

    // Each page shows other controls in the tab panel; the sequencer section stays.
    // The background and the knobs' liquid move with time, so only strong changes count.
    auto changedFraction = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int changed = 0, total = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                const int d = std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                              + std::abs (p.getBlue() - q.getBlue());
                changed += d > 90 ? 1 : 0;
                ++total;
            }
        return (double) changed / total;
    };
    const juce::Rectangle<int> tabPanelControls (402, 80, 462, 170);
    const juce::Rectangle<int> seqControls (16, 274, 290, 184);
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
        {
            SCOPED_TRACE (juce::String (names[a]) + " / " + names[b]);
            EXPECT_GT (changedFraction (shots[(size_t) a], shots[(size_t) b], tabPanelControls), 0.05);
            EXPECT_LT (changedFraction (shots[(size_t) a], shots[(size_t) b], seqControls), 0.02);
        }
}

TEST_F (EditorWindowE2E, DraggingAKnobChangesTheParameterTheHostSees)
{
    juce::TemporaryFile state (".state");
    const auto shot = artifactDir().getChildFile ("editor-knob-drag.png");

    // The "Index" knob on the OSC page: 50 pixels up is a quarter of the range.
    const auto r = runBrevhost ({ "screenshot", bundle, "--drag", "501,208,501,158", "--wait", "300", "--out",
                                  shot.getFullPathName(), "--state-out", state.getFile().getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto change =
        r.output.fromFirstOccurrenceOf ("changed FM Index: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    const auto before = change.upToFirstOccurrenceOf (" -> ", false, false).trim();
    const auto after = change.fromFirstOccurrenceOf (" -> ", false, false).trim();
    ASSERT_TRUE (before.isNotEmpty() && after.isNotEmpty()) << r.output;
    EXPECT_GT (after.getFloatValue(), before.getFloatValue() + 1.0f) << r.output;

    // The saved state carries the new value too.
    juce::String error;
    auto session = brevhost::HostSession::load (bundle, error);
    ASSERT_NE (session, nullptr) << error;
    EXPECT_EQ (session->getParameterText ("FM Index"), before);
    juce::MemoryBlock data;
    ASSERT_TRUE (state.getFile().loadFileAsData (data));
    session->setState (data);
    EXPECT_EQ (session->getParameterText ("FM Index"), after);
}

TEST_F (EditorWindowE2E, PopupMenusAreDrawnInTheWindowsColours)
{
    // Each menu opens from its button at the default size; the areas lie inside the
    // menu (the Euclid menu hangs below the button, past the window's bottom edge, so
    // only its header and first item are in the shot).
    struct Case
    {
        const char* name;
        const char* click;
        juce::Rectangle<int> inside, firstRow;
        juce::Colour firstRowText; // the Euclid menu's header, or the preset menu's first item
    };
    for (const auto& c :
         { Case { "preset", "400,22", { 256, 40, 220, 150 }, { 256, 38, 220, 16 }, Palette::text },
           Case { "euclid", "210,412", { 184, 428, 150, 38 }, { 184, 428, 150, 18 }, Palette::accent } })
    {
        SCOPED_TRACE (c.name);
        const auto file = artifactDir().getChildFile (juce::String ("editor-menu-") + c.name + ".png");
        file.deleteFile();
        const auto r = runBrevhost (
            { "screenshot", bundle, "--click", c.click, "--wait", "300", "--out", file.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());

        auto distance = [] (juce::Colour a, juce::Colour b)
        {
            return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                   + std::abs (a.getBlue() - b.getBlue());
        };
        auto count = [&] (juce::Rectangle<int> area, auto&& test)
        {
            int n = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    n += test (image.getPixelAt (x, y)) ? 1 : 0;
            return n;
        };

        // The menu's background is the window's, not the framework's grey (#323e44; a
        // few smoothed text edges come close to it).
        const int area = c.inside.getWidth() * c.inside.getHeight();
        EXPECT_GT (count (c.inside, [&] (juce::Colour p) { return distance (p, Palette::background) <= 3; }), area / 2);
        EXPECT_LT (count (c.inside, [&] (juce::Colour p) { return distance (p, juce::Colour (0xff323e44)) <= 6; }),
                   area / 20);

        // The first row's text in the palette's colour, nothing in the stock white.
        EXPECT_GT (count (c.firstRow, [&] (juce::Colour p) { return distance (p, c.firstRowText) < 40; }), 15);
        EXPECT_EQ (count (c.firstRow,
                          [] (juce::Colour p) { return p.getRed() > 235 && p.getGreen() > 235 && p.getBlue() > 235; }),
                   0);
    }
}
