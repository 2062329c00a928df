/*
 * Tests the processor's saved state. getStateInformation writes an eight-byte header (a fixed
 * magic value, then the text length as a little-endian 32-bit number), the XML text on one line,
 * and a trailing zero byte; setStateInformation reads such a block back. The helpers in the
 * anonymous namespace save, restore, set and read parameters in plain units, and build a pattern
 * that is easy to recognise. Each test checks one rule of the round trip: resaves are
 * byte-identical, some variants are accepted, refused blocks leave everything as it was, hostile
 * values are brought back into range, and stale or unknown children are dropped.
 */
#include <gtest/gtest.h>

#include "StateBlock.h"

#include "engine/plugin/PatternTree.h"
#include "engine/plugin/PluginProcessor.h"
#include "engine/plugin/StateXml.h"
#include "presets/FactoryPresets.h"

#include <functional>
#include <vector>

namespace
{
// Each call serialises afresh, so comparing two calls checks that saving depends only on the
// current state.
juce::MemoryBlock saveState (BrevakinAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Hands the block back the way a host would, with its size passed as the int that
// setStateInformation takes.
void restore (BrevakinAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Wraps text in the same eight-byte header and trailing zero that saveState writes. The tests
// below rely on this when they edit header bytes of its result.
const auto blockFromText = stateBlockFromText;

// Converts a plain value such as a cutoff of 1234.5 to 0..1 through the parameter's own range,
// then sets it as a host change would.
void setPlain (BrevakinAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// The raw value is held in plain units, not normalised, so it compares directly with the numbers
// given to setPlain.
float plain (BrevakinAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// The order follows allParameterIds, so vectors from two instances compare entry by entry with
// exact float equality.
std::vector<float> allValues (BrevakinAudioProcessor& p)
{
    std::vector<float> v;
    for (const auto& id : allParameterIds())
        v.push_back (p.apvts.getRawParameterValue (id)->load());
    return v;
}

// Sets values at step 0, step 31 and one mod lane entry, so a round trip that lost steps or the
// lane would no longer match.
Pattern distinctivePattern()
{
    Pattern pat;
    // The braces fill Step's fields in declaration order, so reordering those fields changes what
    // this pattern holds.
    pat.steps[0] = { true, 7, 1, 0.3f, true, 0.9f, true, 0.5f, 3, 4.5f, 1234.5f };
    pat.steps[31].on = true;
    pat.steps[31].lkCut = 20.0f;
    pat.mod[17] = -0.75f;
    return pat;
}
} // namespace

TEST (ProcessorShell, FixedAnswers)
{
    BrevakinAudioProcessor p;
    EXPECT_EQ (p.getName(), "Brevakin");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isNotEmpty());
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 4.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ ((int) plain (p, "seqMode"), 0);
    EXPECT_EQ ((int) plain (p, "oversampling"), 0);

    // Only the outputs decide: stereo passes with or without a mono input, while mono and 5.1
    // outputs are refused.
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.isBusesLayoutSupported (layout));
    layout.inputBuses.add (juce::AudioChannelSet::mono()); // inputs are not examined
    EXPECT_TRUE (p.isBusesLayoutSupported (layout));
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (p.isBusesLayoutSupported (layout));
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE (p.isBusesLayoutSupported (layout));
}

TEST (State, RoundTripRestoresEverythingAndIsByteIdentical)
{
    BrevakinAudioProcessor a;
    setPlain (a, "cutoff", 1234.5f);
    setPlain (a, "seqMode", 1.0f);
    setPlain (a, "oversampling", 1.0f);
    setPlain (a, "lfo2Depth", -0.3f);
    a.apvts.state.setProperty ("presetName", "My Sound", nullptr);
    a.apvts.state.setProperty ("presetBank", "USER", nullptr);
    a.patternStore.replaceAndPublish (distinctivePattern());

    const auto saved = saveState (a);
    // Requiring more than the header keeps the reads at offsets 0 and 4 inside the block.
    ASSERT_GT (saved.getSize(), 8u);
    const auto* bytes = static_cast<const uint8_t*> (saved.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The size is the header, then the text, then one terminating byte. For example, a 3000-byte
    // text gives a 3009-byte block.
    EXPECT_EQ (saved.getSize(), 8u + length + 1u);
    EXPECT_EQ (bytes[8 + length], 0);
    // The length excludes the terminator, so exactly that many bytes form the text.
    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) length);
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.contains ("<PARAMETERS"));
    EXPECT_TRUE (text.contains ("<PATTERN"));

    BrevakinAudioProcessor b;
    restore (b, saved);
    EXPECT_EQ (allValues (a), allValues (b));
    EXPECT_EQ (b.presetManager.getPresetName(), "My Sound");
    EXPECT_EQ (b.presetManager.getPresetBank(), "USER");
    // Both the edit copy and the published pattern must carry the restored pattern, so restore
    // updates both sides of patternStore.
    EXPECT_TRUE (patternsEqual (b.patternStore.copyEditPattern(), distinctivePattern()));
    EXPECT_TRUE (patternsEqual (b.patternStore.acquirePattern(), distinctivePattern()));
    // The pattern lives in patternStore after a restore; no PATTERN child is left in the live
    // parameter tree.
    EXPECT_FALSE (b.apvts.state.getChildWithName ("PATTERN").isValid());

    // Resaving the restored instance must give the same bytes, so nothing in the save depends on
    // how the values got there.
    EXPECT_EQ (saveState (b), saved);
}

TEST (State, AcceptedVariants)
{
    BrevakinAudioProcessor source;
    setPlain (source, "resonance", 0.7f);
    source.patternStore.replaceAndPublish (distinctivePattern());
    // Reading without a length stops at the zero byte written after the text; the +8 skips the
    // header.
    const auto text = juce::String::fromUTF8 ((const char*) saveState (source).getData() + 8);

    // Root tag compared without regard to case.
    {
        BrevakinAudioProcessor p;
        // Only the root's tag case changes, and the parameters still load.
        restore (
            p, blockFromText (text.replace ("<PARAMETERS", "<parameters").replace ("</PARAMETERS>", "</parameters>")));
        EXPECT_NEAR (plain (p, "resonance"), 0.7f, 1e-6f);
    }
    // No "PATTERN" child: the parameters come back and the current pattern stays.
    {
        BrevakinAudioProcessor p;
        Pattern mine;
        mine.steps[2].on = true;
        p.patternStore.replaceAndPublish (mine);
        auto xml = juce::parseXML (text);
        // The true argument deletes the removed element.
        xml->removeChildElement (xml->getChildByName ("PATTERN"), true);
        restore (p, blockFromText (xml->toString (juce::XmlElement::TextFormat().singleLine())));
        EXPECT_NEAR (plain (p, "resonance"), 0.7f, 1e-6f);
        EXPECT_TRUE (patternsEqual (p.patternStore.copyEditPattern(), mine));
    }
    // A length field beyond the block is cut to the bytes present.
    {
        BrevakinAudioProcessor p;
        auto block = blockFromText (text);
        auto* len = static_cast<uint8_t*> (block.getData()) + 4;
        // On a little-endian machine this reads as a length of 16 777 215, far more than the block
        // holds.
        const uint32_t big = 0x00ffffff;
        std::memcpy (len, &big, 4);
        restore (p, block);
        EXPECT_NEAR (plain (p, "resonance"), 0.7f, 1e-6f);
    }
}

TEST (State, RefusedBlocksChangeNothing)
{
    BrevakinAudioProcessor source;
    const auto good = juce::String::fromUTF8 ((const char*) saveState (source).getData() + 8);

    // Each entity repeats the one before it ten times, so d would expand to 10 000 characters. As
    // the plain document type case below shows, a DOCTYPE alone is already enough for the block to
    // leave the state unchanged.
    const juce::String bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE PARAMETERS [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><PARAMETERS presetName=\"&d;\"/>";
    const juce::String recursive = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]>"
                                   "<PARAMETERS presetName=\"&a;\"/>";
    // A hundred thousand opening tags with no closing tags at all.
    const auto deep = "<PARAMETERS>" + juce::String::repeatedString ("<a>", 100000);
    // A comment full of closing marks once bought room for 30 000 real levels.
    const auto deepAfterComment = "<PARAMETERS><!--" + juce::String::repeatedString ("</>", 30000) + "-->"
                                  + juce::String::repeatedString ("<a>", 30000)
                                  + juce::String::repeatedString ("</a>", 30000) + "</PARAMETERS>";
    // Well-formed but far larger than any state we write.
    const auto oversized =
        good.replace ("<PARAMETERS ", "<PARAMETERS junk=\"" + juce::String::repeatedString ("x", 1 << 20) + "\" ");

    std::vector<std::pair<const char*, juce::MemoryBlock>> blocks;
    // No header at all.
    blocks.push_back ({ "empty", {} });
    // A header only, with a length of zero.
    blocks.push_back ({ "eight bytes", blockFromText ("") });
    blocks.push_back ({ "wrong magic", [&]
                        {
        auto b = blockFromText (good);
        static_cast<char*> (b.getData())[0] = 'X';
        return b;
                       }() });
    blocks.push_back ({ "zero length", [&]
                        {
        auto b = blockFromText (good);
        // The length field is zeroed even though the text still follows it.
        std::memset (static_cast<char*> (b.getData()) + 4, 0, 4);
        return b;
                       }() });
    blocks.push_back ({ "negative length", [&]
                        {
        auto b = blockFromText (good);
        // Byte 7 is the high byte of the little-endian length. Setting its top bit makes the
        // length negative when read as a signed 32-bit number.
        static_cast<uint8_t*> (b.getData())[7] = 0x80;
        return b;
                       }() });
    blocks.push_back ({ "not xml", blockFromText ("hello, world") });
    // This replaces both the opening and the closing root tag.
    blocks.push_back ({ "other root", blockFromText (good.replace ("PARAMETERS", "SOMETHING")) });
    blocks.push_back ({ "entity bomb", blockFromText (bomb) });
    blocks.push_back ({ "recursive entities", blockFromText (recursive) });
    blocks.push_back ({ "deep nesting", blockFromText (deep) });
    blocks.push_back ({ "deep nesting after a comment", blockFromText (deepAfterComment) });
    blocks.push_back ({ "over the size limit", blockFromText (oversized) });
    blocks.push_back (
        { "plain document type", blockFromText (good.replace ("<PARAMETERS ", "<!DOCTYPE PARAMETERS><PARAMETERS ")) });
    // A second value attribute on one element makes the XML malformed.
    blocks.push_back (
        { "duplicated value attribute",
          blockFromText (good.replace ("<PARAM id=\"cutoff\" value=", "<PARAM id=\"cutoff\" value=\"200\" value=")) });
    blocks.push_back ({ "truncated", [&]
                        {
        auto b = blockFromText (good);
        // Halving the block drops the closing tags and the trailing zero.
        b.setSize (b.getSize() / 2);
        return b;
                       }() });

    // Each block is restored over a known state (cutoff 500, step 9 on, the preset name Kept).
    // Comparing whole saves covers parameters, pattern and properties at once, and the label names
    // the block that failed.
    for (auto& [what, block] : blocks)
    {
        BrevakinAudioProcessor p;
        setPlain (p, "cutoff", 500.0f);
        Pattern mine;
        mine.steps[9].on = true;
        p.patternStore.replaceAndPublish (mine);
        p.apvts.state.setProperty ("presetName", "Kept", nullptr);
        const auto before = saveState (p);

        restore (p, block);
        EXPECT_EQ (saveState (p), before) << what;
    }
}

TEST (State, HostileValuesGiveDefaultsOrClamps)
{
    BrevakinAudioProcessor source;
    auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) saveState (source).getData() + 8));
    ASSERT_NE (xml, nullptr);

    // With a null value the attribute is removed. Otherwise it is set on every PARAM whose id
    // matches.
    auto setValue = [&] (const char* id, const char* value)
    {
        for (auto* e : xml->getChildWithTagNameIterator ("PARAM"))
            if (e->getStringAttribute ("id") == id)
            {
                if (value == nullptr)
                    e->removeAttribute ("value");
                else
                    e->setAttribute ("value", value);
            }
    };
    // The outcomes are checked below. Text that is not a number or a missing value gives a fixed
    // value, outGain at -1e30 comes back as -36, seqLength at 400 as 32, and a valid 0.25 passes
    // unchanged.
    setValue ("cutoff", "nan");
    setValue ("resonance", "inf");
    // 1e39 is larger than the largest float.
    setValue ("glide", "1e39");
    setValue ("fmIndex", "abc");
    setValue ("ampSustain", nullptr);
    setValue ("outGain", "-1e30");
    setValue ("seqLength", "400");
    setValue ("delayMix", "0.25");
    // The fifth STEP element, which is read back below as steps[4].
    auto* step = xml->getChildByName ("PATTERN")->getChildElement (4);
    step->setAttribute ("vel", "nan");
    step->setAttribute ("note", "1000");
    step->setAttribute ("lkIdx", "inf");

    BrevakinAudioProcessor p;
    restore (p, blockFromText (xml->toString (juce::XmlElement::TextFormat().singleLine())));

    // Every parameter must come back finite, including those left untouched.
    for (const auto& id : allParameterIds())
        EXPECT_TRUE (std::isfinite (plain (p, id.toRawUTF8()))) << id;

    EXPECT_FLOAT_EQ (plain (p, "cutoff"), 20000.0f);
    EXPECT_FLOAT_EQ (plain (p, "resonance"), 0.1f);
    EXPECT_FLOAT_EQ (plain (p, "glide"), 0.0f);
    EXPECT_FLOAT_EQ (plain (p, "fmIndex"), 1.5f);
    EXPECT_FLOAT_EQ (plain (p, "ampSustain"), 0.8f);
    EXPECT_FLOAT_EQ (plain (p, "outGain"), -36.0f);
    EXPECT_FLOAT_EQ (plain (p, "seqLength"), 32.0f);
    EXPECT_FLOAT_EQ (plain (p, "delayMix"), 0.25f);

    const auto pat = p.patternStore.copyEditPattern();
    EXPECT_FLOAT_EQ (pat.steps[4].vel, 0.8f);
    EXPECT_EQ (pat.steps[4].note, 36);
    EXPECT_FLOAT_EQ (pat.steps[4].lkIdx, 10.0f); // an infinite lock is clamped, not dropped
}

// The preset name and bank a state brings are drawn in the preset bar and saved
// again: control characters are dropped and a name no file could have is cut.
TEST (State, PresetNamesFromAStateAreCleanedAndCut)
{
    BrevakinAudioProcessor source;
    // With both properties removed, the replace below adds exactly one attribute of each.
    source.apvts.state.removeProperty ("presetName", nullptr);
    source.apvts.state.removeProperty ("presetBank", nullptr);
    const auto good = textOfStateBlock (saveState (source));
    struct Case
    {
        const char* what;
        std::string attribute, expected;
    };
    // Longer than maxPresetNameLength, so only that many leading characters are kept.
    const std::string longName (100000, 'a');
    // The numeric references put newline, tab and other control characters into the name. All of
    // them are dropped, while the plain space before 2 stays.
    const Case cases[] = {
        { "control characters", "Deep&#10;Bass&#9;&#127;&#x85;\xe2\x80\xa8 2", "DeepBass 2" },
        { "a hundred thousand characters", longName, longName.substr (0, (size_t) maxPresetNameLength) },
        { "accents kept", "Caf\xc3\xa9 Noir", "Caf\xc3\xa9 Noir" },
        { "only controls", "&#13;&#10;", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto attribute = juce::String::fromUTF8 (c.attribute.c_str());
        // The same text becomes both the name and the bank, and both must be cleaned the same way.
        const auto text = good.replace ("<PARAMETERS", "<PARAMETERS presetName=\"" + attribute + "\" presetBank=\""
                                                           + attribute + "\"");
        BrevakinAudioProcessor p;
        restore (p, blockFromText (text));
        EXPECT_EQ (p.apvts.state.getProperty ("presetName").toString(), juce::String::fromUTF8 (c.expected.c_str()));
        EXPECT_EQ (p.apvts.state.getProperty ("presetBank").toString(), juce::String::fromUTF8 (c.expected.c_str()));
    }
}

TEST (State, OnlyWhatPlaysIsKeptAndSaved)
{
    BrevakinAudioProcessor source;
    setPlain (source, "cutoff", 3200.0f);
    source.patternStore.replaceAndPublish (distinctivePattern());
    const auto clean = textOfStateBlock (saveState (source));

    Pattern stale;
    stale.steps[0].on = true;
    stale.steps[0].note = 7;
    // Written without an XML header so it can be inserted as one more child.
    const auto stalePattern =
        patternToValueTree (stale).createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    struct Case
    {
        const char* what;
        juce::String extra; // inserted after the state's own children
    };
    const Case cases[] = {
        // The first pattern plays; a stale one used to stay in the live tree and be
        // saved first, so the project reopened with it.
        { "a second pattern", stalePattern },
        // The first value of a parameter plays; the copies and unknown children used to
        // be kept and written back on every save.
        { "duplicate parameters and unknown children",
          juce::String::repeatedString ("<PARAM id=\"cutoff\" value=\"100\"/>", 2000)
              + "<JUNK a=\"1\"><b/></JUNK><PARAM id=\"nothing\" value=\"1\"/><PARAM value=\"3\"/>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BrevakinAudioProcessor p;
        // The extras go just before the closing root tag, so the state's own PARAM and PATTERN
        // children come first.
        restore (p, blockFromText (clean.replace ("</PARAMETERS>", c.extra + "</PARAMETERS>")));
        // The tolerance covers the conversion from plain to normalised and back in setPlain.
        EXPECT_NEAR (plain (p, "cutoff"), 3200.0f, 0.05f);
        EXPECT_TRUE (patternsEqual (p.patternStore.acquirePattern(), distinctivePattern()));

        // The live tree holds one value per parameter and nothing else; the save is
        // the clean state, byte for byte, and stays so over further rounds.
        EXPECT_EQ (p.apvts.state.getNumChildren(), numParameters);
        // Every remaining child is a PARAM with a known id; the copies, the JUNK element and the
        // PARAMs without a known id are gone.
        for (const auto& child : p.apvts.state)
            EXPECT_TRUE (child.hasType ("PARAM") && allParameterIds().contains (child["id"].toString()));
        auto saved = saveState (p);
        EXPECT_EQ (textOfStateBlock (saved), clean);
        // Two more rounds, each through a fresh instance, must keep reproducing the clean text.
        for (int round = 0; round < 2; ++round)
        {
            BrevakinAudioProcessor next;
            restore (next, saved);
            EXPECT_TRUE (patternsEqual (next.patternStore.acquirePattern(), distinctivePattern()));
            saved = saveState (next);
            EXPECT_EQ (textOfStateBlock (saved), clean);
        }
    }
}

TEST (State, ValuesTheHostLeftUnusableAreSavedAsTheirDefault)
{
    // The VST3 wrapper hands a host's NaN through to the parameter; the state must
    // still be written (the framework's number writer is undefined for NaN) and read
    // back to what a restore makes of it.
#if JUCE_DEBUG
    GTEST_SKIP() << "the framework asserts on a NaN value in debug builds; the processBlock "
                    "fuzz target's regression input covers this under the sanitizers";
#endif
    BrevakinAudioProcessor p;
    auto* cutoff = p.apvts.getParameter ("cutoff");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Stores NaN as the normalised value, and the listener call passes it on as the wrapper would.
    cutoff->setValue (nan);
    cutoff->sendValueChangedMessageToListeners (nan);
    // The default in plain units, which the restore below must reproduce.
    const float cutoffDefault = defaultPlainValue (*cutoff);

    const auto saved = saveState (p);
    const auto xml = juce::parseXML (textOfStateBlock (saved));
    ASSERT_NE (xml, nullptr);
    // Every value written must parse as a finite number.
    for (auto* e : xml->getChildWithTagNameIterator ("PARAM"))
        EXPECT_TRUE (std::isfinite (e->getDoubleAttribute ("value"))) << e->getStringAttribute ("id");

    BrevakinAudioProcessor q;
    restore (q, saved);
    EXPECT_FLOAT_EQ (plain (q, "cutoff"), cutoffDefault);
    BrevakinAudioProcessor r;
    restore (r, saveState (q));
    // A second generation of restore and save changes nothing.
    EXPECT_EQ (saveState (r), saveState (q));
}

// What is saved is what a restore gives back, however the values were set: each
// factory preset as the preset bar loads it, random sounds, the defaults (fresh and
// after other states), and values a host set. Save, restore into a fresh instance
// and save again gives the same bytes and the same sound; so does restoring that
// and saving once more, and restoring into the instance that saved.
TEST (State, SavedIsWhatARestoreGivesBack)
{
    struct Case
    {
        juce::String name;
        std::function<void (BrevakinAudioProcessor&)> set;
    };
    std::vector<Case> cases;
    // One case per factory preset, with the index captured by value.
    for (int i = 0; i < (int) getFactoryPresets().size(); ++i)
        cases.push_back ({ juce::String ("preset ") + getFactoryPresets()[(size_t) i].name,
                           [i] (BrevakinAudioProcessor& p) { p.presetManager.loadFactoryPreset (i); } });
    // Seed k randomises k times, so the eight cases differ in both seed and count.
    for (int seed = 1; seed <= 8; ++seed)
        cases.push_back ({ "random sound " + juce::String (seed), [seed] (BrevakinAudioProcessor& p)
                           {
            p.presetManager.random.setSeed (seed);
            for (int k = 0; k < seed; ++k)
                p.presetManager.randomiseSound();
                          } });
    cases.push_back ({ "defaults", [] (BrevakinAudioProcessor& p) { p.presetManager.resetParametersToDefaults(); } });
    // Defaults must come out the same after a preset load, a save, a randomise and a restore.
    cases.push_back ({ "defaults after other states", [] (BrevakinAudioProcessor& p)
                       {
        p.presetManager.loadFactoryPreset (6);
        juce::MemoryBlock state;
        p.getStateInformation (state);
        p.presetManager.randomiseSound();
        p.setStateInformation (state.getData(), (int) state.getSize());
        p.presetManager.resetParametersToDefaults();
                      } });
    cases.push_back ({ "a state that lacks values", [] (BrevakinAudioProcessor& p)
                       {
        p.presetManager.loadFactoryPreset (6);
        auto xml = juce::parseXML (textOfStateBlock (saveState (p)));
        // Removes six PARAM elements, so the restore meets a state that lacks them; the save
        // afterwards must still round-trip.
        for (const char* id : { "ampDecay", "modDecay", "glide", "fmIndex", "legato", "cutoff" })
            if (auto* e = xml->getChildByAttribute ("id", id))
                xml->removeChildElement (e, true);
        restore (p, blockFromText (xml->toString (juce::XmlElement::TextFormat().singleLine())));
                      } });
    cases.push_back ({ "values a host set", [] (BrevakinAudioProcessor& p)
                       {
        // A fixed seed keeps the values the same on every run. Three rounds set every parameter to
        // a random normalised value.
        juce::Random random (0x4057);
        for (int round = 0; round < 3; ++round)
            for (auto* parameter : p.getParameters())
                parameter->setValueNotifyingHost (random.nextFloat());
                      } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BrevakinAudioProcessor a;
        c.set (a);
        const auto saved = saveState (a);

        BrevakinAudioProcessor b;
        restore (b, saved);
        // Exact equality: the restore must give back the very floats that were saved.
        EXPECT_EQ (allValues (b), allValues (a));
        const auto savedAgain = saveState (b);
        EXPECT_EQ (savedAgain, saved);

        BrevakinAudioProcessor c2;
        restore (c2, savedAgain);
        EXPECT_EQ (saveState (c2), saved);
        // Restoring an instance's own save into itself must change nothing.
        restore (c2, saveState (c2));
        EXPECT_EQ (saveState (c2), saved);

        // The instance that saved must also come back to the same bytes and values when the save
        // is restored into it.
        restore (a, saved);
        EXPECT_EQ (saveState (a), saved);
        EXPECT_EQ (allValues (a), allValues (b));
    }
}
