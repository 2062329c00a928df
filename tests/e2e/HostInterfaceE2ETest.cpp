/*
 * End-to-end checks of the built plug-in as a host sees it: its exported symbols, description and
 * buses, the order and default texts of its parameters, how typed text becomes values, and how
 * state is saved and restored, including malformed and hostile state blocks. Each test gets its
 * instance from e2e::load and drives it through the session's parameter, state and render calls. A
 * hang guard and a reader of Linux peak resident memory limit how long, and in how much memory, a
 * single restore may run. The parameter table must keep the plug-in's host order, because one test
 * compares it index by index.
 */
#include "E2E.h"
#include "StateBlock.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

namespace
{
// One row of the table below: a parameter's host-visible name and the text its default value
// shows.
struct ExpectedParameter
{
    const char* name;
    const char* defaultText;
};

// Host order, names and default value texts of the plug-in's own parameters.
const ExpectedParameter expectedParameters[] = {
    { "Legato", "On" },
    { "Glide", "0.0 ms" },
    { "Velocity", "50 %" },
    { "Shape A", "0 %" },
    { "Coarse A", "0" },
    { "Fine A", "0 ct" },
    { "Shape B", "0 %" },
    { "Ratio B", "1" },
    { "Free Ratio", "Off" },
    { "Free Ratio B", "1.41" },
    { "Fine B", "0 ct" },
    { "Osc Mix", "A 100 / B 0" },
    { "FM Index", "1.50" },
    { "Feedback", "0 %" },
    { "FM Mode", "B > A" },
    { "Mod Attack", "0.5 ms" },
    { "Mod Decay", "250 ms" },
    { "Mod Curve", "-40 %" },
    { "Mod > Index", "0.00" },
    { "Mod > Cutoff", "0.0 st" },
    { "Mod > Pitch", "0.0 st" },
    { "Filter Type", "LP" },
    { "Filter Slope", "12 dB" },
    { "Cutoff", "20.00 kHz" },
    { "Resonance", "10 %" },
    { "Filter Env", "0.0 st" },
    { "Filter Drive", "0 %" },
    { "Key Track", "0 %" },
    { "Attack", "0.5 ms" },
    { "Decay", "300 ms" },
    { "Sustain", "80 %" },
    { "Release", "60 ms" },
    { "LFO 1 Shape", "Sine" },
    { "LFO 1 Sync", "On" },
    { "LFO 1 Rate", "1.00 Hz" },
    { "LFO 1 Sync Rate", "1/4" },
    { "LFO 1 Dest", "Off" },
    { "LFO 1 Depth", "0 %" },
    { "LFO 1 Retrig", "Off" },
    { "LFO 2 Shape", "Sine" },
    { "LFO 2 Sync", "On" },
    { "LFO 2 Rate", "1.00 Hz" },
    { "LFO 2 Sync Rate", "1/4" },
    { "LFO 2 Dest", "Off" },
    { "LFO 2 Depth", "0 %" },
    { "LFO 2 Retrig", "Off" },
    { "Drive", "0 %" },
    { "Delay Time", "3/16" },
    { "Delay Feedback", "35 %" },
    { "Delay Tone", "Flat" },
    { "Delay Mix", "0 %" },
    { "Reverb Size", "40 %" },
    { "Reverb Damp", "50 %" },
    { "Reverb Mix", "0 %" },
    { "Quality", "Eco 2x" },
    { "Volume", "-6.0 dB" },
    { "Mode", "SEQ" },
    { "Steps", "16" },
    { "Step Rate", "1/16" },
    { "Swing", "50 %" },
    { "Scale", "Minor" },
    { "Root", "C" },
    { "Octave", "0" },
    { "Accent", "50 %" },
    { "Mod Lane", "Off" },
    { "Mod Steps", "16" },
    { "Mod Lane Depth", "50 %" },
    { "Mutate", "0 %" },
    { "Mutate Every", "4 bars" },
};
} // namespace

TEST (HostInterface, ModuleExportsOnlyTheEntryPoints)
{
    // The exports are read from the module binary inside the bundle, so the test fails at once if
    // the bundle was not built.
    const auto binary = brevhost::bundleBinary (e2e::bundle());
    ASSERT_TRUE (binary.existsAsFile()) << binary.getFullPathName();
    auto symbols = brevhost::exportedSymbols (binary);
    // Sorting makes the comparison independent of the order in which the symbols are listed; the
    // exact string fails on any extra or missing export.
    symbols.sort (false);
    EXPECT_EQ (symbols.joinIntoString (" "), "GetPluginFactory ModuleEntry ModuleExit");
}

TEST (HostInterface, DescriptionBusesAndFixedAnswers)
{
    auto s = e2e::load();
    ASSERT_NE (s, nullptr);
    const auto& d = s->description();
    EXPECT_EQ (d.name, "Brevakin");
    EXPECT_EQ (d.manufacturerName, "ZELPH Zorovaz");
    EXPECT_EQ (d.version, "1.0.6");
    EXPECT_EQ (d.category, "Instrument|Synth");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, "VST3");

    auto& p = s->plugin();
    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    // Four seconds of tail is what the plug-in reports to the host; it is compared exactly, not
    // within a tolerance.
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 4.0);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (HostInterface, ParametersInLayoutOrderWithDefaultTexts)
{
    auto s = e2e::load();
    ASSERT_NE (s, nullptr);
    const auto& params = s->plugin().getParameters();
    constexpr int own = (int) std::size (expectedParameters);
    // Ties the table to the count, so a parameter added to the plug-in but not to the table stops
    // the build here.
    static_assert (own == 69);

    // The plug-in's parameters, then the framework's bypass and 16 x 130 MIDI controllers.
    ASSERT_EQ (params.size(), own + 1 + 16 * 130);
    // The parameter right after the plug-in's own, at index 69, must be the framework's bypass;
    // with the 2080 controllers that follow, the total is 69 + 1 + 2080 = 2150.
    EXPECT_EQ (params[own]->getName (100), "Bypass");
    EXPECT_TRUE (params[own + 1]->getName (100).startsWith ("MIDI CC"));

    for (int i = 0; i < own; ++i)
    {
        auto* p = params[i];
        EXPECT_EQ (p->getName (100), expectedParameters[i].name) << i;
        // The default value goes through the parameter's own text conversion, so this checks
        // exactly the text a host shows, units and rounding included.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), expectedParameters[i].defaultText)
            << expectedParameters[i].name;
    }
}

// A host's string-to-value call (a typed automation value, a generic editor's
// box) reads what a user types; unreadable text gives the value it already has.
TEST (HostInterface, TypedValuesReachThePlugInAsTyped)
{
    auto s = e2e::load();
    ASSERT_NE (s, nullptr);

    // Each row is a name, the text typed and the text expected back once it has gone to a value
    // and back to text; for example "1000000" on Volume comes back as the maximum, "6.0 dB", and
    // the decimal comma in "1,2 s" is read.
    const std::tuple<const char*, const char*, const char*> readable[] = {
        { "Cutoff", "2 kHz", "2.00 kHz" },       { "Cutoff", "800", "800 Hz" },    { "Feedback", "50", "50 %" },
        { "Volume", "-6", "-6.0 dB" },           { "Release", "1,2 s", "1.20 s" }, { "Fine A", "+7 ct", "+7 ct" },
        { "Mod > Pitch", "-12 st", "-12.0 st" }, { "Delay Time", "1/4", "1/4" },   { "Legato", "off", "Off" },
        { "Volume", "1000000", "6.0 dB" },
    };
    for (const auto& [name, typed, shown] : readable)
    {
        auto* p = s->findParameter (name);
        ASSERT_NE (p, nullptr) << name;
        EXPECT_EQ (p->getText (p->getValueForText (typed), 100), shown) << name << " <- " << typed;
    }

    const std::pair<const char*, const char*> unreadable[] = {
        { "Cutoff", "nan" }, { "Volume", "loud" }, { "Volume", "1e999" }, { "Delay Time", "1/5" }, { "Feedback", "" },
    };
    for (const auto& [name, typed] : unreadable)
    {
        auto* p = s->findParameter (name);
        ASSERT_NE (p, nullptr) << name;
        // A known current value is set first, so that the value unreadable text falls back to can
        // be checked.
        p->setValueNotifyingHost (0.3f);
        // The plug-in holds 0.3 snapped to its steps: the same value, shown the same.
        const float read = p->getValueForText (typed);
        // The tolerance of 0.05 allows for 0.3 being snapped to the parameter's steps; the next
        // check then requires the fallback to show the same text as the current value.
        EXPECT_NEAR (read, 0.3f, 0.05f) << name << " <- " << typed;
        EXPECT_EQ (p->getText (read, 100), p->getCurrentValueAsText()) << name << " <- " << typed;
    }
}

TEST (HostInterface, StateRestoresByteIdenticallyIntoAnotherInstance)
{
    auto a = e2e::load();
    ASSERT_NE (a, nullptr);
    e2e::set (*a, { { "Cutoff", "1234.5" },
                    { "Mode", "KEYS" },
                    { "Quality", "HQ 4x" },
                    { "LFO 2 Dest", "Pan" },
                    { "Volume", "-12.5" },
                    { "Steps", "23" } });
    // The state is saved after all six changes, so the later byte comparison also covers the
    // choice parameters and the step count.
    const auto saved = a->getComponentState();
    ASSERT_GT (saved.getSize(), 8u);

    auto b = e2e::load();
    ASSERT_NE (b, nullptr);
    b->setState (a->getState());
    e2e::set (*b, {});
    // Byte equality means that restoring a block and saving it again reproduces it exactly, with
    // nothing dropped or reordered.
    EXPECT_EQ (b->getComponentState(), saved);
    for (const char* name : { "Cutoff", "Mode", "Quality", "LFO 2 Dest", "Volume", "Steps" })
        EXPECT_EQ (b->getParameterText (name), a->getParameterText (name)) << name;
    EXPECT_EQ (b->getParameterText ("Mode"), "KEYS");
}

TEST (HostInterface, HostileStateBlocksLeaveTheInstanceAlive)
{
    auto s = e2e::load();
    ASSERT_NE (s, nullptr);
    const auto good = s->getComponentState();
    const auto goodXml = textOfStateBlock (good);
    const auto withText = stateBlockFromText;

    // A fixed seed makes the random cases the same on every run, so a failure can be reproduced.
    juce::Random rng (1234);
    std::vector<std::pair<juce::String, juce::MemoryBlock>> cases;
    for (int k = 0; k < 8; ++k)
    {
        // Sizes run from 1 to 4999 bytes, since the upper end of the range is excluded.
        juce::MemoryBlock noise ((size_t) rng.nextInt ({ 1, 5000 }));
        rng.fillBitsRandomly (noise.getData(), noise.getSize());
        if (k % 2 == 1) // random bytes behind a valid header
        {
            // At least 12 bytes are ensured before the copy, because a one-byte block could not
            // take the four copied header bytes.
            noise.ensureSize (12);
            std::memcpy (noise.getData(), good.getData(), 4);
        }
        cases.push_back ({ "random " + juce::String (k), noise });
    }
    cases.push_back ({ "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 3) });
    {
        // One copy has its bytes 4 to 7 overwritten twice; each push_back stores a copy, so the
        // two cases differ only in that field.
        auto b = good;
        const uint32_t huge = 0x7ffffff0;
        std::memcpy (static_cast<char*> (b.getData()) + 4, &huge, 4);
        cases.push_back ({ "length beyond the block", b });
        const uint32_t negative = 0xfffffff0;
        std::memcpy (static_cast<char*> (b.getData()) + 4, &negative, 4);
        cases.push_back ({ "negative length", b });
    }
    // Two entities that each expand to the other twice, so that expanding them has no end.
    cases.push_back (
        { "entity bomb",
          withText ("<?xml version=\"1.0\"?><!DOCTYPE PARAMETERS [<!ENTITY a \"&b;&b;\"><!ENTITY b \"&a;&a;\">]>"
                    "<PARAMETERS presetName=\"&a;\"/>") });
    cases.push_back (
        { "non-finite values", withText (goodXml.replace ("id=\"cutoff\" value=\"", "id=\"cutoff\" value=\"nan")
                                             .replace ("id=\"resonance\" value=\"", "id=\"resonance\" value=\"inf")
                                             .replace ("id=\"glide\" value=\"", "id=\"glide\" value=\"1e39")) });
    cases.push_back ({ "out-of-range steps", withText (goodXml.replace ("note=\"", "note=\"99999")
                                                           .replace ("rat=\"", "rat=\"-7")
                                                           .replace ("gate=\"", "gate=\"-inf")
                                                           .replace ("i=\"3\"", "i=\"300\"")) });

    for (const auto& [what, block] : cases)
    {
        s->setComponentState (block);
        // Keys mode is set after every restore, so the note rendered below is played whatever mode
        // the case left behind.
        e2e::set (*s, { { "Mode", "KEYS" } });
        // Only the plug-in's own 69 parameters are checked; the bypass and the controllers come
        // from the framework.
        for (int i = 0; i < 69; ++i)
            EXPECT_TRUE (std::isfinite (s->plugin().getParameters()[i]->getValue())) << what << " parameter " << i;

        const auto audio = s->render (4096, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });
        EXPECT_TRUE (e2e::allFinite (audio)) << what;
    }

    // Still answers normally afterwards.
    s->setComponentState (good);
    e2e::set (*s, {});
    EXPECT_GT (s->getComponentState().getSize(), 8u);
}

namespace
{
// Ends the test program when a call has not returned in time: a hang fails at once,
// named, instead of at the suite's timeout.
class HangGuard
{
public:
    HangGuard (const juce::String& what, int seconds)
        : thread (
            [this, what, seconds]
            {
        // The predicate is checked before waiting, so a destructor that sets done before this
        // thread starts waiting still ends the wait at once.
        std::unique_lock<std::mutex> lock (mutex);
        if (! returned.wait_for (lock, std::chrono::seconds (seconds), [this] { return done; }))
        {
            std::fprintf (stderr, "hang: %s did not return within %d s\n", what.toRawUTF8(), seconds);
            // _Exit ends the process without running destructors, so a call that is still hanging
            // cannot hold up the exit.
            std::_Exit (1);
        }
          })
    {
    }

    ~HangGuard()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        returned.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    // Declared last, so the mutex, the condition variable and the flag exist before the thread
    // that uses them starts.
    std::thread thread;
};

// The process's peak resident memory since the last reset (Linux), in bytes.
size_t peakResidentBytes()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("VmHWM:"))
            return (size_t) line.substring (6).trim().getLargeIntValue() * 1024;
    return 0;
}

void resetPeakResident()
{
    // Resets the peak that peakResidentBytes reads; a failed write is not reported, because the
    // stream does not throw.
    std::ofstream ("/proc/self/clear_refs") << "5";
}

// The VST3 wrapper's trailer behind the plug-in's own block.
std::string withPrivateData (const std::string& pluginBlock, const std::string& privateData)
{
    // The size of the private data as eight little-endian bytes: 29 bytes of private data give
    // 0x1d followed by seven zero bytes.
    std::string size (8, '\0');
    for (size_t i = 0; i < 8; ++i)
        size[i] = (char) ((uint64_t) privateData.size() >> (8 * i));
    // For 29 bytes of private data the trailer is 8 + 29 + 8 + 15 = 60 bytes, which is the length
    // the test strips from a saved state to find the plug-in's block.
    return pluginBlock + std::string (8, '\0') + privateData + size + "JUCEPrivateData";
}

juce::MemoryBlock blockOf (const std::string& bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size());
}
} // namespace

// The wrapper's private data (its bypass flag) is read with every count checked
// against the bytes left. What the wrapper writes is applied; private data it does
// not write behind a good block (the state regressions made so) returns at once, in
// little memory, and the whole block is refused: nothing changes.
TEST (HostInterface, WrapperPrivateDataIsReadWithItsCountsChecked)
{
    auto s = e2e::load();
    ASSERT_NE (s, nullptr);
    auto* bypass = s->findParameter ("Bypass");
    ASSERT_NE (bypass, nullptr);
    auto peakOfNote = [&s]
    {
        const auto now = s->renderedSamples();
        // Renders 9600 samples from the current position, with the note held for the first 4800 of
        // them, and returns the peak over all of them.
        return e2e::peakOf (s->render (9600, { { now, e2e::noteOn (60) }, { now + 4800, e2e::noteOff (60) } }), 0,
                            9600);
    };

    // The state as the wrapper writes it: the plug-in's block, then Bypass off.
    e2e::set (*s, { { "Mode", "KEYS" }, { "Cutoff", "1234" } });
    const auto own = s->getComponentState();
    const std::string ownBytes (static_cast<const char*> (own.getData()), own.getSize());
    // The length is given explicitly because the bytes contain zeros; built from the literal
    // alone, the string would end at the first zero.
    const std::string bypassOff ("JUCEPrivateData\0\x01\x01"
                                 "Bypass\0\x01\x01\x03\x00",
                                 29);
    std::string bypassOn = bypassOff;
    // The only difference from bypassOff is the byte at index 27; the accepted cases show that
    // this turns Bypass on.
    bypassOn[27] = '\x02';
    // Makes sure the saved state is longer than the trailer, so that the substring below cannot
    // underflow.
    ASSERT_GT (ownBytes.size(), 8 + bypassOff.size() + 8 + 15);
    const auto pluginBlock = ownBytes.substr (0, ownBytes.size() - (8 + bypassOff.size() + 8 + 15));
    // Shows that the trailer rebuilt here matches the one the wrapper wrote, byte for byte.
    ASSERT_EQ (ownBytes, withPrivateData (pluginBlock, bypassOff));

    // Applied: the plug-in's block and the bypass flag, or the block alone when the
    // private data is empty.
    const std::pair<std::string, float> accepted[] = {
        { bypassOn, 1.0f },
        { std::string(), 1.0f },
        { bypassOff, 0.0f },
    };
    // The order matters: empty private data leaves the bypass as it was, so the empty case expects
    // 1.0 only because bypassOn comes before it.
    for (const auto& [privateData, bypassAfter] : accepted)
    {
        // Cutoff is moved away first, so the restored value of 1234 (shown as "1.23 kHz") shows
        // that the plug-in's block was applied.
        e2e::set (*s, { { "Cutoff", "500" } });
        s->setComponentState (blockOf (withPrivateData (pluginBlock, privateData)));
        e2e::set (*s, {});
        EXPECT_EQ (s->getParameterText ("Cutoff"), "1.23 kHz") << privateData.size();
        EXPECT_EQ (bypass->getValue(), bypassAfter) << privateData.size();
        if (bypassAfter > 0.5f)
            EXPECT_EQ (peakOfNote(), 0.0f);
        else
            EXPECT_GT (peakOfNote(), 0.01f);
    }

    // Refused whole, at once and in little memory: neither the block nor the bypass
    // flag (on before, where the framework's reader gives off) changes.
    auto hostile =
        juce::File (BREVAKIN_STATE_REGRESSIONS_DIR).findChildFiles (juce::File::findFiles, false, "*private-data*");
    ASSERT_FALSE (hostile.isEmpty());
    // Sorting fixes the order in which the files run, so failures repeat across runs.
    hostile.sort();
    // The bypass is turned on and the cutoff changed before the hostile files, so any restore that
    // takes effect, even partly, changes one of them.
    s->setComponentState (blockOf (withPrivateData (pluginBlock, bypassOn)));
    e2e::set (*s, { { "Cutoff", "500" } });
    for (const auto& file : hostile)
    {
        const auto name = file.getFileName();
        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block)) << name;
        const auto before = s->getComponentState();
        resetPeakResident();
        const auto residentBefore = peakResidentBytes();
        {
            const HangGuard guard ("restoring " + name, 20);
            // The guard's scope ends right after the restore, so the 20-second limit covers only
            // this call.
            s->setComponentState (block);
        }
        // The growth of the peak is limited to 64 MiB (64 << 20 bytes) per file.
        EXPECT_LT (peakResidentBytes() - residentBefore, size_t (64) << 20) << name;
        EXPECT_EQ (s->getComponentState(), before) << name;
        EXPECT_EQ (bypass->getValue(), 1.0f) << name;
    }

    // Still answers normally afterwards.
    s->setComponentState (blockOf (withPrivateData (pluginBlock, bypassOff)));
    e2e::set (*s, {});
    // The state matches the first save exactly, because own was saved with the same cutoff, mode
    // and bypass off.
    EXPECT_EQ (s->getComponentState(), own);
    EXPECT_GT (peakOfNote(), 0.01f);
}
