// processBlock as a host drives it, from the fuzzer's bytes: sample rates, block
// sizes 0..8192, MIDI, parameter values as a host sends them (NaN and inf
// included), the transport (NaN tempo, negative and huge positions, jumps), state
// saves and restores and factory presets, in any order. After every block each
// sample is finite and within +-1; a state restored at any point saves and
// restores to the same bytes.

#include "FuzzSupport.h"

#include <vector>

namespace
{
class FuzzPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        return info;
    }

    bool present = true;
    PositionInfo info;
};

constexpr int maxBlock = 8192;

juce::MemoryBlock saveState (BrevakinAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// The processor restores the state it saved; from then on the state round-trips.
// (The first save may hold a value the host left unusable, which reads back as
// the parameter's default.)
void restoreOwnState (BrevakinAudioProcessor& p)
{
    const auto first = saveState (p);
    p.setStateInformation (first.getData(), (int) first.getSize());
    const auto restored = saveState (p);
    p.setStateInformation (restored.getData(), (int) restored.getSize());
    FUZZ_CHECK (saveState (p) == restored);
}

// Values a host is known to send, and the raw bit patterns of anything else.
double pickDouble (fuzz::Bytes& in)
{
    static constexpr double table[] = { 0.0,
                                        -1.0,
                                        1.0,
                                        120.0,
                                        1e-300,
                                        1e300,
                                        -1e300,
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::quiet_NaN(),
                                        44100.0,
                                        48000.0,
                                        96000.0 };
    const auto choice = in.take<uint8_t>();
    if (choice < std::size (table))
        return table[choice];
    if (choice < 128)
        return (double) in.take<int32_t>() / 16.0;
    return in.take<double>();
}

float pickNormalised (fuzz::Bytes& in)
{
    const auto choice = in.take<uint8_t>();
    switch (choice % 8)
    {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -std::numeric_limits<float>::infinity();
        case 3: return in.take<float>();
        default: return (float) in.take<uint16_t>() / 65535.0f;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::initialiseFramework();
    fuzz::Bytes in (data, size);

    BrevakinAudioProcessor p;
    FuzzPlayHead playHead;
    p.setPlayHead (&playHead);
    p.prepareToPlay (48000.0, 512);

    static juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    const auto& parameters = p.getParameters();

    for (int op = 0; op < 32 && ! in.empty(); ++op)
    {
        switch (in.take<uint8_t>() % 8)
        {
            case 0: // prepareToPlay, with any rate
                p.prepareToPlay (pickDouble (in), (int) in.upTo (maxBlock));
                break;

            case 1: // a parameter value from the host, as the VST3 wrapper hands it over
            {
                auto* parameter = parameters[(int) in.upTo ((uint32_t) parameters.size() - 1)];
                const float value = pickNormalised (in);
                parameter->setValue (value);
                parameter->sendValueChangedMessageToListeners (value);
                break;
            }

            case 2: // the transport
            {
                auto& info = playHead.info;
                const auto flags = in.take<uint8_t>();
                playHead.present = (flags & 1) != 0;
                info.setIsPlaying ((flags & 2) != 0);
                info.setBpm ((flags & 4) != 0 ? juce::Optional<double> (pickDouble (in)) : juce::nullopt);
                info.setPpqPosition ((flags & 8) != 0 ? juce::Optional<double> (pickDouble (in)) : juce::nullopt);
                if ((flags & 16) != 0)
                    info.setTimeSignature (
                        juce::AudioPlayHead::TimeSignature { (int) in.take<int8_t>(), (int) in.take<int8_t>() });
                else
                    info.setTimeSignature (juce::nullopt);
                break;
            }

            case 3: // a state saved and restored while playing
                restoreOwnState (p);
                break;

            case 4: p.presetManager.loadFactoryPreset ((int) in.upTo (60)); break;

            default: // a block, with MIDI
            {
                const int n = (int) in.upTo (maxBlock);
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
                midi.clear();
                const int events = (int) in.upTo (6);
                for (int e = 0; e < events; ++e)
                {
                    const auto bytes = in.take<uint32_t>();
                    const uint8_t raw[3] = { (uint8_t) (0x80 | (bytes & 0x7f)), (uint8_t) ((bytes >> 8) & 0x7f),
                                             (uint8_t) ((bytes >> 16) & 0x7f) };
                    midi.addEvent (raw, 1 + (int) ((bytes >> 24) % 3), (int) in.upTo ((uint32_t) n));
                }
                p.processBlock (block, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        const float x = block.getSample (ch, i);
                        FUZZ_CHECK (std::isfinite (x) && std::abs (x) <= 1.0f);
                    }

                // The play head moves on as a host's does while playing.
                auto& info = playHead.info;
                if (info.getIsPlaying() && info.getPpqPosition().hasValue() && info.getBpm().hasValue())
                    info.setPpqPosition (*info.getPpqPosition() + n * *info.getBpm() / (60.0 * 48000.0));
                break;
            }
        }
    }

    p.setPlayHead (nullptr);
    restoreOwnState (p);
    return 0;
}
