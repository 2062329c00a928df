#pragma once

// Shared helpers of the end-to-end tests: they drive the built bundle through
// the offline host, as a DAW would.

#include <gtest/gtest.h>

#include "HostSession.h"
#include "StateBlock.h"

#include <functional>

namespace e2e
{
inline juce::File bundle()
{
    return juce::File (BREVAKIN_BUNDLE_PATH);
}
inline juce::File hostTool()
{
    return juce::File (BREVHOST_PATH);
}

inline juce::File artifactDir()
{
    juce::File dir (BREVAKIN_ARTIFACT_DIR);
    dir.createDirectory();
    return dir;
}

inline std::unique_ptr<brevhost::HostSession> load (double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto session = brevhost::HostSession::load (bundle().getFullPathName(), error, rate, block);
    if (session == nullptr)
        ADD_FAILURE() << "cannot load the bundle: " << error;
    return session;
}

// Sets parameters by name and lets the change reach the processor (one empty block).
inline void set (brevhost::HostSession& s, std::initializer_list<std::pair<const char*, const char*>> values)
{
    for (const auto& [name, value] : values)
        EXPECT_TRUE (s.setParameter (name, value)) << name << " = " << value;
    juce::AudioBuffer<float> none (2, 0);
    juce::MidiBuffer midi;
    const bool playing = s.transport.playing;
    s.transport.playing = false;
    s.processBlock (none, midi);
    s.transport.playing = playing;
}

// Every one of the plug-in's own parameters back to its default (a plain, predictable sound).
inline void resetToDefaults (brevhost::HostSession& s)
{
    const auto& params = s.plugin().getParameters();
    for (int i = 0; i < 69; ++i)
    {
        auto* p = params[i];
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->getDefaultValue());
        p->endChangeGesture();
    }
    set (s, {});
}

inline juce::MidiMessage noteOn (int note, int velocity = 100)
{
    return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity);
}
inline juce::MidiMessage noteOff (int note)
{
    return juce::MidiMessage::noteOff (1, note);
}

// Frequency from the rising zero crossings of one channel between two samples.
inline double frequencyOf (const juce::AudioBuffer<float>& audio, int from, int to, double rate, int channel = 0)
{
    const float* x = audio.getReadPointer (channel);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = juce::jmax (1, from); i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (i - 1) + (double) -x[i - 1] / (double) (x[i] - x[i - 1]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

inline float rmsOf (const juce::AudioBuffer<float>& audio, int from, int to, int channel = 0)
{
    return audio.getRMSLevel (channel, from, to - from);
}

inline float peakOf (const juce::AudioBuffer<float>& audio, int from, int to)
{
    return audio.getMagnitude (from, to - from);
}

// The plug-in's own state block as XML (the part before the framework's private data).
inline std::unique_ptr<juce::XmlElement> stateXml (brevhost::HostSession& s)
{
    const auto text = textOfStateBlock (s.getComponentState());
    return text.isEmpty() ? nullptr : juce::parseXML (text);
}

inline juce::MemoryBlock blockFromXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Rewrites the pattern through the state, step by step ("STEP" elements, index i).
inline void editPattern (brevhost::HostSession& s, const std::function<void (juce::XmlElement& step, int i)>& edit)
{
    auto xml = stateXml (s);
    ASSERT_NE (xml, nullptr);
    auto* pattern = xml->getChildByName ("PATTERN");
    ASSERT_NE (pattern, nullptr);
    for (auto* step : pattern->getChildWithTagNameIterator ("STEP"))
        edit (*step, step->getIntAttribute ("i"));
    s.setComponentState (blockFromXml (*xml));
    set (s, {});
}

// Sample positions where the sound starts after at least `quiet` samples of near silence.
inline std::vector<int> onsets (const juce::AudioBuffer<float>& audio, float threshold = 1.0e-3f, int quiet = 500)
{
    std::vector<int> result;
    int silent = quiet;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const float x = std::max (std::abs (audio.getSample (0, i)), std::abs (audio.getSample (1, i)));
        if (x > threshold)
        {
            if (silent >= quiet)
                result.push_back (i);
            silent = 0;
        }
        else
            ++silent;
    }
    return result;
}

inline bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (ch, i)))
                return false;
    return true;
}

// Runs the command-line host; returns its exit code and collects its output.
inline int runHostTool (const juce::StringArray& args, juce::String& output, int timeoutMs = 60000)
{
    juce::ChildProcess child;
    juce::StringArray all { hostTool().getFullPathName() };
    all.addArray (args);
    if (! child.start (all, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
    output = child.readAllProcessOutput();
    if (! child.waitForProcessToFinish (timeoutMs))
    {
        child.kill();
        return -2;
    }
    return (int) child.getExitCode();
}
} // namespace e2e
