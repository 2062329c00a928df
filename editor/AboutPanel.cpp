/*
 * Builds and runs the about overlay. The constructor composes eight styled paragraphs once.
 * resized lays them out at trial widths to choose one or two text columns, then places each
 * paragraph, the title, the picture place and the buttons. paint draws the kept text layouts into
 * those places. The mouse and key handlers test positions against the button areas that resized
 * computed, so nothing is clickable before the first layout. close hides the panel and calls
 * onClose at most once; focus is taken later, once the panel shows, so that Escape and Return
 * reach keyPressed.
 */
#include "editor/AboutPanel.h"

#include "editor/Drawing.h"
#include "editor/KeyboardFocus.h"
#include "editor/WidgetSteps.h"

#include <cmath>

// Defined outside the anonymous namespace because the header declares both addresses extern; the
// constructor's default source address is sourceCodeAddress.
const char* const licencePageAddress = "https://www.gnu.org/licenses/agpl-3.0.html";
const char* const sourceCodeAddress = "";

namespace
{
// The texts of the build that are ours to word.
const char* const noticeLine = "© 2026 ZELPH Zorovaz — logiciel libre";
const char* const creditLine = "Un instrument du label ZELPH Zorovaz, conçu et développé par son collectif.";
const char* const licenceSiteName = "gnu.org";
const char* const licenceSentence =
    "est un logiciel libre : vous pouvez le redistribuer et le modifier selon les termes "
    "de la GNU Affero General Public License, version 3, publiée par la Free Software Foundation.";
const char* const warrantySentence =
    "Il est fourni sans aucune garantie, pas même celle d'une qualité marchande ou "
    "d'une adéquation à un usage particulier. Le texte complet de la licence se trouve sur";
} // namespace

// Forwards to makeSansSerifFont, so the paragraphs, the title and the buttons all use the same
// typeface; the kerning is passed on as given.
juce::Font makeFont (float height, int styleFlags, float kerning)
{
    return makeSansSerifFont (height, styleFlags, kerning);
}

//==============================================================================
AboutPanel::AboutPanel (const juce::String& product, const juce::String& ver, bool showAppleNotice,
                        std::function<void()> closeCallback, const juce::String& sourceAddr)
    : productName (product),
      version (ver),
      onClose (std::move (closeCallback)),
      sourceAddress (sourceAddr),
      hasSourceAddress (sourceAddr.isNotEmpty())
{
    // The panel wants focus so that Escape and Return reach keyPressed.
    setWantsKeyboardFocus (true);
    getProperties().set (KeyboardFocusKeeper::takesTypingProperty, true);
    // Component image buffering: what paint draws is cached and reused until a repaint is asked
    // for.
    setBufferedToImage (true);

    const auto& P = productName;
    const auto white85 = withAlphaFraction (Palette::white, 0.85f);
    // Each paragraph starts with height 0; layoutParagraphs sets it before any placement reads it.
    auto add = [this] (const juce::String& text, float height, int style, juce::Colour colour) {
        paragraphs.add ({ text, height, (juce::uint8) style, colour, 0 });
    };
    // The literals hold non-ASCII text, so they are read as UTF-8 rather than through
    // juce::String's plain char constructor.
    auto utf8 = [] (const char* s) { return juce::String::fromUTF8 (s); };

    add (utf8 (noticeLine), 11.0f, juce::Font::bold, Palette::white);
    add (utf8 (creditLine), 9.5f, juce::Font::bold, Palette::accent);
    add (P + " " + utf8 (licenceSentence), 9.5f, juce::Font::plain, white85);
    add (utf8 (warrantySentence) + " " + licenceSiteName
             + " (bouton LICENCE) et dans le fichier LICENSE fourni avec le plugin.",
         9.5f, juce::Font::plain, white85);
    add (utf8 ("La musique que vous créez avec ") + P + utf8 (" vous appartient entièrement."), 9.5f, juce::Font::bold,
         Palette::accent);
    // The sentence names one button or two so that it matches what resized lays out: CODE SOURCE
    // gets an area only with a source address.
    add (utf8 ("Confidentialité : ") + P + utf8 (" ne collecte aucune donnée et ne se connecte jamais à Internet. ")
             + (hasSourceAddress ? "Les boutons LICENCE et CODE SOURCE ouvrent une page dans votre navigateur."
                                 : "Le bouton LICENCE ouvre une page dans votre navigateur."),
         9.5f, juce::Font::plain, white85);
    // Without an address the archive name is built from the product name with spaces turned to
    // hyphens, plus the version: product "My Synth" with version "1.2" gives
    // "My-Synth-1.2-source.zip".
    add (hasSourceAddress ? "Code source : " + sourceAddress
                          : utf8 ("Code source : publié avec chaque version (archive ") + P.replace (" ", "-") + "-"
                                + version + "-source.zip).",
         9.5f, juce::Font::plain, white85);

    auto trademarks =
        utf8 ("Construit avec JUCE 7 (GNU GPL v3) et le SDK VST® 3 de Steinberg (GNU GPL v3) ; autres composants "
              "et licences : fichier THIRD-PARTY-NOTICES. VST est une marque déposée de Steinberg Media "
              "Technologies GmbH. ");
    // The Apple notice is added only when the caller asks for it.
    if (showAppleNotice)
        trademarks += "Audio Units, Mac et macOS sont des marques d'Apple Inc. ";
    trademarks += "Steinberg et Cubase sont des marques de Steinberg Media Technologies GmbH ; " + P
                  + utf8 (" n'est ni affilié à ") + "Steinberg" + utf8 (", ni approuvé par ") + "Steinberg" + ".";
    add (trademarks, 8.0f, juce::Font::plain, Palette::textMuted);
}

AboutPanel::~AboutPanel() = default;

//==============================================================================
void AboutPanel::layoutParagraphs (int width)
{
    // clearQuick keeps the array's storage between resizes. The layouts come out one per
    // paragraph, in the same order, which paint relies on when it pairs them with paragraphAreas
    // by index.
    layouts.clearQuick();
    for (auto& p : paragraphs)
    {
        juce::AttributedString text;
        text.setJustification (juce::Justification::topLeft);
        text.setWordWrap (juce::AttributedString::byWord);
        text.append (p.text, makeFont (p.fontHeight, p.styleFlags, 0.0f), p.colour);

        juce::TextLayout layout;
        // The height limit is large enough that no paragraph is cut; only the resulting height
        // matters.
        layout.createLayout (text, (float) width, 10000000.0f);
        // Rounded up plus one pixel, so the integer area is never shorter than the laid-out text.
        p.height = (int) std::ceil (layout.getHeight()) + 1;
        layouts.add (std::move (layout));
    }
}

// Sums height plus gap over [from, to), so the trailing gap is counted: heights 40 and 30 with a
// gap of 6 give 82.
int AboutPanel::paragraphsHeight (int from, int to, int gap) const
{
    int sum = 0;
    for (int i = from; i < to; ++i)
        sum += paragraphs.getReference (i).height + gap;
    return sum;
}

// Changes paragraphGap and every paragraph's height as a side effect, and placeParagraphs uses
// both from the last layout done here. The 100 pixels kept free are the panel's non-text height,
// which resized adds back.
AboutPanel::ColumnChoice AboutPanel::chooseColumns (int W, int H)
{
    const int n = paragraphs.size();
    ColumnChoice c;

    // One column when it fits, with the wide gap if possible.
    c.panelWidth = juce::jmin (W - 24, 640);
    // 172 is what the panel gives to other things than text: 44 of side margins, 110 for the
    // picture and 18 between them, as resized places them.
    layoutParagraphs (c.panelWidth - 172);
    paragraphGap = 8;
    // Example: a window 400 high leaves 388, so if the paragraphs plus gaps of 8 need more than
    // 288, the gap drops to 4 before one column is tried.
    if (paragraphsHeight (0, n, 8) + 100 > H - 12)
        paragraphGap = 4;

    c.textHeight = paragraphsHeight (0, n, paragraphGap);
    c.split = n;
    if (c.textHeight + 100 <= H - 12)
        return c;

    // Two columns, split where the taller one is shortest (the earliest on ties).
    c.panelWidth = juce::jmin (W - 24, 880);
    // 190 is 172 plus 18 between the two columns. With W = 1000 the panel is 880 wide and each
    // column 345.
    c.columnWidth = (c.panelWidth - 190) / 2;
    layoutParagraphs (c.columnWidth);
    paragraphGap = 6;
    // Any split is shorter than the whole, so with two paragraphs or more the
    // whole (n, one column) never stays the choice.
    c.split = n;
    c.textHeight = paragraphsHeight (0, n, 6);
    // Second column is paragraphs [j, n). Example: heights 50, 30 and 40 with a gap of 6: j = 1
    // gives max (56, 82) = 82, and j = 2 gives max (92, 46) = 92, so the split is 1.
    for (int j = 1; j < n; ++j)
    {
        const int m = juce::jmax (paragraphsHeight (0, j, 6), paragraphsHeight (j, n, 6));
        if (m < c.textHeight)
        {
            c.textHeight = m;
            c.split = j;
        }
    }
    return c;
}

// textHeight is the room in the inner area. Each paragraph's area is clamped to what is left of
// it, so a column that does not fit gets shortened or zero-height areas instead of running past
// the panel.
void AboutPanel::placeParagraphs (const ColumnChoice& c, int x0, int top, int textWidth, int textHeight)
{
    const int n = paragraphs.size();
    int col1Width = textWidth, col2X = 0, col2Width = 0;
    if (c.split < n)
    {
        // The first column keeps the width it was laid out at; the second takes what remains after
        // a gap of at most 18, so both stay inside textWidth even on a narrow window.
        col1Width = juce::jmin (c.columnWidth, textWidth);
        const int g = juce::jmin (18, textWidth - col1Width);
        col2X = x0 + col1Width + g;
        col2Width = textWidth - col1Width - g;
    }

    paragraphAreas.clearQuick();
    int x = x0, width = col1Width, y = top, remaining = textHeight;
    for (int i = 0; i < n; ++i)
    {
        // At the split, the second column restarts at the top with the full height.
        if (i == c.split)
        {
            x = col2X;
            width = col2Width;
            y = top;
            remaining = textHeight;
        }
        const int h = juce::jmin (remaining, paragraphs.getReference (i).height);
        paragraphAreas.add ({ x, y, width, h });
        remaining -= h;
        const int gap = juce::jmin (paragraphGap, remaining);
        remaining -= gap;
        y += h + gap;
    }
}

// chooseColumns must run first: it lays out the paragraphs and sets the paragraphGap that
// placeParagraphs uses.
void AboutPanel::resized()
{
    const auto c = chooseColumns (getWidth(), getHeight());
    const int PW = c.panelWidth;
    // The text is at least as tall as the 103-pixel picture. The 100 covers the 46 of title, then
    // 10 of gap, the 26 of the button row and 18 of bottom margin.
    const int PH = juce::jmax (c.textHeight, 103) + 100;
    panelArea = { getWidth() / 2 - PW / 2, getHeight() / 2 - PH / 2, PW, PH };

    const int x0 = panelArea.getX() + 22;
    const int IW = juce::jmax (PW - 44, 0);
    auto inner = panelArea;
    inner.removeFromTop (46);
    inner.removeFromBottom (18);
    const auto row = inner.removeFromBottom (26);
    inner.removeFromBottom (10);

    const int LW = juce::jmin (110, IW);
    pictureArea = { x0 + IW - LW, inner.getY(), LW, 103 };
    // The text width leaves out the picture and up to 18 pixels beside it; on a panel narrower
    // than that, both shrink to zero instead of going negative.
    const int TX = (IW - LW) - juce::jmin (18, IW - LW);
    placeParagraphs (c, x0, inner.getY(), TX, inner.getHeight());

    // Each piece is at most what is left (the removals clamp).
    juce::Rectangle<int> buttons (x0, row.getY(), IW, row.getHeight());
    closeButtonArea = buttons.removeFromRight (100);
    buttons.removeFromRight (10);
    licenceButtonArea = buttons.removeFromLeft (100);
    buttons.removeFromLeft (10);
    // Without a source address this area stays empty, so drawButton skips it and mouseMove never
    // reports it as hovered.
    sourceButtonArea = hasSourceAddress ? buttons.removeFromLeft (120) : juce::Rectangle<int>();
}

//==============================================================================
void AboutPanel::paint (juce::Graphics& g)
{
    drawDialogFrame (g, panelArea, juce::Colour (0xc0010508), juce::Colour (0xf40a1d26));

    const juce::Rectangle<int> titleArea (panelArea.getX() + 22, panelArea.getY() + 14,
                                          juce::jmax (panelArea.getWidth() - 44, 0), 22);
    g.setColour (Palette::accent);
    g.setFont (makeFont (11.0f, juce::Font::bold, 0.25f));
    g.drawText (productName.toUpperCase(), titleArea, juce::Justification::centredLeft, true);
    g.setColour (Palette::textMuted);
    g.setFont (makeFont (9.0f, juce::Font::plain, 0.05f));
    g.drawText ("v" + version, titleArea, juce::Justification::centredRight, true);

    // Bounded by both arrays, so a paint before the first resized, when no areas exist, draws no
    // text.
    for (int i = 0; i < layouts.size() && i < paragraphAreas.size(); ++i)
        layouts.getReference (i).draw (g, paragraphAreas.getReference (i).toFloat());

    if (picture.isValid())
    {
        g.setOpacity (1.0f);
        g.drawImageWithin (picture, pictureArea.getX(), pictureArea.getY(), pictureArea.getWidth(),
                           pictureArea.getHeight(), juce::RectanglePlacement::centred, false);
    }

    drawButton (g, licenceButtonArea, "LICENCE", false, hoveredButton == 1);
    drawButton (g, sourceButtonArea, "CODE SOURCE", false, hoveredButton == 2);
    drawButton (g, closeButtonArea, "FERMER", true, hoveredButton == 3);
}

// Empty areas are skipped; this is how the source button disappears without an address.
void AboutPanel::drawButton (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, bool primary,
                             bool hovered)
{
    if (area.getWidth() < 1 || area.getHeight() < 1)
        return;

    drawDialogButton (g, area, text, primary, hovered, makeFont (9.5f, juce::Font::bold, 0.15f));
}

//==============================================================================
void AboutPanel::mouseDown (const juce::MouseEvent& e)
{
    // The tests run in this order. A click inside the panel but on no button does nothing; a click
    // outside the panel, on the veil, closes it as FERMER does.
    const auto p = e.getPosition();
    if (licenceButtonArea.contains (p))
        openAddress (licencePageAddress);
    else if (hasSourceAddress && sourceButtonArea.contains (p))
        openAddress (sourceAddress);
    else if (closeButtonArea.contains (p) || ! panelArea.contains (p))
        close();
}

void AboutPanel::openAddress (const juce::String& address)
{
    // Whether a browser came up is not reported: the panel stays as it is.
    browserOpener.open (address);
}

void AboutPanel::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const int hovered = licenceButtonArea.contains (p)  ? 1
                        : sourceButtonArea.contains (p) ? 2
                        : closeButtonArea.contains (p)  ? 3
                                                        : 0;
    changeAndRepaint (*this, hoveredButton, hovered);
}

void AboutPanel::mouseExit (const juce::MouseEvent&)
{
    // Leaving the panel clears any hover highlight.
    changeAndRepaint (*this, hoveredButton, 0);
}

bool AboutPanel::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();
    // With Shift, Ctrl or Alt held, the key is not handled and false is returned, so it passes on
    // to other handlers.
    if ((code == juce::KeyPress::escapeKey || code == juce::KeyPress::returnKey) && ! mods.isShiftDown()
        && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        close();
        return true;
    }
    return false;
}

void AboutPanel::close()
{
    // The flag makes repeated calls harmless: a key and a click in quick succession still call
    // onClose only once.
    if (closing)
        return;
    closing = true;
    // The panel only hides itself. Deleting it here would destroy the object while its own handler
    // is still running, so deletion is left to the owner.
    setVisible (false);
    if (onClose)
        onClose();
}

void AboutPanel::parentHierarchyChanged()
{
    // Deferred through callAsyncWhileShowing, which is handed the panel, instead of grabbing focus
    // while the hierarchy is still changing.
    if (isShowing())
        callAsyncWhileShowing (*this, [] (AboutPanel& panel) { panel.takeFocus(); });
}

// With the focus, Escape and Return reach keyPressed.
void AboutPanel::takeFocus()
{
    grabKeyboardFocus();
}

//==============================================================================
InfoButton::InfoButton (const juce::String& productName) : juce::Button ("infos")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip (juce::String::fromUTF8 ("À propos : licence, code source, confidentialité"));
    setTitle (juce::String::fromUTF8 ("À propos de ") + productName);
}

// The circle is the largest square that fits in the button less 3 pixels, centred, and the dot and
// stem are sized from its side s. Example: a 20 by 20 button gives s = 17, a circle at (1.5, 1.5),
// a dot 2.21 across and a stem 1.87 wide and 6.12 tall.
InfoButton::Geometry InfoButton::geometryFor (float W, float H)
{
    const float w = juce::jmax (W - 3.0f, 0.0f);
    const float h = juce::jmax (H - 3.0f, 0.0f);
    const float s = juce::jmin (w, h);
    const juce::Rectangle<float> circle (0.5f * w + 1.5f - 0.5f * s, 0.5f * h + 1.5f - 0.5f * s, s, s);
    const float cx = circle.getCentreX();
    const float cy = circle.getCentreY();

    Geometry geometry;
    geometry.circle = circle;
    const float d = 0.13f * s;
    geometry.dot = { cx - 0.5f * d, circle.getY() + 0.28f * s - 0.5f * d, d, d };
    geometry.stem = { cx - 0.055f * s, cy - 0.06f * s, 0.11f * s, 0.36f * s };
    return geometry;
}

void InfoButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto geometry = geometryFor ((float) getWidth(), (float) getHeight());
    const float s = geometry.circle.getWidth();

    // The fill's alpha follows the state: 0.30 pressed, 0.18 hovered, 0.06 at rest. The outline
    // and the letter share one colour.
    g.setColour (withAlphaFraction (Palette::accent, down ? 0.30f : (over ? 0.18f : 0.06f)));
    g.fillEllipse (geometry.circle);

    const auto line = withAlphaFraction (Palette::accent, over ? 0.90f : 0.55f);
    g.setColour (line);
    g.drawEllipse (geometry.circle, 1.1f);
    g.fillEllipse (geometry.dot);
    g.fillRoundedRectangle (geometry.stem, 0.05f * s);
}
