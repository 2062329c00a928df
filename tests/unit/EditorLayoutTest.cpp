/*
 * Checks the editor canvas built by BrevakinContent against a processor: where every parameter
 * control sits, which kind of widget it is, and how it is registered. It also checks the bounds
 * and stacking of the fixed views. expectedLayout is the reference table, and expectedVisible
 * derives from it the set of names that should be visible for a tab page, a selected LFO and an
 * LFO sync state. The tests drive the canvas through clickTab, clickLfo, setParam and tick, and
 * compare visibleNames against that set after each change. Some tests also check which widgets
 * draw through cached images and that the canvas can snapshot itself at two scales.
 */
#include "EditorTestSupport.h"

#include "editor/BrevakinContent.h"
#include "editor/PluginEditor.h"
#include "engine/plugin/Parameters.h"
#include "engine/plugin/PluginProcessor.h"

#include <map>
#include <set>

namespace
{
// The three widget kinds a parameter control can be, as told apart by kindOf.
enum class Kind
{
    knob,
    toggle,
    choice
};

// A page of -1 marks a control that is always visible, whatever tab is shown. An lfo of -1 marks a
// control shared by both LFOs; otherwise the control belongs to that LFO only.
struct Expected
{
    juce::String id;
    Kind kind;
    int page, lfo;
    juce::Rectangle<int> bounds;
};

// Where each parameter's control stands on the canvas.
std::vector<Expected> expectedLayout()
{
    using K = Kind;
    // The 55 fixed entries here plus 7 per LFO for two LFOs make the 69 controls that the first
    // test counts.
    std::vector<Expected> t {
        { "oscAShape", K::knob, 0, -1, { 402, 80, 66, 82 } },
        { "oscACoarse", K::knob, 0, -1, { 468, 80, 66, 82 } },
        { "oscAFine", K::knob, 0, -1, { 534, 80, 66, 82 } },
        { "oscBShape", K::knob, 0, -1, { 600, 80, 66, 82 } },
        { "oscBRatio", K::choice, 0, -1, { 666, 80, 66, 38 } },
        { "oscBFree", K::toggle, 0, -1, { 669, 124, 60, 24 } },
        { "oscBFreeRatio", K::knob, 0, -1, { 732, 80, 66, 82 } },
        { "oscBFine", K::knob, 0, -1, { 798, 80, 66, 82 } },
        { "oscMix", K::knob, 0, -1, { 402, 168, 66, 82 } },
        { "fmIndex", K::knob, 0, -1, { 468, 168, 66, 82 } },
        { "fmFeedback", K::knob, 0, -1, { 534, 168, 66, 82 } },
        { "fmMode", K::choice, 0, -1, { 600, 168, 66, 38 } },
        { "glide", K::knob, 0, -1, { 666, 168, 66, 82 } },
        { "legato", K::toggle, 0, -1, { 726, 196, 78, 24 } },
        { "velSens", K::knob, 0, -1, { 798, 168, 66, 82 } },

        { "filterType", K::choice, 1, -1, { 402, 80, 66, 38 } },
        { "filterSlope", K::choice, 1, -1, { 402, 122, 66, 38 } },
        { "cutoff", K::knob, 1, -1, { 468, 80, 66, 82 } },
        { "resonance", K::knob, 1, -1, { 534, 80, 66, 82 } },
        { "filterEnv", K::knob, 1, -1, { 600, 80, 66, 82 } },
        { "filterDrive", K::knob, 1, -1, { 666, 80, 66, 82 } },
        { "keyTrack", K::knob, 1, -1, { 732, 80, 66, 82 } },
        { "ampAttack", K::knob, 1, -1, { 402, 168, 66, 82 } },
        { "ampDecay", K::knob, 1, -1, { 468, 168, 66, 82 } },
        { "ampSustain", K::knob, 1, -1, { 534, 168, 66, 82 } },
        { "ampRelease", K::knob, 1, -1, { 600, 168, 66, 82 } },

        { "modAttack", K::knob, 2, -1, { 402, 80, 66, 82 } },
        { "modDecay", K::knob, 2, -1, { 468, 80, 66, 82 } },
        { "modCurve", K::knob, 2, -1, { 534, 80, 66, 82 } },
        { "modToIndex", K::knob, 2, -1, { 600, 80, 66, 82 } },
        { "modToCutoff", K::knob, 2, -1, { 666, 80, 66, 82 } },
        { "modToPitch", K::knob, 2, -1, { 732, 80, 66, 82 } },

        { "delayTime", K::choice, 3, -1, { 402, 80, 66, 38 } },
        { "delayFeedback", K::knob, 3, -1, { 468, 80, 66, 82 } },
        { "delayTone", K::knob, 3, -1, { 534, 80, 66, 82 } },
        { "delayMix", K::knob, 3, -1, { 600, 80, 66, 82 } },
        { "reverbSize", K::knob, 3, -1, { 666, 80, 66, 82 } },
        { "reverbDamp", K::knob, 3, -1, { 732, 80, 66, 82 } },
        { "reverbMix", K::knob, 3, -1, { 798, 80, 66, 82 } },
        { "fxDrive", K::knob, 3, -1, { 402, 168, 66, 82 } },
        { "oversampling", K::choice, 3, -1, { 468, 168, 66, 38 } },
        { "outGain", K::knob, 3, -1, { 534, 168, 66, 82 } },

        { "seqMode", K::choice, -1, -1, { 16, 274, 60, 38 } },
        { "seqRate", K::choice, -1, -1, { 78, 274, 60, 38 } },
        { "scale", K::choice, -1, -1, { 140, 274, 98, 38 } },
        { "rootNote", K::choice, -1, -1, { 240, 274, 56, 38 } },
        { "seqOctave", K::knob, -1, -1, { 16, 318, 44, 70 } },
        { "seqLength", K::knob, -1, -1, { 62, 318, 44, 70 } },
        { "swing", K::knob, -1, -1, { 108, 318, 44, 70 } },
        { "accent", K::knob, -1, -1, { 154, 318, 44, 70 } },
        { "mutateAmount", K::knob, -1, -1, { 200, 318, 44, 70 } },
        { "mutateBars", K::choice, -1, -1, { 246, 318, 58, 38 } },
        { "modLaneDest", K::choice, -1, -1, { 16, 392, 66, 66 } },
        { "modLaneLength", K::knob, -1, -1, { 84, 392, 46, 66 } },
        { "modLaneDepth", K::knob, -1, -1, { 132, 392, 46, 66 } },
    };

    // Both LFOs use the same rectangles, because only the selected LFO's controls are shown. Rate
    // and SyncRate also share a place, since only one of them is visible at a time.
    for (int n = 0; n < 2; ++n)
    {
        const auto lfo = [n] (const char* suffix) { return "lfo" + juce::String (n + 1) + suffix; };
        t.push_back ({ lfo ("Shape"), K::choice, 2, n, { 468, 168, 66, 38 } });
        t.push_back ({ lfo ("Sync"), K::toggle, 2, n, { 535, 176, 64, 24 } });
        t.push_back ({ lfo ("Retrig"), K::toggle, 2, n, { 528, 208, 78, 24 } });
        t.push_back ({ lfo ("Rate"), K::knob, 2, n, { 600, 168, 66, 82 } });
        t.push_back ({ lfo ("SyncRate"), K::choice, 2, n, { 600, 168, 66, 38 } });
        t.push_back ({ lfo ("Dest"), K::choice, 2, n, { 666, 168, 66, 38 } });
        t.push_back ({ lfo ("Depth"), K::knob, 2, n, { 732, 168, 66, 82 } });
    }
    return t;
}

Kind kindOf (juce::Component* c)
{
    if (dynamic_cast<Knob*> (c) != nullptr)
        return Kind::knob;
    if (dynamic_cast<PillToggle*> (c) != nullptr)
        return Kind::toggle;
    // Anything that is not a knob or toggle is reported as a choice. The expectation records a
    // failure if it is not a ChoiceControl either.
    EXPECT_NE (dynamic_cast<ChoiceControl*> (c), nullptr);
    return Kind::choice;
}

bool isParameterControl (juce::Component* c)
{
    return dynamic_cast<Knob*> (c) != nullptr || dynamic_cast<PillToggle*> (c) != nullptr
           || dynamic_cast<ChoiceControl*> (c) != nullptr;
}

class EditorLayout : public EditorTest
{
protected:
    BrevakinAudioProcessor processor;
    // Declared after processor, so the processor is already constructed when the content is built
    // from it.
    std::unique_ptr<BrevakinContent> content = std::make_unique<BrevakinContent> (processor);

    // Ids (or names of the views) of the visible children.
    std::set<juce::String> visibleNames() const
    {
        // Unnamed children without an ID collapse to a single "fixed" entry in the set, so
        // duplicates do not matter.
        std::set<juce::String> names;
        for (auto* c : content->getChildren())
            if (c->isVisible())
                names.insert (c->getComponentID().isNotEmpty() ? c->getComponentID() : viewName (c));
        return names;
    }

    juce::String viewName (juce::Component* c) const
    {
        if (c == &content->ampCurve)
            return "ampCurve";
        if (c == &content->modEnvCurve)
            return "modEnvCurve";
        if (c == &content->lfoCurve)
            return "lfoCurve";
        if (c == &content->lfoSelector)
            return "lfoSelector";
        if (auto* b = dynamic_cast<juce::Button*> (c))
            return "button " + b->getButtonText();
        return "fixed";
    }

    void clickTab (int index)
    {
        auto& tabs = content->tabBar;
        // The tab bar is split into four equal tabs, and the click lands in the centre of the
        // chosen one.
        const float x = ((float) index + 0.5f) * (float) tabs.getWidth() / 4.0f;
        tabs.mouseDown (mouseEventAt (tabs, { x, 10.0f }));
    }

    void clickLfo (int index)
    {
        auto& sel = content->lfoSelector;
        // The selector stacks two rows over its height, and the click lands in the middle of the
        // chosen row.
        sel.mouseDown (mouseEventAt (sel, { 20.0f, ((float) index + 0.5f) * (float) sel.getHeight() / 2.0f }));
    }

    void setParam (const char* id, float normalised)
    {
        auto* p = processor.apvts.getParameter (id);
        // The value is normalised to 0..1. For the sync switches, 0 turns sync off, as automation
        // from the host would.
        p->setValueNotifyingHost (normalised);
    }

    std::set<juce::String> expectedVisible (int page, int lfo, bool sync) const
    {
        // The fixed views and the five sequencer and info buttons are visible on every page.
        std::set<juce::String> names { "fixed", "button infos", "button EUCLID", "button RND", "button <", "button >" };
        for (const auto& e : expectedLayout())
        {
            const auto& id = e.id;
            bool shown = e.page < 0 || e.page == page;
            if (e.lfo >= 0)
            {
                shown = shown && e.lfo == lfo;
                // SyncRate must be tested first, because it also ends with "Rate".
                if (id.endsWith ("SyncRate"))
                    shown = shown && sync;
                else if (id.endsWith ("Rate"))
                    shown = shown && ! sync;
            }
            if (shown)
                names.insert (id);
        }
        // The envelope and LFO views are plain children, not parameter controls, so they are added
        // by page here.
        if (page == 1)
            names.insert ("ampCurve");
        if (page == 2)
            names.insert ({ "modEnvCurve", "lfoCurve", "lfoSelector" });
        return names;
    }
};
} // namespace

TEST_F (EditorLayout, EveryParameterHasExactlyOneControlOfItsKindAtItsPlace)
{
    const auto table = expectedLayout();
    ASSERT_EQ (table.size(), 69u);

    // Keyed by component ID. A repeated ID is reported before it is overwritten, so each parameter
    // must have exactly one control.
    std::map<juce::String, juce::Component*> found;
    for (auto* c : content->getChildren())
        if (isParameterControl (c))
        {
            EXPECT_EQ (found.count (c->getComponentID()), 0u) << c->getComponentID();
            found[c->getComponentID()] = c;
        }
    EXPECT_EQ (found.size(), 69u);

    // Every parameter the processor defines must have a control, and with exactly 69 found nothing
    // extra exists.
    for (const auto& id : allParameterIds())
        EXPECT_EQ (found.count (id), 1u) << id;

    for (const auto& e : table)
    {
        SCOPED_TRACE (e.id.toStdString());
        auto it = found.find (e.id);
        ASSERT_NE (it, found.end());
        EXPECT_TRUE (kindOf (it->second) == e.kind);
        EXPECT_EQ (it->second->getBounds(), e.bounds);

        // Each control must appear once in content->controls, with the page and LFO index that
        // decide its visibility.
        int registered = 0;
        for (const auto& entry : content->controls)
            if (entry.component == it->second)
            {
                ++registered;
                EXPECT_EQ (entry.page, e.page);
                EXPECT_EQ (entry.lfoIndex, e.lfo);
            }
        EXPECT_EQ (registered, 1);
    }
}

TEST_F (EditorLayout, FixedChildrenAndViewsStandAtTheirRectangles)
{
    using R = juce::Rectangle<int>;
    // The canvas is fixed at 900 x 470. The tab and sequencer panel areas are the backdrops that
    // the controls above sit inside.
    EXPECT_EQ (content->getBounds(), R (0, 0, 900, 470));
    EXPECT_EQ (content->presetBar.getBounds(), R (250, 9, 400, 26));
    EXPECT_EQ (content->fmScreen.getBounds(), R (10, 44, 378, 216));
    EXPECT_EQ (content->tabBar.getBounds(), R (404, 48, 454, 26));
    EXPECT_EQ (content->meter.getBounds(), R (872, 80, 10, 170));
    EXPECT_EQ (content->seqGrid.getBounds(), R (308, 272, 576, 184));
    EXPECT_EQ (content->infoButton.getBounds(), R (868, 13, 20, 20));
    EXPECT_EQ (content->ampCurve.getBounds(), R (670, 174, 190, 70));
    EXPECT_EQ (content->modEnvCurve.getBounds(), R (800, 88, 62, 66));
    EXPECT_EQ (content->lfoCurve.getBounds(), R (800, 176, 62, 66));
    EXPECT_EQ (content->lfoSelector.getBounds(), R (406, 182, 58, 54));
    EXPECT_EQ (content->euclidButton.getBounds(), R (180, 400, 60, 24));
    EXPECT_EQ (content->randomNotesButton.getBounds(), R (242, 400, 52, 24));
    EXPECT_EQ (content->shiftLeftButton.getBounds(), R (180, 428, 56, 24));
    EXPECT_EQ (content->shiftRightButton.getBounds(), R (238, 428, 56, 24));
    EXPECT_EQ (content->tabPanelArea, R (396, 44, 494, 216));
    EXPECT_EQ (content->seqPanelArea, R (10, 266, 880, 196));
    EXPECT_EQ (content->seqControlsArea, R (10, 266, 290, 196));
    EXPECT_EQ (content->lfoCurve.mode, 2);
    EXPECT_EQ (content->euclidButton.getTooltip(),
               "Rythme euclidien sur la longueur du motif (les notes sont gardees)");
    EXPECT_EQ (content->shiftLeftButton.getTooltip(), "Decaler le motif d'un pas vers la gauche");
    EXPECT_EQ (content->versionText, "v1.0.6");
}

TEST_F (EditorLayout, ChildrenStackInCreationOrder)
{
    // Child order is paint order, so a later index draws on top. The shift-right button, created
    // last, is topmost.
    auto& kids = content->getChildren();
    auto indexOf = [&] (juce::Component* c) { return kids.indexOf (c); };
    auto byId = [&] (const char* id) { return content->findChildWithID (id); };

    EXPECT_LT (indexOf (&content->meter), indexOf (&content->infoButton));
    EXPECT_LT (indexOf (&content->infoButton), indexOf (byId ("oscAShape")));
    EXPECT_LT (indexOf (byId ("glide")), indexOf (byId ("legato")));
    EXPECT_LT (indexOf (byId ("legato")), indexOf (byId ("velSens")));
    EXPECT_LT (indexOf (byId ("lfo1Retrig")), indexOf (byId ("lfo1Rate")));
    EXPECT_LT (indexOf (&content->ampCurve), indexOf (byId ("modAttack")));
    EXPECT_LT (indexOf (byId ("modLaneDepth")), indexOf (&content->euclidButton));
    EXPECT_EQ (kids.getLast(), &content->shiftRightButton);
}

TEST_F (EditorLayout, PagesShowTheirControlsOnly)
{
    // The initial state is page 0 with LFO 1 selected and sync on.
    EXPECT_EQ (content->currentPage, 0);
    EXPECT_EQ (visibleNames(), expectedVisible (0, 0, true));

    // Counts visible controls by registration: 15 on the oscillator page and 13 in the
    // always-visible sequencer section.
    int pageControls = 0, seqControls = 0;
    for (const auto& e : content->controls)
        if (e.component->isVisible() && isParameterControl (e.component))
            ++(e.page < 0 ? seqControls : pageControls);
    EXPECT_EQ (pageControls, 15);
    EXPECT_EQ (seqControls, 13);

    // The sequence includes revisits of pages 0 and 2, so a page can be shown again after others
    // and show its controls again.
    for (int page : { 1, 2, 3, 0, 2 })
    {
        SCOPED_TRACE (page);
        clickTab (page);
        EXPECT_EQ (content->currentPage, page);
        EXPECT_EQ (visibleNames(), expectedVisible (page, 0, true));
    }
}

TEST_F (EditorLayout, LfoSelectorSwapsAllSevenControlsAndTheCurve)
{
    clickTab (2);
    clickLfo (1);
    EXPECT_EQ (content->lfoSelector.selected, 1);
    EXPECT_EQ (content->lfoCurve.getLfoIndex(), 1);
    EXPECT_EQ (visibleNames(), expectedVisible (2, 1, true));

    // The selection survives page changes.
    clickTab (3);
    clickTab (2);
    EXPECT_EQ (visibleNames(), expectedVisible (2, 1, true));

    clickLfo (0);
    EXPECT_EQ (content->lfoCurve.getLfoIndex(), 0);
    EXPECT_EQ (visibleNames(), expectedVisible (2, 0, true));
}

TEST_F (EditorLayout, SyncSwitchSwapsRateKnobAndChoiceWithinOneTick)
{
    clickTab (2);
    ASSERT_EQ (visibleNames(), expectedVisible (2, 0, true));

    // A parameter change takes effect on the canvas only at the next tick, so visibility is
    // checked after tick().
    setParam ("lfo1Sync", 0.0f); // as automation would
    content->tick();
    EXPECT_EQ (visibleNames(), expectedVisible (2, 0, false));
    EXPECT_TRUE (content->rateControls[0]->isVisible());
    EXPECT_FALSE (content->syncRateControls[0]->isVisible());

    // The toggle itself: clicking it turns sync back on.
    auto* toggle = dynamic_cast<PillToggle*> (content->findChildWithID ("lfo1Sync"));
    ASSERT_NE (toggle, nullptr);
    // Calling through juce::Component reaches the toggle's virtual mouse handlers. A press and
    // release together make one click.
    static_cast<juce::Component*> (toggle)->mouseDown (mouseEventAt (*toggle, { 10.0f, 10.0f }));
    static_cast<juce::Component*> (toggle)->mouseUp (mouseEventAt (*toggle, { 10.0f, 10.0f }));
    content->tick();
    EXPECT_GT (processor.apvts.getRawParameterValue ("lfo1Sync")->load(), 0.5f);
    EXPECT_EQ (visibleNames(), expectedVisible (2, 0, true));

    // On another page nothing moves until MOD is shown again.
    clickTab (0);
    // While the MOD page is hidden, the tick must not show LFO controls on page 0. The new sync
    // state appears when page 2 is shown again.
    setParam ("lfo1Sync", 0.0f);
    content->tick();
    EXPECT_EQ (visibleNames(), expectedVisible (0, 0, true));
    clickTab (2);
    EXPECT_EQ (visibleNames(), expectedVisible (2, 0, false));

    // LFO 2's switch matters only while LFO 2 is shown.
    setParam ("lfo2Sync", 0.0f);
    content->tick();
    EXPECT_EQ (visibleNames(), expectedVisible (2, 0, false));
    clickLfo (1);
    EXPECT_EQ (visibleNames(), expectedVisible (2, 1, false));
}

TEST_F (EditorLayout, KnobsAreBipolarExactlyWhenTheRangeSpansZero)
{
    for (auto* c : content->getChildren())
        if (auto* k = dynamic_cast<Knob*> (c))
        {
            const auto& range = processor.apvts.getParameter (k->getComponentID())->getNormalisableRange();
            // A knob is bipolar only when its range runs strictly below and strictly above zero. A
            // range that starts or ends at zero is unipolar.
            const bool expected = range.start < 0.0f && range.end > 0.0f;
            EXPECT_EQ ((bool) k->slider.getProperties()[LiquidLook::bipolarProperty], expected) << k->getComponentID();
            EXPECT_TRUE (k->slider.getTooltip().isEmpty());
        }

    // Spot checks: these ranges span zero, and the next group does not.
    for (const char* id : { "oscAFine", "modToPitch", "outGain", "modCurve" })
        EXPECT_TRUE ((bool) dynamic_cast<Knob*> (content->findChildWithID (id))
                         ->slider.getProperties()[LiquidLook::bipolarProperty])
            << id;
    for (const char* id : { "cutoff", "swing", "glide" })
        EXPECT_FALSE ((bool) dynamic_cast<Knob*> (content->findChildWithID (id))
                          ->slider.getProperties()[LiquidLook::bipolarProperty])
            << id;
}

TEST_F (EditorLayout, WidgetsThatDoNotMoveEveryTickDrawThroughCachedImages)
{
    // Every registered control, and the widgets listed next, must have a cached component image so
    // repaints reuse it. The four views after them must draw directly.
    for (const auto& e : content->controls)
        EXPECT_NE (e.component->getCachedComponentImage(), nullptr) << e.component->getComponentID();
    for (auto* c : std::initializer_list<juce::Component*> {
             &content->euclidButton, &content->randomNotesButton, &content->shiftLeftButton, &content->shiftRightButton,
             &content->presetBar, &content->tabBar, &content->lfoSelector, &content->ampCurve, &content->modEnvCurve,
             &content->lfoCurve })
        EXPECT_NE (c->getCachedComponentImage(), nullptr);
    for (auto* c : std::initializer_list<juce::Component*> { &content->fmScreen, &content->seqGrid, &content->meter,
                                                             &content->infoButton })
        EXPECT_EQ (c->getCachedComponentImage(), nullptr);
}

TEST_F (EditorLayout, ContentSnapshotsOffScreen)
{
    for (float scale : { 1.0f, 2.0f })
    {
        // An off-screen snapshot at each scale must rebuild the background caches at that scale.
        // The full background is 900 px wide times the scale, and the half layer is 450 px times
        // the scale, which the pixel doubling then fills.
        const auto image = content->createComponentSnapshot (content->getLocalBounds(), true, scale);
        EXPECT_EQ (image.getWidth(), (int) (900 * scale));
        EXPECT_EQ (image.getHeight(), (int) (470 * scale));
        EXPECT_NEAR (content->cachedScale, scale, 0.01f);
        EXPECT_EQ (content->backgroundImage.getWidth(), (int) (900 * scale));
        EXPECT_EQ (content->backgroundHalfImage.getWidth(), (int) (450 * scale));
        EXPECT_TRUE (image.getPixelAt (5, 5).isOpaque());
    }
}
