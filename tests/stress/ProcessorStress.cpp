// The processor under two real threads, built for ThreadSanitizer: one thread
// calls processBlock as a host's audio thread does, while the message thread
// restores and saves states, changes parameters, loads factory and user presets
// and edits the pattern. Any data race is reported by the sanitizer; every
// sample must stay finite and within +-1.

#include "engine/plugin/PluginProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace
{
class RunningPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (128.0);
        info.setPpqPosition (ppq);
        info.setTimeSignature (TimeSignature { 4, 4 });
        return info;
    }

    double ppq = 0.0; // the audio thread's own
};

juce::MemoryBlock saveState (BrevakinAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;

    // A user preset file and a second state, made before the threads start.
    BrevakinAudioProcessor other;
    other.presetManager.loadFactoryPreset (7);
    const auto otherState = saveState (other);
    auto tree = other.apvts.copyState();
    const auto presetText = tree.createXml()->toString();

    BrevakinAudioProcessor p;
    RunningPlayHead playHead;
    p.setPlayHead (&playHead);
    p.prepareToPlay (48000.0, 512);

    std::atomic<bool> done { false };
    std::atomic<int> badSamples { 0 };
    std::atomic<long> blocks { 0 };

    std::thread audio (
        [&]
        {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        int n = 0;
        while (! done.load())
        {
            const int size = 1 + (n * 97) % 512;
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
            midi.clear();
            if (n % 7 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + n % 24, (juce::uint8) 100), 0);
            if (n % 7 == 3)
                midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (n - 3) % 24), size - 1);
            p.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < size; ++i)
                    if (! (std::abs (block.getSample (ch, i)) <= 1.0f))
                        badSamples.fetch_add (1);
            playHead.ppq += size * 128.0 / (60.0 * 48000.0);
            ++n;
            blocks.fetch_add (1);
        }
    });

    const auto& parameters = p.getParameters();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (4);
    int round = 0;
    while (std::chrono::steady_clock::now() < until)
    {
        switch (round % 6)
        {
            case 0: p.setStateInformation (otherState.getData(), (int) otherState.getSize()); break;
            case 1:
            {
                const auto mine = saveState (p);
                p.setStateInformation (mine.getData(), (int) mine.getSize());
                break;
            }
            case 2:
                for (int k = 0; k < parameters.size(); k += 3)
                    parameters[k]->setValueNotifyingHost ((float) ((round + k) % 11) / 10.0f);
                break;
            case 3: p.presetManager.loadFactoryPreset (round % 49); break;
            case 4:
                p.presetManager.loadUserPresetFromData (presetText.toRawUTF8(), presetText.getNumBytesAsUTF8(),
                                                        "Stress");
                break;
            case 5: p.presetManager.randomisePattern(); break;
        }
        ++round;
    }
    done.store (true);
    audio.join();
    p.setPlayHead (nullptr);

    std::printf ("%ld blocks while the message thread made %d changes; %d samples out of range\n", blocks.load(), round,
                 badSamples.load());
    return badSamples.load() == 0 && blocks.load() > 0 ? 0 : 1;
}
