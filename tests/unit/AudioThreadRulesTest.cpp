/*
 * Runs the processor's processBlock over 1500 randomised blocks with the guard armed around each
 * call. It checks that no call allocates or locks, and that every output sample is finite and at
 * most 0.98 in size. Between blocks the loop changes parameters, block length, MIDI and the play
 * head's fields, all outside the armed span. A second test confirms that the guard does see a
 * known allocation and a known lock.
 */
#include <gtest/gtest.h>

#include "AudioThreadGuard.h"
#include "engine/plugin/PluginProcessor.h"

namespace
{
// Reports whatever transport the test last wrote into its fields. The processor reads it during
// processBlock.
struct TestPlayHead : juce::AudioPlayHead
{
    bool playing = false;
    double bpm = 120.0, ppq = 0.0;
    int numerator = 4, denominator = 4;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setTimeSignature (TimeSignature { numerator, denominator });
        return info;
    }
};

// Goes through the host-notifying path, as automation would, with a normalised value from 0 to 1.
void setNormalised (BrevakinAudioProcessor& p, const juce::String& id, float v)
{
    p.apvts.getParameter (id)->setValueNotifyingHost (v);
}
} // namespace

// A long run with everything a host and a user can throw at the engine between
// blocks: the block itself must never allocate or lock, and its output stays
// finite and inside the soft clip's ceiling.
TEST (AudioThread, NoAllocationNoLockFiniteBoundedOutput)
{
    BrevakinAudioProcessor p;
    TestPlayHead head;
    p.setPlayHead (&head);
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    // A fixed seed, so every run meets the same sequence of changes and a failure can be replayed.
    juce::Random rng (42);
    const auto& ids = allParameterIds();
    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    long allocations = 0, locks = 0;
    float worst = 0.0f;
    bool finite = true;

    // Includes an empty block and a 4096-sample block, eight times the 512 passed to
    // prepareToPlay.
    const int blockSizes[] = { 1, 37, 64, 150, 512, 4096, 0 };
    for (int blockIndex = 0; blockIndex < 1500; ++blockIndex)
    {
        // Between blocks: automation, quality and mode switches, tempo and transport changes.
        for (int k = 0; k < 3; ++k)
            setNormalised (p, ids[rng.nextInt (ids.size())], rng.nextFloat());
        if (blockIndex % 97 == 0)
            setNormalised (p, "oversampling", rng.nextBool() ? 1.0f : 0.0f);
        if (blockIndex % 131 == 0)
            setNormalised (p, "seqMode", rng.nextBool() ? 1.0f : 0.0f);
        if (blockIndex % 53 == 0)
            head.bpm = rng.nextBool() ? 5.0 + rng.nextDouble() * 2000.0 : 120.0;
        if (blockIndex % 71 == 0)
            head.playing = ! head.playing;
        if (blockIndex % 89 == 0)
            head.ppq = rng.nextDouble() * 64.0; // a jump
        // Set on every block, after the random changes, so random automation never lowers these
        // two for long.
        setNormalised (p, "outGain", 1.0f);     // the loudest setting, to test the ceiling
        setNormalised (p, "cutoff", 1.0f);

        const int n = blockSizes[rng.nextInt ((int) std::size (blockSizes))];
        // Passes avoidReallocating as true. The buffer was built with 4096 samples, so shrinking
        // it and growing it back keeps the same storage.
        buffer.setSize (2, n, false, false, true);
        midi.clear();
        for (int e = 0; e < 3; ++e)
        {
            // An empty block puts every event at position 0.
            const int pos = n > 0 ? rng.nextInt (n) : 0;
            const int note = 36 + rng.nextInt (48);
            if (rng.nextBool())
                midi.addEvent (
                    juce::MidiMessage::noteOn (1 + rng.nextInt (16), note, (juce::uint8) (1 + rng.nextInt (127))), pos);
            else
                midi.addEvent (juce::MidiMessage::noteOff (1, note), pos);
        }
        if (blockIndex % 211 == 0)
            midi.addEvent (juce::MidiMessage::allNotesOff (3), 0);

        // Only processBlock is inside the armed span. Parameter changes and building the MIDI
        // buffer happen unarmed.
        audio_thread_guard::arm();
        p.processBlock (buffer, midi);
        const auto counts = audio_thread_guard::disarm();
        allocations += counts.allocations;
        locks += counts.locks;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float x = buffer.getSample (ch, i);
                finite = finite && std::isfinite (x);
                worst = std::max (worst, std::abs (x));
            }

        // The position moves only while playing, at the current tempo. For example, 512 samples at
        // 120 BPM add 512*120/2880000, about 0.0213 beats.
        if (head.playing)
            head.ppq += n * head.bpm / (60.0 * 48000.0);
    }

    EXPECT_EQ (allocations, 0);
    // The lock total means something only in builds that interpose the lock functions.
    if (audio_thread_guard::locksAreCounted())
    {
        EXPECT_EQ (locks, 0);
    }
    EXPECT_TRUE (finite);
    EXPECT_LE (worst, 0.98f + 1.0e-6f);
    p.setPlayHead (nullptr);
}

TEST (AudioThread, GuardSeesAllocationsAndLocks)
{
    audio_thread_guard::arm();
    // The new of the vector and its 100-int buffer make at least two allocations. An interposing
    // build may count each one twice, once through operator new and once through malloc.
    auto* v = new std::vector<int> (100);
    std::mutex m;
    m.lock();
    m.unlock();
    const auto counts = audio_thread_guard::disarm();
    delete v;
    EXPECT_GE (counts.allocations, 2);
    if (audio_thread_guard::locksAreCounted())
    {
        EXPECT_GE (counts.locks, 1);
    }
}
