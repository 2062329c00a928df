#pragma once

// Shared helpers of the end-to-end tests: they drive the built bundle through
// the offline host, as a DAW would.

#include <gtest/gtest.h>

#include "HostSession.h"

namespace e2e
{
inline juce::File bundle() { return juce::File (BREVAKIN_BUNDLE_PATH); }
inline juce::File hostTool() { return juce::File (BREVHOST_PATH); }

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
