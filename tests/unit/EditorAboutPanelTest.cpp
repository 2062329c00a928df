/*
 * Tests AboutPanel's layout arithmetic, texts, key and mouse handling and painting, and how the
 * editor keeps a single panel. OpenPanel builds a panel, counts calls to its close callback and
 * sets the panel's bounds, which computes the areas the tests read. Layout expectations are
 * recomputed from the paragraph heights the panel reports, using fixed margins, column widths and
 * a 103-pixel picture. Closing hides the panel at once and calls the callback once. The editor
 * drops its panel only when a posted deletion runs.
 */
#include "PanelTestSupport.h"

#include "editor/AboutPanel.h"
#include "editor/PluginEditor.h"
#include "engine/plugin/PluginProcessor.h"

namespace
{
using R = juce::Rectangle<int>;
using AboutPanelTest = EditorTest;

struct OpenPanel
{
    // The close callback captures this. closeCalls is declared before panel, so it is initialised
    // before the panel that may call it.
    explicit OpenPanel (int w, int h, const juce::String& source = {}, bool apple = true)
        : panel (
            "Brevakin", "1.0.6", apple, [this] { ++closeCalls; }, source)
    {
        panel.setBounds (0, 0, w, h);
    }

    int closeCalls = 0;
    AboutPanel panel;
};

// Adds the heights of paragraphs from to to-1, each with one gap, so the gap after the last one is
// included. For example, heights 40 and 30 with gap 8 give 86.
int sumOfHeights (const AboutPanel& p, int from, int to, int gap)
{
    int sum = 0;
    for (int i = from; i < to; ++i)
        sum += p.paragraphs[i].height + gap;
    return sum;
}

// Sends only a mouseDown, because the panel acts on the press.
void click (juce::Component& c, int x, int y)
{
    c.mouseDown (mouseEventAt (c, { (float) x, (float) y }));
}
} // namespace

TEST_F (AboutPanelTest, OnTheCanvasTheDialogHasOneColumnBesideThePicture)
{
    OpenPanel o (900, 470);
    auto& p = o.panel;
    ASSERT_EQ (p.paragraphs.size(), 8);
    ASSERT_EQ (p.paragraphAreas.size(), 8);
    ASSERT_EQ (p.layouts.size(), 8);
    EXPECT_EQ (p.paragraphGap, 8);

    const int total = sumOfHeights (p, 0, 8, 8);
    // The one-column layout checked below assumes the text plus 100 fits in 458 pixels. If it does
    // not, the test stops here.
    ASSERT_LE (total + 100, 458);
    // The content height is the taller of the text and the 103-pixel picture. The dialog is C+100
    // high and centred on y 235. For example, a total of 300 gives a 400-high dialog at y 35.
    const int C = juce::jmax (total, 103);
    EXPECT_EQ (p.panelArea, R (130, 235 - (C + 100) / 2, 640, C + 100));

    // x0 is 22 in from the dialog's left edge at 130. The inner width is 596, so the picture's
    // right edge and the close button's right edge both lie at x0+596.
    const int x0 = 152, top = p.panelArea.getY() + 46;
    EXPECT_EQ (p.pictureArea, R (x0 + 596 - 110, top, 110, 103));
    int y = top;
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        // Paragraphs stack downward from the top, each 468 wide, with gaps of 8.
        EXPECT_EQ (p.paragraphAreas[i], R (x0, y, 468, p.paragraphs[i].height));
        EXPECT_GT (p.paragraphs[i].height, 1);
        y += p.paragraphs[i].height + 8;
    }

    // The button row sits 44 above the dialog's bottom, and every button is 26 high.
    const int rowY = p.panelArea.getBottom() - 44;
    EXPECT_EQ (p.closeButtonArea, R (x0 + 596 - 100, rowY, 100, 26));
    EXPECT_EQ (p.licenceButtonArea, R (x0, rowY, 100, 26));
    // Without a source address the source button area is empty.
    EXPECT_EQ (p.sourceButtonArea, R());
}

TEST_F (AboutPanelTest, ASourceAddressAddsItsButtonBesideLicence)
{
    OpenPanel o (900, 470, "https://example.org/brevakin");
    auto& p = o.panel;
    EXPECT_TRUE (p.hasSourceAddress);
    // The source button is 120 wide, sits 10 to the right of the licence button and shares its
    // row.
    EXPECT_EQ (p.sourceButtonArea, R (p.licenceButtonArea.getRight() + 10, p.licenceButtonArea.getY(), 120, 26));

    // A narrow dialog leaves the source button what is left of the row.
    p.setBounds (0, 0, 330, 470);
    // At width 330 the dialog is 306 wide, 12 in from each side. The inner row is 262, and the
    // source button gets what is left after two 100-wide buttons and two gaps of 10:
    // 262-100-10-100-10 = 42.
    EXPECT_EQ (p.panelArea.getWidth(), 306);
    EXPECT_EQ (p.closeButtonArea.getWidth(), 100);
    EXPECT_EQ (p.licenceButtonArea.getWidth(), 100);
    EXPECT_EQ (p.sourceButtonArea.getWidth(), 262 - 100 - 10 - 100 - 10);
}

TEST_F (AboutPanelTest, AShortContentSplitsTheTextIntoTwoBalancedColumns)
{
    OpenPanel o (900, 250);
    auto& p = o.panel;
    // At height 250 the panel switches to two columns with a smaller gap of 6.
    EXPECT_EQ (p.paragraphGap, 6);
    EXPECT_EQ (p.panelArea.getWidth(), 876);
    // Each column is (876-190)/2 = 343 wide.
    const int columnWidth = (876 - 190) / 2;

    // The split is the first one that makes the taller column shortest.
    int best = std::numeric_limits<int>::max(), split = -1;
    // Tries each split from 1 to 7 and keeps the first one whose taller column is shortest. The
    // comparison is strict, so a later tie does not win.
    for (int j = 1; j < 8; ++j)
    {
        const int m = juce::jmax (sumOfHeights (p, 0, j, 6), sumOfHeights (p, j, 8, 6));
        if (m < best)
        {
            best = m;
            split = j;
        }
    }
    const int C = juce::jmax (best, 103);
    // Centred on y 125, half of 250, with the same C+100 height rule as the one-column case.
    EXPECT_EQ (p.panelArea, R (12, 125 - (C + 100) / 2, 876, C + 100));

    const int x0 = 34, top = p.panelArea.getY() + 46;
    EXPECT_EQ (p.paragraphAreas[0].getPosition(), juce::Point<int> (x0, top));
    EXPECT_EQ (p.paragraphAreas[0].getWidth(), columnWidth);
    EXPECT_EQ (p.paragraphAreas[split].getPosition(), juce::Point<int> (x0 + columnWidth + 18, top));
    // The second column's width is what remains of 832 after the 110-pixel picture, two gaps of 18
    // and the first column: 832-110-18-343-18 = 343.
    EXPECT_EQ (p.paragraphAreas[split].getWidth(), (832 - 110 - 18) - columnWidth - 18);
    // Every paragraph except the first of the second column shares the x of the one before, so
    // each column is a single stack.
    for (int i = 1; i < 8; ++i)
    {
        if (i != split)
        {
            EXPECT_EQ (p.paragraphAreas[i].getX(), p.paragraphAreas[i - 1].getX()) << i;
        }
    }

    // Text that no longer fits its column gets no height, never spills under the buttons.
    p.setBounds (0, 0, 300, 200);
    for (auto& a : p.paragraphAreas)
        EXPECT_LE (a.getBottom(), p.panelArea.getBottom() - 54);
}

TEST_F (AboutPanelTest, TheTextsFollowTheSourceAddressAndNameThisBuild)
{
    OpenPanel without (900, 470);
    OpenPanel with (900, 470, "https://example.org/brevakin");
    const auto& a = without.panel.paragraphs;
    const auto& b = with.panel.paragraphs;

    EXPECT_TRUE (a[0].text.endsWith (juce::String::fromUTF8 (" — logiciel libre")));
    EXPECT_TRUE (a[2].text.startsWith ("Brevakin "));
    EXPECT_TRUE (a[3].text.endsWith (" gnu.org (bouton LICENCE) et dans le fichier LICENSE fourni avec le plugin."));
    EXPECT_EQ (a[4].text,
               juce::String::fromUTF8 ("La musique que vous créez avec Brevakin vous appartient entièrement."));
    EXPECT_TRUE (a[5].text.endsWith ("Le bouton LICENCE ouvre une page dans votre navigateur."));
    EXPECT_TRUE (b[5].text.endsWith ("Les boutons LICENCE et CODE SOURCE ouvrent une page dans votre navigateur."));
    EXPECT_EQ (a[6].text, juce::String::fromUTF8 (
                              "Code source : publié avec chaque version (archive Brevakin-1.0.6-source.zip)."));
    // With a source address, paragraph 6 shows the address instead of the archive name.
    EXPECT_EQ (b[6].text, "Code source : https://example.org/brevakin");

    EXPECT_TRUE (a[7].text.startsWith ("Construit avec JUCE 7 (GNU GPL v3)"));
    EXPECT_FALSE (a[7].text.contains ("JUCE 8"));
    EXPECT_TRUE (a[7].text.contains ("Apple Inc. "));
    // A false fourth constructor argument drops that credit from paragraph 7.
    OpenPanel noApple (900, 470, {}, false);
    EXPECT_FALSE (noApple.panel.paragraphs[7].text.contains ("Apple"));

    // The archive name replaces the product name's spaces with hyphens.
    AboutPanel spaced ("Brevakin Pro", "2.0", true, {}, {});
    EXPECT_TRUE (spaced.paragraphs[6].text.contains ("(archive Brevakin-Pro-2.0-source.zip)"));
}

TEST_F (AboutPanelTest, EscapeAndReturnCloseOnceAndModifiedKeysTravelOn)
{
    struct Case
    {
        int key;
        juce::ModifierKeys mods;
        bool closes;
    };
    // Only unmodified Escape and Return close the panel. The modified forms and other keys return
    // false, so the key passes on to other components.
    for (const auto& c : { Case { juce::KeyPress::escapeKey, {}, true }, Case { juce::KeyPress::returnKey, {}, true },
                           Case { juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, false },
                           Case { juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, false },
                           Case { juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, false },
                           Case { 'a', {}, false }, Case { juce::KeyPress::spaceKey, {}, false } })
    {
        SCOPED_TRACE (juce::KeyPress (c.key, c.mods, 0).getTextDescription());
        OpenPanel o (900, 470);
        o.panel.setVisible (true);
        // keyPressed returns true exactly when the key closed the panel.
        EXPECT_EQ (o.panel.keyPressed (keyWith (c.key, c.mods)), c.closes);
        EXPECT_EQ (o.closeCalls, c.closes ? 1 : 0);
        EXPECT_EQ (o.panel.isVisible(), ! c.closes);
        if (c.closes)
        {
            // A second key while closing is taken without effect.
            EXPECT_TRUE (o.panel.keyPressed (keyWith (juce::KeyPress::escapeKey)));
            EXPECT_EQ (o.closeCalls, 1);
        }
    }
}

TEST_F (AboutPanelTest, ClicksCloseOnTheVeilAndFermerOnlyAndHoverFollowsTheButtons)
{
    OpenPanel o (900, 470);
    auto& p = o.panel;
    p.setVisible (true);
    // The opener runs the true command, which exits at once, so no real browser starts.
    p.browserOpener.program = "true";

    // A press inside the dialog but off every button does not close the panel.
    click (p, p.panelArea.getX() + 30, p.panelArea.getY() + 60); // inside the dialog, off the buttons
    EXPECT_EQ (o.closeCalls, 0);
    click (p, p.licenceButtonArea.getCentreX(), p.licenceButtonArea.getCentreY());
    EXPECT_EQ (o.closeCalls, 0);
    // Any state other than idle shows that the licence click started the opener.
    EXPECT_NE (p.browserOpener.poll(), DesktopOpener::State::idle); // the page was handed to the opener
    EXPECT_TRUE (p.isVisible());

    // Without a source address, where its button would be nothing reacts.
    const juce::Point<int> wouldBeSource (p.licenceButtonArea.getRight() + 60, p.licenceButtonArea.getCentreY());
    p.mouseMove (mouseEventAt (p, wouldBeSource.toFloat()));
    // hoveredButton is 0 for none, 1 for licence, 2 for source and 3 for close, as the checks here
    // show.
    EXPECT_EQ (p.hoveredButton, 0);
    click (p, wouldBeSource.x, wouldBeSource.y);
    EXPECT_EQ (o.closeCalls, 0);

    p.mouseMove (mouseEventAt (p, p.closeButtonArea.getCentre().toFloat()));
    EXPECT_EQ (p.hoveredButton, 3);
    // The top-left corner of a button counts as inside it.
    p.mouseMove (mouseEventAt (p, p.licenceButtonArea.getTopLeft().toFloat()));
    EXPECT_EQ (p.hoveredButton, 1);
    p.mouseExit (mouseEventAt (p, { 0.0f, 0.0f }));
    EXPECT_EQ (p.hoveredButton, 0);

    click (p, p.closeButtonArea.getX(), p.closeButtonArea.getY());
    EXPECT_EQ (o.closeCalls, 1);
    EXPECT_FALSE (p.isVisible());
    // Once closed, a second press on the veil has no effect.
    click (p, 5, 5);
    EXPECT_EQ (o.closeCalls, 1);

    OpenPanel veil (900, 470);
    // A press on the veil, outside the dialog, closes a panel that was never made visible.
    click (veil.panel, 5, 5);
    EXPECT_EQ (veil.closeCalls, 1);
}

TEST_F (AboutPanelTest, TheSourceButtonOpensItsAddress)
{
    OpenPanel o (900, 470, "https://example.org/brevakin");
    auto& p = o.panel;
    p.browserOpener.program = "true";
    p.mouseMove (mouseEventAt (p, p.sourceButtonArea.getCentre().toFloat()));
    EXPECT_EQ (p.hoveredButton, 2);
    click (p, p.sourceButtonArea.getCentreX(), p.sourceButtonArea.getCentreY());
    EXPECT_NE (p.browserOpener.poll(), DesktopOpener::State::idle);
    EXPECT_EQ (o.closeCalls, 0);
}

TEST_F (AboutPanelTest, TheInfoButtonIsACircledLetterI)
{
    InfoButton b ("Brevakin");
    EXPECT_EQ (b.getName(), "infos");
    EXPECT_EQ (b.getTooltip(), juce::String::fromUTF8 ("À propos : licence, code source, confidentialité"));
    EXPECT_EQ (b.getTitle(), juce::String::fromUTF8 ("À propos de Brevakin"));
    EXPECT_EQ (b.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // For a 20 by 20 button the circle is inset 1.5 on each side, giving a 17-pixel circle. The
    // glyph scales from that: dot width 0.13*17 = 2.21, dot centre 0.28*17 = 4.76 below the
    // circle's top, stem 0.11*17 by 0.36*17, and stem centre 0.12*17 below the middle.
    const auto g = InfoButton::geometryFor (20.0f, 20.0f);
    EXPECT_EQ (g.circle, juce::Rectangle<float> (1.5f, 1.5f, 17.0f, 17.0f));
    EXPECT_NEAR (g.dot.getWidth(), 2.21f, 1e-4f);
    EXPECT_NEAR (g.dot.getCentreY() - g.circle.getY(), 4.76f, 1e-4f);
    EXPECT_NEAR (g.dot.getCentreX(), 10.0f, 1e-4f);
    EXPECT_NEAR (g.stem.getWidth(), 1.87f, 1e-4f);
    EXPECT_NEAR (g.stem.getHeight(), 6.12f, 1e-4f);
    EXPECT_NEAR (g.stem.getCentreY() - 10.0f, 0.12f * 17.0f, 1e-4f);

    // A wide button keeps its circle square and centred.
    const auto wide = InfoButton::geometryFor (40.0f, 20.0f);
    // At 40 by 20 the height limits the circle to 17, so it sits at x (40-17)/2 = 11.5.
    EXPECT_EQ (wide.circle, juce::Rectangle<float> (11.5f, 1.5f, 17.0f, 17.0f));
}

TEST_F (AboutPanelTest, TheInfoButtonOpensOnePanelUntilTheClosedOneIsDeleted)
{
    BrevakinAudioProcessor processor;
    std::unique_ptr<BrevakinAudioProcessorEditor> editor (
        dynamic_cast<BrevakinAudioProcessorEditor*> (processor.createEditor()));
    auto& content = editor->content;

    // triggerClick posts the click, so the panel appears only after pending messages are
    // dispatched.
    content.infoButton.triggerClick();
    dispatchPendingMessages();
    auto* first = dynamic_cast<AboutPanel*> (content.aboutPanel.get());
    ASSERT_NE (first, nullptr);
    // The panel is the last child, so it is drawn on top, and it covers the whole 900 by 470
    // content.
    EXPECT_EQ (content.getChildComponent (content.getNumChildComponents() - 1), first);
    EXPECT_EQ (first->getBounds(), R (0, 0, 900, 470));
    EXPECT_TRUE (first->isVisible());
    EXPECT_EQ (
        first->paragraphs[6].text,
        juce::String::fromUTF8 ("Code source : publié avec chaque version (archive Brevakin-1.0.6-source.zip)."));

    // Showing again while the panel is open reuses the same panel.
    content.showAbout();
    EXPECT_EQ (content.aboutPanel.get(), first);

    // Closed: still owned (hidden) until the posted deletion runs; clicks do nothing meanwhile.
    first->keyPressed (keyWith (juce::KeyPress::escapeKey));
    EXPECT_EQ (content.aboutPanel.get(), first);
    EXPECT_FALSE (first->isVisible());
    // A show request made in that interval leaves the closing panel in place.
    content.showAbout();
    EXPECT_EQ (content.aboutPanel.get(), first);
    dispatchPendingMessages();
    EXPECT_EQ (content.aboutPanel, nullptr);

    content.showAbout();
    ASSERT_NE (content.aboutPanel, nullptr);
    EXPECT_TRUE (content.aboutPanel->isVisible());

    // Closing the window with a deletion still posted is harmless.
    dynamic_cast<AboutPanel*> (content.aboutPanel.get())->close();
    editor.reset();
    dispatchPendingMessages();
}

TEST_F (AboutPanelTest, PaintsTheVeilTheDialogAndNoSourceButtonWithoutAnAddress)
{
    OpenPanel o (900, 470);
    auto& p = o.panel;
    // The image starts fully transparent, so only what paint draws is read back.
    juce::Image image (juce::Image::ARGB, 900, 470, true);
    {
        juce::Graphics g (image);
        p.paint (g);
    }
    // Allows 2 per channel for blending and rounding.
    auto near = [] (juce::Colour c, juce::uint32 argb)
    {
        const juce::Colour e (argb);
        return std::abs (c.getAlpha() - e.getAlpha()) <= 2 && std::abs (c.getRed() - e.getRed()) <= 2
               && std::abs (c.getGreen() - e.getGreen()) <= 2 && std::abs (c.getBlue() - e.getBlue()) <= 2;
    };
    // The corner pixel lies outside the dialog, so it shows the veil's colour.
    EXPECT_TRUE (near (image.getPixelAt (3, 3), 0xc0010508u)) << image.getPixelAt (3, 3).toString();
    const auto inside = image.getPixelAt (p.panelArea.getX() + 12, p.panelArea.getBottom() - 60);
    // The alpha is set to the expected value, so only the colour is compared.
    EXPECT_TRUE (near (inside.withAlpha ((juce::uint8) 0xf4), 0xf40a1d26u)) << inside.toString();

    // The primary FERMER fill and nothing where the source button would stand.
    const auto fermer = image.getPixelAt (p.closeButtonArea.getX() + 8, p.closeButtonArea.getCentreY());
    // The close button's fill is clearly greener than the dialog's background.
    EXPECT_GT (fermer.getGreen(), inside.getGreen() + 20);
    const auto empty = image.getPixelAt (p.licenceButtonArea.getRight() + 40, p.licenceButtonArea.getCentreY());
    // Where a source button would stand, the pixel matches the dialog background exactly.
    EXPECT_EQ (empty, inside);
}
