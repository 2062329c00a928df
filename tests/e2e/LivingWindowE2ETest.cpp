// The window while the transport plays, in a real X window through the offline
// host's screenshot command (needs DISPLAY and xdotool): the scope shows the real
// output, the grid's play-head runs, and a click on a step changes what is heard.

#include "E2E.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class LivingWindowE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no X display";
    }

    const juce::String bundle = e2e::bundle().getFullPathName();
};

// Pixels of an area that satisfy a predicate.
template <typename Predicate>
int countPixels (const juce::Image& image, juce::Rectangle<int> area, Predicate&& predicate)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += predicate (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

bool nearWhite (juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() > 220 && c.getBlue() > 210;
}

// The scope's plot (the live line is a bright 0xe8fffc) and the band above the
// grid's note area where the play-head wave rides, in window pixels at 900 x 470.
const juce::Rectangle<int> scopePlot (24, 62, 350, 160);
const juce::Rectangle<int> playheadBand (316, 274, 560, 12);

juce::Image shoot (const juce::String& bundle, const juce::File& file, juce::StringArray extra)
{
    file.deleteFile();
    juce::StringArray args { "screenshot", bundle, "--wait", "1500", "--out", file.getFullPathName() };
    args.addArray (extra);
    juce::String output;
    const int rc = e2e::runHostTool (args, output);
    EXPECT_EQ (rc, 0) << output;
    return juce::ImageFileFormat::loadFrom (file);
}

// The plug-in's own state (the wrapped component state) as XML.
std::unique_ptr<juce::XmlElement> pluginXml (brevhost::HostSession& s)
{
    const auto raw = s.getComponentState();
    return juce::AudioProcessor::getXmlFromBinary (raw.getData(), (int) raw.getSize());
}

std::vector<bool> stepsOn (const juce::XmlElement& state)
{
    std::vector<bool> on (32, false);
    if (auto* pattern = state.getChildByName ("PATTERN"))
        for (auto* step : pattern->getChildWithTagNameIterator ("STEP"))
            on[(size_t) juce::jlimit (0, 31, step->getIntAttribute ("i"))] = step->getBoolAttribute ("on");
    return on;
}

float paramValue (const juce::XmlElement& state, const char* id)
{
    for (auto* p : state.getChildWithTagNameIterator ("PARAM"))
        if (p->getStringAttribute ("id") == id)
            return (float) p->getDoubleAttribute ("value");
    return 0.0f;
}

juce::AudioBuffer<float> renderPlaying (const juce::MemoryBlock* state, double seconds)
{
    auto s = e2e::load();
    if (s == nullptr)
        return {};
    if (state != nullptr)
        s->setState (*state);
    s->transport.bpm = 128.0;
    s->transport.playing = true;
    return s->render ((int64_t) (seconds * 48000.0));
}
} // namespace

TEST_F (LivingWindowE2E, PlayingShowsTheRealOutputInTheScopeAndThePlayheadOnTheGrid)
{
    const auto playing =
        shoot (bundle, e2e::artifactDir().getChildFile ("editor-playing.png"), { "--play", "--bpm", "128" });
    const auto stopped = shoot (bundle, e2e::artifactDir().getChildFile ("editor-stopped.png"), {});
    ASSERT_TRUE (playing.isValid() && stopped.isValid());
    ASSERT_EQ (playing.getWidth(), 900);

    // "Breakwater" plays: the live line is drawn bright across the plot; stopped, it is dim.
    const int liveLine = countPixels (playing, scopePlot, nearWhite);
    EXPECT_GT (liveLine, 250) << "bright scope pixels while playing";
    EXPECT_LT (countPixels (stopped, scopePlot, nearWhite), liveLine / 4);

    // The play-head wave is over the grid only while the transport plays.
    EXPECT_GT (countPixels (playing, playheadBand, nearWhite), 15);
    EXPECT_EQ (countPixels (stopped, playheadBand, nearWhite), 0);

    // At twice the size everything scales with the window (kept for a look).
    const auto large = shoot (bundle, e2e::artifactDir().getChildFile ("editor-playing-1800.png"),
                              { "--play", "--bpm", "128", "--size", "1800x940" });
    ASSERT_EQ (large.getWidth(), 1800);
    EXPECT_GT (countPixels (large, scopePlot * 2, nearWhite), 2 * 250);
}

TEST_F (LivingWindowE2E, ClickingAGridStepChangesThePatternAndWhatIsHeard)
{
    auto session = e2e::load();
    ASSERT_NE (session, nullptr);
    const auto before = pluginXml (*session);
    ASSERT_NE (before, nullptr);
    const auto initialState = session->getState();

    // An off step of the first preset within its length, and where it is drawn.
    const auto on = stepsOn (*before);
    const int length = (int) paramValue (*before, "seqLength");
    const int columns = juce::jmax (length, (int) paramValue (*before, "modLaneLength")) <= 16 ? 16 : 32;
    int step = -1;
    for (int i = 0; i < length && step < 0; ++i)
        if (! on[(size_t) i])
            step = i;
    ASSERT_GE (step, 0) << "the first preset has every step on";
    const float columnWidth = 560.0f / (float) columns;
    const int x = juce::roundToInt (308.0f + 8.0f + columnWidth * ((float) step + 0.5f));
    const int y = 272 + 78;

    juce::TemporaryFile stateFile (".state");
    const auto shot = e2e::artifactDir().getChildFile ("editor-grid-click.png");
    const auto image = shoot (bundle, shot,
                              { "--play", "--bpm", "128", "--click", juce::String (x) + "," + juce::String (y),
                                "--state-out", stateFile.getFile().getFullPathName() });
    ASSERT_TRUE (image.isValid());

    // The saved pattern has that one step switched on; nothing else changed.
    juce::MemoryBlock afterState;
    ASSERT_TRUE (stateFile.getFile().loadFileAsData (afterState));
    auto check = e2e::load();
    ASSERT_NE (check, nullptr);
    check->setState (afterState);
    const auto after = pluginXml (*check);
    ASSERT_NE (after, nullptr);
    const auto onAfter = stepsOn (*after);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (onAfter[(size_t) i], i == step ? true : on[(size_t) i]) << "step " << i;

    // Played back, the two patterns sound different.
    const auto a = renderPlaying (&initialState, 4.0);
    const auto b = renderPlaying (&afterState, 4.0);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    double difference = 0.0, energy = 0.0;
    for (int i = 0; i < a.getNumSamples(); ++i)
    {
        const double d = a.getSample (0, i) - b.getSample (0, i);
        difference += d * d;
        energy += (double) a.getSample (0, i) * a.getSample (0, i);
    }
    ASSERT_GT (energy, 0.0);
    EXPECT_GT (difference / energy, 0.01) << "the added step is heard";

    // The same render twice is the same: the difference comes from the step.
    const auto again = renderPlaying (&initialState, 4.0);
    double repeat = 0.0;
    for (int i = 0; i < a.getNumSamples(); ++i)
        repeat += std::abs (a.getSample (0, i) - again.getSample (0, i));
    EXPECT_LT (repeat, 1e-3);
}
