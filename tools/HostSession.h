#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// An offline VST3 host: loads a bundle through the framework's VST3 hosting,
// exactly as a DAW would, and drives it block by block with MIDI and a transport.
namespace brevhost
{

// From this position on, the transport plays at this tempo (one entry of a tempo map).
struct TempoChange
{
    double ppq = 0.0;
    double bpm = 120.0;
};

struct Transport
{
    bool hasPlayHead = true; // false: the plug-in gets no play head at all
    bool playing = false;
    double bpm = 120.0;                // the tempo before the first tempo change
    std::vector<TempoChange> tempoMap; // in order of position; a change may fall inside a block,
                                       // which reports the tempo at its first sample, as hosts do
    int numerator = 4;
    int denominator = 4;
    double ppq = 0.0;       // position at the start of the next block
    bool provideBpm = true; // false: the position carries no tempo
    bool providePpq = true; // false: the position carries no quarter-note position

    // How the position is reported; the transport itself always moves exactly.
    int ticksPerQuarter = 0;    // > 0: rounded to the nearest 1/N quarter note, as many DAWs report it
    double jitterSamples = 0.0; // > 0: off by a random amount of up to this many samples either way
                                // (drawn for every block, before the rounding; the same every run)

    // The tempo in effect at a position.
    double tempoAt (double position) const;
    // Where the transport is after playing `samples` samples from `position` through the tempo map.
    double advance (double position, double samples, double sampleRate) const;
    // The samples it takes to play from one position to a later one.
    double samplesBetween (double from, double to, double sampleRate) const;
};

struct TimedMidi
{
    int64_t sample = 0; // absolute sample position from the start of the render
    juce::MidiMessage message;
};

class HostSession
{
public:
    ~HostSession();

    // Loads the first plug-in class of the bundle; nullptr with `error` set on failure.
    static std::unique_ptr<HostSession> load (const juce::String& bundlePath, juce::String& error,
                                              double sampleRate = 48000.0, int blockSize = 512);

    juce::AudioPluginInstance& plugin() { return *instance; }
    const juce::PluginDescription& description() const { return desc; }

    // (Re)prepares the instance; also resets the render clock to sample 0.
    void prepare (double sampleRate, int blockSize);
    double getSampleRate() const { return rate; }
    int getBlockSize() const { return block; }

    // Parameters, found by the name the host shows.
    juce::AudioProcessorParameter* findParameter (const juce::String& name) const;
    // Sets a parameter from text read as the plug-in reads typed values ("800",
    // "2 kHz", "50 %", a list entry, "on"/"off"), or from a normalised value
    // written "#0.25". False when the name is unknown.
    bool setParameter (const juce::String& name, const juce::String& valueText);
    bool setParameterNormalised (const juce::String& name, float normalised);
    juce::String getParameterText (const juce::String& name) const;
    float getParameterNormalised (const juce::String& name) const;

    // Renders `numSamples` stereo samples in host blocks of the prepared size
    // (or of `blockSizes`, cycled, when given), feeding the MIDI events whose
    // absolute positions fall in each block. The transport advances when it plays.
    juce::AudioBuffer<float> render (int64_t numSamples, const std::vector<TimedMidi>& midi = {},
                                     const std::vector<int>& blockSizes = {});

    // Processes one block of the given size; `midi` positions are within the block.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    Transport transport;
    int64_t renderedSamples() const { return clock; }

    // The host's state block (the plug-in's component and controller states, wrapped).
    juce::MemoryBlock getState();
    void setState (const juce::MemoryBlock& state);

    // The bytes the plug-in itself writes and reads through IComponent::getState/setState.
    juce::MemoryBlock getComponentState();
    void setComponentState (const juce::MemoryBlock& raw);

    // Pumps the message loop (parameter notifications, editor timers) for a while.
    static void pumpMessages (int milliseconds);

private:
    HostSession() = default;

    class PlayHead;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<PlayHead> playHead;
    double reportedPpq = 0.0;   // the position the play head reports for the current block
    double reportedBpm = 120.0; // and the tempo
    juce::Random jitter { 0x5eed };
    juce::PluginDescription desc;
    double rate = 48000.0;
    int block = 512;
    int64_t clock = 0;
};

// Writes a stereo 32-bit float WAV file.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

// The names of the symbols a shared library exports (from its dynamic symbol table).
juce::StringArray exportedSymbols (const juce::File& sharedLibrary);

// The shared library inside a VST3 bundle on this platform.
juce::File bundleBinary (const juce::File& bundle);

} // namespace brevhost
