// The factory presets through the real plug-in.
#include "E2E.h"

// Checks that a freshly loaded instance starts on the "Breakwater" preset by reading its saved
// state: preset name and bank, ten parameter values, the displayed cutoff text and the step
// pattern.
TEST (FactoryPresets, NewInstanceIsBreakwater)
{
    auto s = e2e::load();
    ASSERT_NE (s, nullptr);
    auto xml = e2e::stateXml (*s);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Breakwater");
    EXPECT_EQ (xml->getStringAttribute ("presetBank"), "HARDGROOVE - SYNTH");

    // Returns the "value" attribute of the PARAM child whose "id" matches; an id that is missing
    // gives -12345.0, so the EXPECT_NEAR below fails for it instead of passing.
    auto value = [&] (const char* id)
    {
        for (auto* e : xml->getChildWithTagNameIterator ("PARAM"))
            if (e->getStringAttribute ("id") == id)
                return e->getDoubleAttribute ("value");
        return -12345.0;
    };
    const std::pair<const char*, double> values[] = {
        { "oscBRatio", 6 },  { "fmIndex", 0.8 }, { "cutoff", 3200 }, { "ampSustain", 0 }, { "rootNote", 5 },
        { "outGain", -5.5 }, { "swing", 0.54 },  { "glide", 0 },     { "seqMode", 0 },    { "oversampling", 0 },
    };
    for (const auto& [id, expected] : values)
        EXPECT_NEAR (value (id), expected, 1.0e-4) << id;
    EXPECT_EQ (s->getParameterText ("Cutoff"), "3.20 kHz");

    // "@g35 . . 0! . . 0 . 0 . . 0! . 7 . 0 3"
    const int on[] = { 2, 5, 7, 10, 12, 14, 15 };
    auto* pattern = xml->getChildByName ("PATTERN");
    ASSERT_NE (pattern, nullptr);
    // Every STEP must be on exactly when its "i" attribute is in the list above, and only on steps
    // are checked for a gate of 0.35.
    for (auto* step : pattern->getChildWithTagNameIterator ("STEP"))
    {
        const int i = step->getIntAttribute ("i");
        const bool isOn = std::find (std::begin (on), std::end (on), i) != std::end (on);
        EXPECT_EQ (step->getBoolAttribute ("on"), isOn) << i;
        if (isOn)
            EXPECT_NEAR (step->getDoubleAttribute ("gate"), 0.35, 1e-6) << i;
    }
    // These look up steps by child position, not by the "i" attribute.
    EXPECT_EQ (pattern->getChildElement (12)->getIntAttribute ("note"), 7);
    EXPECT_EQ (pattern->getChildElement (15)->getIntAttribute ("note"), 3);
    EXPECT_TRUE (pattern->getChildElement (2)->getBoolAttribute ("acc"));
    EXPECT_TRUE (pattern->getChildElement (10)->getBoolAttribute ("acc"));
}

TEST (FactoryPresets, EveryPresetPlaysFourBarsCleanly)
{
    juce::String listing;
    juce::ChildProcess list;
    // Runs the presets tool with "list"; each of the 49 lines must split on tabs into five fields,
    // where field 0 names the preset for "state", field 1 labels failures and field 4 is the
    // tempo.
    ASSERT_TRUE (list.start (juce::StringArray { BREVAKIN_PRESETS_PATH, "list" }));
    listing = list.readAllProcessOutput();
    juce::StringArray lines;
    lines.addLines (listing.trim());
    ASSERT_EQ (lines.size(), 49);

    juce::TemporaryFile stateFile (".bin");
    for (const auto& line : lines)
    {
        juce::StringArray f;
        f.addTokens (line, "\t", {});
        ASSERT_EQ (f.size(), 5) << line;
        const double bpm = f[4].getDoubleValue();

        juce::ChildProcess maker;
        // The same temporary file is overwritten for each preset before it is read back.
        ASSERT_TRUE (maker.start (
            juce::StringArray { BREVAKIN_PRESETS_PATH, "state", f[0], stateFile.getFile().getFullPathName() }));
        ASSERT_TRUE (maker.waitForProcessToFinish (30000));
        ASSERT_EQ (maker.getExitCode(), 0u);
        juce::MemoryBlock state;
        ASSERT_TRUE (stateFile.getFile().loadFileAsData (state));

        auto s = e2e::load (48000.0, 512);
        ASSERT_NE (s, nullptr);
        s->setComponentState (state);
        e2e::set (*s, {});
        s->transport.bpm = bpm;
        s->transport.ppq = 0.0;
        s->transport.playing = true;
        // Sixteen quarter notes, that is four bars of 4/4: at 120 BPM, 16 * 0.5 s * 48000 = 384000
        // samples.
        const auto out = s->render ((int64_t) std::llround (16.0 * 60.0 / bpm * 48000.0));

        SCOPED_TRACE (f[1]);
        EXPECT_TRUE (e2e::allFinite (out));
        const float rms =
            0.5f * (e2e::rmsOf (out, 0, out.getNumSamples(), 0) + e2e::rmsOf (out, 0, out.getNumSamples(), 1));
        EXPECT_GT (rms, 0.003f) << "silent";
        // The count covers both channels but is held below a thousandth of one channel's length,
        // so fewer than 384 samples at 120 BPM.
        int nearCeiling = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                nearCeiling += std::abs (out.getSample (ch, i)) > 0.97f ? 1 : 0;
        EXPECT_LT (nearCeiling, out.getNumSamples() / 1000) << "sits at the soft-clip ceiling";
        EXPECT_EQ (s->getParameterText ("Mode"), "SEQ");
    }
}
