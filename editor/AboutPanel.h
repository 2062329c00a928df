#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "editor/DesktopOpen.h"

// The licence page that "LICENCE" opens, and the address of the source code
// ("CODE SOURCE"; empty in this build, so the panel names the source archive).
extern const char* const licencePageAddress;
extern const char* const sourceCodeAddress;

// A new font on every call (no cache): the default sans-serif typeface.
juce::Font makeFont (float height, int styleFlags, float kerning);

// One styled paragraph of the about text.
struct AboutParagraph
{
    juce::String text;
    float fontHeight = 9.5f;
    juce::uint8 styleFlags = 0;
    juce::Colour colour;
    int height = 0; // laid-out height in pixels, set by each layout
};

// The about overlay: a veil over the whole content and a dialog with the product
// name, version, eight paragraphs, a picture place and the LICENCE, CODE SOURCE
// (only with a source address) and FERMER buttons. A click on the veil, Escape or
// Return close it as FERMER does. It hides itself and calls onClose once; the
// owner deletes it later.
class AboutPanel : public juce::Component
{
public:
    AboutPanel (const juce::String& productName, const juce::String& version, bool showAppleNotice,
                std::function<void()> onClose, const juce::String& sourceAddress = sourceCodeAddress);
    ~AboutPanel() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void close();
    void layoutParagraphs (int width);
    static void drawButton (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text, bool primary,
                            bool hovered);

    const juce::String productName;
    const juce::String version;
    std::function<void()> onClose;
    juce::Array<AboutParagraph> paragraphs;
    juce::Array<juce::TextLayout> layouts;
    juce::Array<juce::Rectangle<int>> paragraphAreas;
    juce::Rectangle<int> panelArea, licenceButtonArea, sourceButtonArea, closeButtonArea, pictureArea;
    juce::Image picture; // no compatibility logo in this build: stays invalid, its place stays
    int paragraphGap = 8;
    const juce::String sourceAddress;
    const bool hasSourceAddress;
    bool closing = false;
    int hoveredButton = 0; // 0 none, 1 licence, 2 source, 3 close
    DesktopOpener browserOpener;

private:
    // The steps of resized: one column or two (and where the second starts), then
    // the paragraphs' places within the text area.
    struct ColumnChoice
    {
        int panelWidth = 0, columnWidth = 0, split = 0, textHeight = 0;
    };
    int paragraphsHeight (int from, int to, int gap) const;
    ColumnChoice chooseColumns (int width, int height);
    void placeParagraphs (const ColumnChoice&, int x0, int top, int textWidth, int textHeight);

    void takeFocus();
    void openAddress (const juce::String& address);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPanel)
};

// The round "i" button that opens the about panel.
class InfoButton : public juce::Button
{
public:
    explicit InfoButton (const juce::String& productName);

    void paintButton (juce::Graphics&, bool over, bool down) override;

    // The circle and the letter's dot and stem for a button of this size.
    struct Geometry
    {
        juce::Rectangle<float> circle, dot, stem;
    };
    static Geometry geometryFor (float width, float height);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoButton)
};
