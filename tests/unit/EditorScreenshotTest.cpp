#include "PanelTestSupport.h"

#include "editor/PluginEditor.h"
#include "engine/plugin/PluginProcessor.h"
#include "tools/QuietX11.h"

// The whole window against reference pictures (tests/unit/screenshots/), drawn
// off-screen with the animation clock stopped: each page, the save panel and the
// step menu, at the canvas size and at twice its size. The pictures are compared
// within a tolerance (EditorTestSupport.h), so that a renderer that rounds a little
// differently passes and a control that is missing or out of place fails.
//
// BREVAKIN_UPDATE_SCREENSHOTS=1 writes the references anew from the current code.
// Each run writes its pictures (and, on a mismatch, a map of the differing pixels)
// to the build's artifacts folder.

namespace
{
const juce::File referenceFolder { BREVAKIN_SCREENSHOT_DIR };
const juce::File artifactFolder { BREVAKIN_UNIT_ARTIFACT_DIR };

bool updatingReferences()
{
    return juce::SystemStats::getEnvironmentVariable ("BREVAKIN_UPDATE_SCREENSHOTS", {}).getIntValue() != 0;
}

void writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}

class EditorScreenshot : public EditorTest
{
protected:
    void SetUp() override { freezeAnimClock (clockMs); }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        dispatchPendingMessages();
        editor.reset();
        dispatchPendingMessages();
        releaseAnimClock();
        EditorTest::TearDown();
    }

    BrevakinContent& content() { return editor->content; }

    // The window at a width (the height follows the canvas ratio), drawn as the
    // host's window would draw it: a full repaint, cache renewed.
    juce::Image window (int width)
    {
        editor->setSize (width, width * BrevakinContent::canvasHeight / BrevakinContent::canvasWidth);
        content().backgroundDirty = true;
        juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    }

    // A page chosen through its tab, the indicator at rest under it.
    void choosePage (int page)
    {
        auto& tabs = content().tabBar;
        const float tabWidth = (float) tabs.getWidth() / (float) tabs.names.size();
        tabs.mouseDown (mouseEventAt (tabs, { tabWidth * ((float) page + 0.5f), 10.0f }));
        for (int i = 0; i < 80; ++i)
            tabs.tick();
        ASSERT_EQ (content().currentPage, page);
    }

    // Compares with the reference of that name, or writes it when updating.
    void check (const juce::Image& picture, const juce::String& name)
    {
        SCOPED_TRACE (name);
        const auto fileName = "editor-" + name + ".png";
        writePng (picture, artifactFolder.getChildFile ("screenshots").getChildFile (fileName));
        const auto referenceFile = referenceFolder.getChildFile (fileName);
        if (updatingReferences())
        {
            writePng (picture, referenceFile);
            return;
        }

        ASSERT_TRUE (referenceFile.existsAsFile())
            << referenceFile.getFullPathName() << " is missing: BREVAKIN_UPDATE_SCREENSHOTS=1 writes it";
        const auto reference = juce::ImageFileFormat::loadFrom (referenceFile);
        ASSERT_TRUE (reference.isValid());
        juce::Image map;
        const auto difference = comparePictures (reference, picture, {}, &map);
        EXPECT_TRUE (difference.matches) << difference.describe();
        if (! difference.matches && difference.sameSize)
            writePng (map,
                      artifactFolder.getChildFile ("screenshots").getChildFile ("editor-" + name + "-differences.png"));
    }

    double clockMs = 3.0e6;
    ScopedTemporaryHome home; // no user presets in the menus
    BrevakinAudioProcessor processor;
    std::unique_ptr<BrevakinAudioProcessorEditor> editor { dynamic_cast<BrevakinAudioProcessorEditor*> (
        processor.createEditor()) };
};

constexpr int widths[] = { 900, 1800 };
} // namespace

TEST_F (EditorScreenshot, EachPageMatchesItsReference)
{
    static const char* const pages[] = { "osc", "filter", "mod", "fx" };
    for (int page = 0; page < 4; ++page)
    {
        choosePage (page);
        for (int width : widths)
            check (window (width), juce::String (pages[page]) + "-" + juce::String (width));
    }
}

TEST_F (EditorScreenshot, TheSavePanelMatchesItsReference)
{
    content().presetBar.openSavePanel();
    ASSERT_NE (content().presetBar.savePanel, nullptr);
    for (int width : widths)
        check (window (width), "save-panel-" + juce::String (width));
}

TEST_F (EditorScreenshot, AnOpenStepMenuMatchesItsReference)
{
    // A menu is a window of its own on the desktop: it needs a display.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";
    installQuietXErrorHandler();

    processor.patternStore.editAndPublish (
        [] (Pattern& p)
        {
        p.steps[2].on = p.steps[2].acc = true;
        p.steps[2].rat = 3;
    });
    for (int width : widths)
    {
        editor->setSize (width, width * BrevakinContent::canvasHeight / BrevakinContent::canvasWidth);
        auto& desktop = juce::Desktop::getInstance();
        const int before = desktop.getNumComponents();
        auto& grid = content().seqGrid;
        grid.mouseDown (mouseEventAt (grid, { 8.0f + 2.5f * (float) (grid.getWidth() - 16) / 16.0f, 40.0f },
                                      juce::ModifierKeys::rightButtonModifier));
        ASSERT_GT (desktop.getNumComponents(), before);
        auto* menu = desktop.getComponent (desktop.getNumComponents() - 1);
        const float scale = (float) width / (float) BrevakinContent::canvasWidth;
        check (menu->createComponentSnapshot (menu->getLocalBounds(), true, scale),
               "step-menu-" + juce::String (width));
        juce::PopupMenu::dismissAllActiveMenus();
        dispatchPendingMessages();
    }
}
