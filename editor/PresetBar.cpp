/*
 * Gives the preset strip its behaviour. resized splits the bar into six hit areas, and mouse
 * events map a point to a region through hitRegionAt, then call the matching preset action. tick
 * runs on each animation step and after every action. It copies the manager's name and bank into
 * shownName and shownBank, decays the dice flash and counts down the status text, repainting only
 * when something changed. Painting reads only those copies, the areas and the hover, so a paint
 * between ticks shows the state of the last tick. The save panel is a child of the parent
 * component and is released asynchronously once it reports.
 */
#include "editor/PresetBar.h"

#include "editor/Drawing.h"
#include "editor/PaintLedger.h"
#include "editor/LiquidLook.h"
#include "editor/SeqTools.h"
#include "editor/WidgetSteps.h"
#include "engine/plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"

namespace
{
// Factory presets use their index plus 1 as menu id, actions use 1000 to 1003 and user files start
// at 2000. handlePresetMenuResult tells the three ranges apart by comparison alone, which holds
// while the factory list has at most 999 entries.
constexpr int userItemBase = 2000;
constexpr int saveItem = 1000, folderItem = 1001, randomSoundItem = 1002, randomPatternItem = 1003;

// The corner radius is half the height, so the box reads as a capsule. Reducing by half a pixel
// puts the 1-pixel outline on pixel centres. Hover doubles the fill alpha, 0.045 to 0.09, which is
// bytes 11 to 23 through alphaByte. The accent outline marks the primary button.
void drawPill (juce::Graphics& g, juce::Rectangle<int> region, bool hovered, bool primaryOutline)
{
    const auto f = region.toFloat().reduced (0.5f);
    const float corner = f.getHeight() * 0.5f;
    g.setColour (withAlphaFraction (Palette::white, hovered ? 0.09f : 0.045f));
    g.fillRoundedRectangle (f, corner);
    if (primaryOutline)
        g.setColour (withAlphaFraction (Palette::accent, hovered ? 0.9f : 0.5f));
    else
        g.setColour (withAlphaFraction (Palette::white, hovered ? 0.2f : 0.1f));
    g.drawRoundedRectangle (f, corner, 1.0f);
}

// Pip offsets of the dice's six faces.
struct Pip
{
    float x, y;
};
// Each face lists its pips as offsets in -1..1 from the die's centre, with index 0 for face one.
// The table is built once, on the first call.
const std::vector<std::vector<Pip>>& diceFaces()
{
    static const std::vector<std::vector<Pip>> faces {
        { { 0, 0 } },
        { { -1, -1 }, { 1, 1 } },
        { { -1, -1 }, { 0, 0 }, { 1, 1 } },
        { { -1, -1 }, { 1, -1 }, { -1, 1 }, { 1, 1 } },
        { { -1, -1 }, { 1, -1 }, { 0, 0 }, { -1, 1 }, { 1, 1 } },
        { { -1, -1 }, { 1, -1 }, { -1, 0 }, { 1, 0 }, { -1, 1 }, { 1, 1 } },
    };
    return faces;
}
} // namespace

// Filled from the manager at once, so the first paint shows the current preset before any tick has
// run.
PresetBar::PresetBar (BrevakinAudioProcessor& p) : processor (p)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    shownName = processor.presetManager.getPresetName();
    shownBank = processor.presetManager.getPresetBank();
}

PresetBar::~PresetBar() = default;

//==============================================================================
void PresetBar::resized()
{
    // Lays out from the right: dice and folder are each a square plus 4, SAVE is 50 wide, with
    // gaps of 4, 4 and 8. For example, a bar 24 high and 300 wide leaves 178 pixels, the arrows
    // take 24 each, and the name box gets the last 130 less 3 on each side, so 124.
    auto r = getLocalBounds();
    const int h = r.getHeight();
    diceArea = r.removeFromRight (h + 4);
    r.removeFromRight (4);
    folderArea = r.removeFromRight (h + 4);
    r.removeFromRight (4);
    saveArea = r.removeFromRight (50);
    r.removeFromRight (8);
    prevArea = r.removeFromLeft (h);
    nextArea = r.removeFromRight (h);
    // When the remainder is under 6 pixels, the inset shrinks to half its width, so the two trims
    // never make a negative width.
    const int inset = juce::jmin (3, r.getWidth() / 2);
    nameArea = r.withTrimmedLeft (inset).withTrimmedRight (inset);
}

int PresetBar::hitRegionAt (int x, int y) const
{
    // The first region that holds the point, in this order.
    for (const auto& [area, region] : { std::pair { prevArea, previousRegion },
                                        { nextArea, nextRegion },
                                        { nameArea, nameRegion },
                                        { saveArea, saveRegion },
                                        { folderArea, folderRegion },
                                        { diceArea, diceRegion } })
        if (area.contains (x, y))
            return region;
    // Points in the gaps between areas, or outside them all, hit nothing.
    return noRegion;
}

void PresetBar::mouseMove (const juce::MouseEvent& e)
{
    changeAndRepaint (*this, hoveredRegion, hitRegionAt (e.x, e.y));
}

void PresetBar::mouseExit (const juce::MouseEvent&)
{
    // Leaving always clears the hover and repaints, so no pill stays lit.
    hoveredRegion = noRegion;
    repaint();
}

void PresetBar::mouseDown (const juce::MouseEvent& e)
{
    // Acts on the press, not the release. A press that hits no region does nothing.
    switch (hitRegionAt (e.x, e.y))
    {
        case previousRegion: stepPreset (-1); break;
        case nameRegion: showPresetMenu(); break;
        case nextRegion: stepPreset (1); break;
        case saveRegion: openSavePanel(); break;
        case folderRegion: openPresetFolder(); break;
        case diceRegion: rollDice(); break;
        default: break;
    }
}

//==============================================================================
bool PresetBar::tick()
{
    bool changed = false;
    const auto& manager = processor.presetManager;
    const auto name = manager.getPresetName();
    const auto bank = manager.getPresetBank();
    // Compared on every tick, so a preset change made through the manager by any code reaches the
    // bar within one tick.
    if (name != shownName || bank != shownBank)
    {
        shownName = name;
        shownBank = bank;
        changed = true;
    }

    // The flash decays by 0.85 per tick and stops counting below 0.001. Starting from 1.0 that
    // takes 43 ticks, about 0.7 s at 16 ms.
    if (diceFlash > 0.001f)
    {
        diceFlash *= 0.85f;
        changed = true;
    }

    // The folder opener reports its failure once it has ended.
    if (folderOpener.poll() == DesktopOpener::State::failed)
        setStatus ("DOSSIER ?", false);

    if (statusTime > 0.0f)
    {
        // Each tick counts as 1/60 s, so the 2.5 s of statusSeconds lasts about 150 ticks.
        statusTime -= 1.0f / 60.0f;
        if (statusTime <= 0.0f)
        {
            statusTime = 0.0f;
            // Clearing the text hands the tag back to the bank name in paintNameBox.
            statusText.clear();
            changed = true;
        }
    }

    if (changed)
        repaint();

    // Tells the caller whether animation still needs ticks. A name change alone does not keep this
    // true.
    return diceFlash > 0.001f || statusTime > 0.0f;
}

// Restarts the countdown at full length even while another status shows, replacing its text and
// colour.
void PresetBar::setStatus (const juce::String& text, bool ok)
{
    statusText = text;
    statusOk = ok;
    statusTime = statusSeconds;
    repaint();
}

//==============================================================================
void PresetBar::stepPreset (int delta)
{
    auto& manager = processor.presetManager;
    const int F = (int) getFactoryPresets().size();
    const auto user = manager.listUserPresets();
    // F factory entries followed by the user files make one list of T entries. Factory entries
    // come first, so an index below F is a factory preset.
    const int T = F + user.size();

    // Where the list stands: the factory preset, else the last user preset of the
    // current name, else nowhere (-1).
    const auto presetName = manager.getPresetName();
    // A negative currentFactoryIndex means no factory preset is current; it is clamped to -1.
    int current = juce::jmax (-1, manager.currentFactoryIndex);
    if (current < 0)
        for (int j = 0; j < user.size(); ++j)
            if (user.getReference (j).getFileNameWithoutExtension() == presetName)
                current = F + j;

    // An entry that does not load (a broken or vanished user file) is passed over in
    // the same direction, so one bad file never blocks the rest of the list; when
    // nothing loads, nothing changes.
    const int direction = delta < 1 ? -1 : 1;
    // The added T keeps C++'s negative remainder in range. For example, with 10 factory and 3 user
    // presets, stepping back from entry 0 gives ((0 - 1) % 13 + 13) % 13 = 12, the last user file.
    // With no current entry, back starts at the last entry and forward at the first.
    int target = current >= 0 ? ((current + delta) % T + T) % T : (direction < 0 ? T - 1 : 0);
    // At most T tries, so the loop ends even when every user file fails. A factory entry is
    // treated as always loaded and ends it at once.
    for (int tries = 0; tries < T; ++tries, target = (target + direction + T) % T)
    {
        if (target < F)
        {
            manager.loadFactoryPreset (target);
            break;
        }
        if (manager.loadUserPreset (user[target - F]))
            break;
    }
    // Run at once so the bar shows the new name without waiting for the timer.
    tick();
}

void PresetBar::rollDice()
{
    processor.presetManager.randomiseSound();
    // paintDice turns the die by diceFlash times a full turn, so the die makes one turn back
    // toward upright as the flash decays.
    diceFlash = 1.0f;
    // nextInt (6) gives 0 to 5, so the face is 1 to 6.
    diceFace = 1 + editorRandom().nextInt (6);
    tick();
}

void PresetBar::openPresetFolder()
{
    // The folder is made first if missing; the opener gets its path as one argument.
    const auto folder = PresetManager::getUserPresetFolder();
    // Each failure reports "DOSSIER ?": an empty path, a failed createDirectory, or a path that is
    // still not a directory afterwards.
    const bool ready = folder != juce::File() && folder.createDirectory().wasOk() && folder.isDirectory();
    if (! ready || ! folderOpener.open (folder.getFullPathName()))
        setStatus ("DOSSIER ?", false);
}

//==============================================================================
void PresetBar::openSavePanel()
{
    auto* parent = getParentComponent();
    // With no parent there is nowhere to add the panel, and an open panel is never doubled.
    if (parent == nullptr || savePanel != nullptr)
        return;

    const auto& manager = processor.presetManager;
    const auto current = manager.getPresetName();
    juce::String proposed;
    // A random or Init sound gets a fresh name. A factory preset gets " perso" added, so "Tide"
    // proposes "Tide perso". A user preset keeps its own name, so saving it proposes replacing it.
    if (current.startsWith ("Random") || current == "Init")
        proposed = "Mon preset";
    else
        proposed = manager.currentFactoryIndex >= 0 ? current + " perso" : current;

    // The callback holds a SafePointer, so a reply after the bar is gone does nothing.
    savePanel = std::make_unique<SavePanel> (
        processor.presetManager, proposed,
        [safe = juce::Component::SafePointer<PresetBar> (this)] (bool ok, juce::String savedName)
        {
        if (safe != nullptr)
            safe->onSavePanelDone (ok, savedName);
        });
    savePanel->setVisible (true);
    parent->addChildComponent (savePanel.get());
    // Sized to the whole parent, so the panel covers the window and takes every click; a click
    // outside its box cancels it.
    savePanel->setBounds (parent->getLocalBounds());
}

void PresetBar::onSavePanelDone (bool ok, const juce::String& savedName)
{
    // Success shows ENREGISTRE. A failure that carries a name shows ERREUR. A cancel carries no
    // name and shows nothing.
    if (ok)
        setStatus ("ENREGISTRE", true);
    else if (savedName.isNotEmpty())
        setStatus ("ERREUR", false);
    tick();

    // Never deleted from inside its own callback.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<PresetBar> (this)]
        {
        // Checked again because the bar may be gone by the time the call runs.
        if (safe != nullptr)
            safe->savePanel.reset();
    });
}

//==============================================================================
juce::PopupMenu PresetBar::buildPresetMenu (const juce::Array<juce::File>& userFiles) const
{
    // Factory presets are grouped into one submenu per run of equal bank names, so a bank appears
    // as a single submenu only if its presets are adjacent in the list. A submenu is ticked when
    // it holds the current factory preset.
    const auto& manager = processor.presetManager;
    const auto& presets = getFactoryPresets();
    juce::PopupMenu menu;

    for (size_t start = 0; start < presets.size();)
    {
        const juce::String bank (presets[start].bank);
        size_t end = start;
        // end moves past every preset whose bank equals the run's first one. The outer loop
        // resumes at end, so each preset is visited once.
        while (end < presets.size() && bank == presets[end].bank)
            ++end;

        juce::PopupMenu sub;
        bool ticked = false;
        for (size_t i = start; i < end; ++i)
        {
            const auto& p = presets[i];
            const bool current = (int) i == manager.currentFactoryIndex;
            ticked = ticked || current;
            sub.addItem ((int) i + 1, juce::String (p.name) + "   -   " + juce::String (p.category).toLowerCase(), true,
                         current);
        }
        // The run's first preset supplies the BPM, cut to a whole number, giving for example "BANK
        // (8 presets, 120 BPM)".
        const auto title = bank + "   (" + juce::String ((int) (end - start)) + " presets, "
                           + juce::String ((int) presets[start].bpm) + " BPM)";
        menu.addSubMenu (title, sub, true, nullptr, ticked);
        start = end;
    }

    menu.addSeparator();

    juce::PopupMenu userMenu;
    bool userTicked = false;
    const auto presetName = manager.getPresetName();
    for (int i = 0; i < userFiles.size(); ++i)
    {
        const auto text = userFiles.getReference (i).getFileNameWithoutExtension();
        // Ticked only when no factory preset is current, so a user file named like a factory
        // preset is not ticked for it.
        const bool current = manager.currentFactoryIndex < 0 && text == presetName;
        userTicked = userTicked || current;
        // The id minus userItemBase indexes userFiles, which is why showPresetMenu passes the same
        // array to the result handler.
        userMenu.addItem (userItemBase + i, text, true, current);
    }
    if (userFiles.isEmpty())
        userMenu.addItem (-1, "(aucun pour l'instant : clique sur SAVE)", false, false);
    menu.addSubMenu ("MES PRESETS   (" + juce::String (userFiles.size()) + ")", userMenu, true, nullptr, userTicked);

    menu.addSeparator();
    menu.addItem (saveItem, "Enregistrer le son et le motif...");
    menu.addItem (folderItem, "Ouvrir le dossier des presets");
    menu.addItem (randomSoundItem, "Son au hasard (le motif est garde)");
    menu.addItem (randomPatternItem, "Motif au hasard (le son est garde)");
    return menu;
}

void PresetBar::showPresetMenu()
{
    // Listed once and captured by value, so the ids still name these files even if the folder
    // changes while the menu is open.
    const auto userFiles = processor.presetManager.listUserPresets();
    showMenuInWindowLook (buildPresetMenu (userFiles),
                          juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (nameArea.getWidth()),
                          [safe = juce::Component::SafePointer<PresetBar> (this), userFiles] (int id)
                          {
        if (safe != nullptr)
            safe->handlePresetMenuResult (id, userFiles);
    });
}

void PresetBar::handlePresetMenuResult (int id, const juce::Array<juce::File>& userFiles)
{
    // 0 means the menu was dismissed; negative ids come from the placeholder.
    if (id < 1)
        return;

    auto& manager = processor.presetManager;
    // Ids 1004 to 1999 match no branch and only lead to the tick.
    if (id < saveItem)
        manager.loadFactoryPreset (id - 1);
    else if (id == saveItem)
        openSavePanel();
    else if (id == folderItem)
        openPresetFolder();
    else if (id == randomSoundItem)
        rollDice();
    else if (id == randomPatternItem)
        manager.randomisePattern();
    else if (id >= userItemBase)
        manager.loadUserPreset (userFiles[id - userItemBase]);
    tick();
}

//==============================================================================
juce::Colour PresetBar::bankColour (const juce::String& bank)
{
    // Exact names are tested first, then prefixes. Any other bank name gets the hot colour.
    if (bank == "USER")
        return Palette::accent;
    if (bank == "RANDOM")
        return Palette::text;
    if (bank.startsWith ("HYPNOTIC"))
        return Palette::accent.interpolatedWith (Palette::text, 0.3f);
    if (bank.startsWith ("ABYSS"))
        return juce::Colour (0xff8fa8ff);
    return Palette::hot;
}

void PresetBar::paint (juce::Graphics& g)
{
    // Timed under "preset bar" only while a ledger is installed.
    const ScopedPaintTime timing ("preset bar");
    paintArrows (g);
    paintNameBox (g);
    paintSaveButton (g);
    paintFolderButton (g);
    paintDice (g);
}

void PresetBar::paintArrows (juce::Graphics& g) const
{
    using juce::PathStrokeType;
    auto& paths = getScratchPaths();
    for (int d : { -1, 1 })
    {
        const auto region = d < 0 ? prevArea : nextArea;
        const bool hovered = hoveredRegion == (d < 0 ? previousRegion : nextRegion);
        drawPill (g, region, hovered, false);

        const float cx = (float) region.getCentreX(), cy = (float) region.getCentreY();
        // Scratch slot 5 is shared with the menu hint arrow and cleared before each use. d flips
        // the x offsets, so d = -1 puts the tip at cx - 2 and points left.
        auto& chevron = paths[5];
        chevron.clear();
        chevron.startNewSubPath (cx - 1.5f * (float) d, cy - 4.0f);
        chevron.lineTo (cx + 2.0f * (float) d, cy);
        chevron.lineTo (cx - 1.5f * (float) d, cy + 4.0f);
        g.setColour (hovered ? Palette::white : Palette::accent);
        g.strokePath (chevron, PathStrokeType (1.5f, PathStrokeType::curved, PathStrokeType::rounded));
    }
}

void PresetBar::paintNameBox (juce::Graphics& g) const
{
    using juce::PathStrokeType;
    auto& paths = getScratchPaths();
    g.setColour (juce::Colour (0xaa020a0e));
    g.fillRoundedRectangle (nameArea.toFloat(), 5.0f);
    // Byte 178 is about 0.7 alpha and 26 about 0.1.
    g.setColour (hoveredRegion == nameRegion ? withAlphaByte (Palette::accent, 178)
                                             : withAlphaByte (Palette::white, 26));
    g.drawRoundedRectangle (nameArea.toFloat().reduced (0.5f), 5.0f, 1.0f);

    // Tag: a status while one shows, else the bank.
    const bool showingStatus = statusText.isNotEmpty();
    const auto tagText = showingStatus ? statusText : shownBank;
    int tagWidth = 0;
    if (tagText.isNotEmpty())
    {
        const auto font = getCachedFont (8.0f, juce::Font::bold, 0.2f);
        // The text width plus 14 of padding, capped at the box width less 16. For example, a
        // 40-pixel bank name in a 124-wide box gives 54.
        tagWidth = juce::jmin (juce::roundToInt (font.getStringWidthFloat (tagText)) + 14,
                               juce::jmax (0, nameArea.getWidth() - 16));
        const juce::Rectangle<float> tag ((float) nameArea.getX() + 8.0f, (float) nameArea.getY() + 5.0f,
                                          (float) tagWidth, (float) juce::jmax (0, nameArea.getHeight() - 10));
        const auto colour = showingStatus ? (statusOk ? Palette::accent : Palette::hot) : bankColour (tagText);
        g.setColour (colour.withAlpha (showingStatus ? 0.3f : 0.15f));
        g.fillRoundedRectangle (tag, tag.getHeight() * 0.5f);
        g.setColour (colour);
        g.setFont (font);
        g.drawText (tagText, tag, juce::Justification::centred, true);
    }

    // Name.
    g.setColour (Palette::white);
    g.setFont (getCachedFont (11.5f, juce::Font::bold, 0.03f));
    // The name starts after the tag and leaves 10 pixels at the right for the menu hint. With a
    // 54-wide tag in a 124-wide box, the name gets 124 - 16 - 54 - 10 = 44.
    g.drawText (shownName,
                juce::Rectangle<int> (nameArea.getX() + 8 + tagWidth, nameArea.getY() + 5,
                                      juce::jmax (0, nameArea.getWidth() - 16 - tagWidth - 10),
                                      nameArea.getHeight() - 10),
                juce::Justification::centred, true);

    // The menu hint.
    {
        // A small downward chevron 6 wide, 12 pixels in from the box's right edge.
        const float ax = (float) nameArea.getRight() - 12.0f;
        const float cy = (float) nameArea.getCentreY();
        auto& arrow = paths[5];
        arrow.clear();
        arrow.startNewSubPath (ax - 3.0f, cy - 1.5f);
        arrow.lineTo (ax, cy + 1.5f);
        arrow.lineTo (ax + 3.0f, cy - 1.5f);
        g.setColour (Palette::textMuted);
        g.strokePath (arrow, PathStrokeType (1.2f));
    }
}

void PresetBar::paintSaveButton (juce::Graphics& g) const
{
    const bool hovered = hoveredRegion == saveRegion;
    drawPill (g, saveArea, hovered, true);
    g.setColour (hovered ? Palette::white : Palette::accent);
    g.setFont (getCachedFont (9.5f, juce::Font::bold, 0.15f));
    g.drawText ("SAVE", saveArea, juce::Justification::centred, false);
}

void PresetBar::paintFolderButton (juce::Graphics& g) const
{
    using juce::PathStrokeType;
    auto& paths = getScratchPaths();
    const bool hovered = hoveredRegion == folderRegion;
    drawPill (g, folderArea, hovered, false);
    const float x0 = (float) folderArea.getCentreX() - 6.0f;
    const float top = (float) folderArea.getCentreY() - 4.0f;
    const float bottom = (float) folderArea.getCentreY() + 5.0f;
    // Slot 6 is shared with the die body. The outline has a 4-wide tab stepping down 1.8 to a body
    // 12 wide and 9 tall.
    auto& icon = paths[6];
    icon.clear();
    icon.startNewSubPath (x0, bottom);
    icon.lineTo (x0, top);
    icon.lineTo (x0 + 4.0f, top);
    icon.lineTo (x0 + 5.5f, top + 1.8f);
    icon.lineTo (x0 + 12.0f, top + 1.8f);
    icon.lineTo (x0 + 12.0f, bottom);
    icon.closeSubPath();
    g.setColour (hovered ? Palette::white : Palette::accent);
    g.strokePath (icon, PathStrokeType (1.3f, PathStrokeType::curved, PathStrokeType::rounded));
}

void PresetBar::paintDice (juce::Graphics& g) const
{
    // Turned by the flash of the last roll.
    using juce::PathStrokeType;
    auto& paths = getScratchPaths();
    const bool hovered = hoveredRegion == diceRegion;
    const auto centre = diceArea.toFloat().getCentre();
    // The die's side is the area height less 8, so 16 on a 24-high bar.
    const float s = (float) diceArea.getHeight() - 8.0f;
    const auto turn =
        juce::AffineTransform::rotation (diceFlash * juce::MathConstants<float>::twoPi, centre.x, centre.y);

    auto& body = paths[6];
    body.clear();
    body.addRoundedRectangle (centre.x - 0.5f * s, centre.y - 0.5f * s, s, s, 4.0f);
    // The body and the pips share one rotation about the die's centre, so the pips stay on the
    // turned face.
    body.applyTransform (turn);
    g.setColour (withAlphaFraction (Palette::hot, hovered ? 0.35f : 0.18f));
    g.fillPath (body);
    g.setColour (hovered ? Palette::hot : withAlphaByte (Palette::hot, 204));
    g.strokePath (body, PathStrokeType (1.3f));

    g.setColour (Palette::white);
    // Clamped so that any diceFace value still indexes the six-entry table.
    const int face = juce::jlimit (1, 6, diceFace);
    for (const auto& pip : diceFaces()[(size_t) face - 1])
    {
        // Each pip is placed upright, then turned. With s of 16, a corner pip sits 0.26 x 16 =
        // 4.16 pixels off centre on each axis.
        auto p = juce::Point<float> (centre.x + 0.26f * s * pip.x, centre.y + 0.26f * s * pip.y).transformedBy (turn);
        g.fillEllipse (p.x - 1.4f, p.y - 1.4f, 2.8f, 2.8f);
    }
}
