#pragma once

// Shared by the fuzz targets: the framework set up once, a reader of the fuzzer's
// bytes, and the check that turns a broken invariant into a finding.

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace fuzz
{
// Parameter trees and timers need the framework's message manager. Set up once
// and never torn down: the fuzzer ends the process without unwinding the targets.
inline void initialiseFramework()
{
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    (void) framework;
}

[[noreturn]] inline void fail (const char* what, const char* file, int line)
{
    std::fprintf (stderr, "invariant broken at %s:%d: %s\n", file, line, what);
    std::abort();
}

// Reads fixed-size values off the front of the input; zeros once it runs out.
class Bytes
{
public:
    Bytes (const uint8_t* d, size_t n) : data (d), size (n) {}

    bool empty() const { return pos >= size; }

    template <typename T>
    T take()
    {
        static_assert (std::is_trivially_copyable_v<T>);
        T value {};
        const size_t n = std::min (sizeof (T), size - std::min (pos, size));
        std::memcpy (&value, data + pos, n);
        pos += sizeof (T);
        return value;
    }

    // 0..limit inclusive.
    uint32_t upTo (uint32_t limit) { return take<uint32_t>() % (limit + 1); }

private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};
} // namespace fuzz

#define FUZZ_CHECK(condition)                                                                                          \
 do                                                                                                                    \
 {                                                                                                                     \
  if (! (condition))                                                                                                   \
   ::fuzz::fail (#condition, __FILE__, __LINE__);                                                                      \
 } while (false)

// Checks shared by the targets that read patterns and parameter states.
#include "engine/plugin/PluginProcessor.h"

#include <cmath>

namespace fuzz
{
inline bool within (float v, float lo, float hi)
{
    return v >= lo && v <= hi;
}

// What the lenient pattern reader promises: every field in its legal range, a lock
// either absent (NaN) or in range.
inline void checkReadPattern (const Pattern& p)
{
    for (int i = 0; i < maxSteps; ++i)
    {
        const auto& s = p.steps[(size_t) i];
        FUZZ_CHECK (s.note >= -24 && s.note <= 36);
        FUZZ_CHECK (s.oct >= -2 && s.oct <= 2);
        FUZZ_CHECK (s.rat >= 1 && s.rat <= 4);
        FUZZ_CHECK (within (s.vel, 0.0f, 1.0f));
        FUZZ_CHECK (within (s.gate, 0.05f, 1.0f));
        FUZZ_CHECK (within (s.prob, 0.0f, 1.0f));
        FUZZ_CHECK (std::isnan (s.lkIdx) || within (s.lkIdx, 0.0f, 10.0f));
        FUZZ_CHECK (std::isnan (s.lkCut) || within (s.lkCut, 20.0f, 20000.0f));
        FUZZ_CHECK (within (p.mod[(size_t) i], -1.0f, 1.0f));
    }
}

// The live state holds only what the synth knows: one finite, in-range value per
// parameter, the preset name and bank, no pattern and nothing else.
inline void checkLiveState (BrevakinAudioProcessor& p)
{
    const auto& state = p.apvts.state;
    FUZZ_CHECK (state.hasType ("PARAMETERS"));
    for (int i = 0; i < state.getNumProperties(); ++i)
    {
        const auto name = state.getPropertyName (i);
        FUZZ_CHECK (name == juce::Identifier ("presetName") || name == juce::Identifier ("presetBank"));
    }
    const auto& ids = allParameterIds();
    FUZZ_CHECK (state.getNumChildren() == ids.size());
    for (const auto& child : state)
    {
        FUZZ_CHECK (child.hasType ("PARAM"));
        FUZZ_CHECK (ids.contains (child.getProperty ("id").toString()));
    }
    for (const auto& id : ids)
    {
        auto* parameter = p.apvts.getParameter (id);
        const float value = p.apvts.getRawParameterValue (id)->load();
        const auto& range = parameter->getNormalisableRange();
        FUZZ_CHECK (std::isfinite (value) && within (value, range.start, range.end));
    }
}

// A restored state round-trips: the state of an instance that restored `p`'s
// state saves, restores into another instance and saves again to the same bytes.
// (`p` itself may hold values no restore gives: a host's NaN, or a preset value
// that the framework's trip through the normalised range moves.) A state we write
// replaces everything a restore sets, so the instances are kept from input to input.
inline void checkStateRoundTrip (BrevakinAudioProcessor& p, bool pWasRestored)
{
    static auto* first = new BrevakinAudioProcessor();
    static auto* other = new BrevakinAudioProcessor();
    juce::MemoryBlock original, saved, again;
    p.getStateInformation (original);
    first->setStateInformation (original.getData(), (int) original.getSize());
    first->getStateInformation (saved);
    other->setStateInformation (saved.getData(), (int) saved.getSize());
    other->getStateInformation (again);
    if (pWasRestored)
        FUZZ_CHECK (original == saved); // what `p` restored saves as it was read
    if (saved != again)
    {
        std::fprintf (stderr, "saved:\n%s\nrestored and saved again:\n%s\n", saved.toString().toRawUTF8() + 8,
                      again.toString().toRawUTF8() + 8);
        FUZZ_CHECK (saved == again);
    }
}

// All of the above for a state or preset the processor took. An input it refused
// changes nothing, so the costly checks are spared for it (a new instance's state
// is checked once).
inline void checkIfTaken (BrevakinAudioProcessor& p, bool taken, bool restored)
{
    static bool checkedOnce = false;
    if (! taken && checkedOnce)
        return;
    checkedOnce = true;
    checkLiveState (p);
    checkReadPattern (p.patternStore.copyEditPattern());
    checkStateRoundTrip (p, restored && taken);
}
} // namespace fuzz
