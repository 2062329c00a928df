/*
 * Drives a VST3 plug-in offline the way a host would. load instantiates the first plug-in type
 * found in a bundle, attaches a play head and prepares it; processBlock or render then feed it
 * audio and MIDI block by block. The Transport holds the musical position and tempo map. Before
 * each block processBlock copies position and tempo into reportedPpq and reportedBpm, optionally
 * jittered and quantised, which the PlayHead reads by reference, then advances the transport.
 * Parameters are found by name, and state is handled as raw blobs or as the IComponent part of the
 * wrapper's XML.
 */
#include "HostSession.h"

#include <juce_audio_formats/juce_audio_formats.h>

#if ! JUCE_WINDOWS
 #include <elf.h>
#endif

namespace brevhost
{

// Returns the bpm of the last tempoMap entry at or before position, or the base bpm when there is
// none. Matches are taken in vector order, so the latest ppq wins only when tempoMap is ordered by
// ppq. For example, with changes at ppq 4 (120) and 8 (90), position 6 gives 120.
double Transport::tempoAt (double position) const
{
    double tempo = bpm;
    for (const auto& change : tempoMap)
        if (change.ppq <= position)
            tempo = change.bpm;
    return tempo;
}

// Turns samples into quarter notes one segment at a time. Each pass runs at the tempo in force; if
// a change lies strictly before the segment's end, it stops there, subtracts the samples used and
// goes on at the new tempo. The nearest such change is searched for, so order in tempoMap does not
// matter here.
double Transport::advance (double position, double samples, double sampleRate) const
{
    while (samples > 0.0)
    {
        // At 120 bpm and 48000 Hz this is 120 / 2880000 = 1/24000 quarter per sample. With a
        // change to 60 bpm at ppq 1, 48000 samples from 0 spend 24000 reaching ppq 1, then the
        // remaining 24000 add 0.5, ending at 1.5.
        const double perSample = tempoAt (position) / (60.0 * sampleRate);
        const double end = position + samples * perSample;
        const TempoChange* next = nullptr;
        for (const auto& change : tempoMap)
            if (change.ppq > position && change.ppq < end && (next == nullptr || change.ppq < next->ppq))
                next = &change;
        if (next == nullptr)
            return end;
        samples -= (next->ppq - position) / perSample;
        position = next->ppq;
    }
    return position;
}

// Inverse of advance: sums samples over each span between tempo changes, at the tempo in force at
// the span's start, and returns 0 when to is not after from. With the map above, 0 to 1.5 gives
// 24000 + 24000 = 48000 samples.
double Transport::samplesBetween (double from, double to, double sampleRate) const
{
    double samples = 0.0;
    while (from < to)
    {
        double stop = to;
        for (const auto& change : tempoMap)
            if (change.ppq > from && change.ppq < stop)
                stop = change.ppq;
        samples += (stop - from) * 60.0 * sampleRate / tempoAt (from);
        from = stop;
    }
    return samples;
}

// Holds references into the owning session rather than copies, so getPosition reports whatever
// processBlock last stored, and it must not outlive those members. Bpm and ppq are left unset when
// the transport's provide flags are off.
class HostSession::PlayHead : public juce::AudioPlayHead
{
public:
    PlayHead (const Transport& t, const double& ppq, const double& bpm)
        : transport (t),
          reportedPpq (ppq),
          reportedBpm (bpm)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (transport.playing);
        if (transport.provideBpm)
            info.setBpm (reportedBpm);
        if (transport.providePpq)
            info.setPpqPosition (reportedPpq);
        info.setTimeSignature (TimeSignature { transport.numerator, transport.denominator });
        return info;
    }

private:
    const Transport& transport;
    const double& reportedPpq;
    const double& reportedBpm;
};

// The play head is detached and resources released before the instance is destroyed, so the
// plug-in's pointer to the play head is cleared first.
HostSession::~HostSession()
{
    if (instance != nullptr)
    {
        instance->releaseResources();
        instance->setPlayHead (nullptr);
    }
    instance.reset();
}

// Uses only the first type findAllTypesForFile reports; with none, error is filled and nullptr is
// returned. If instantiation fails, createInstanceFromDescription fills error and the session is
// freed on return.
std::unique_ptr<HostSession> HostSession::load (const juce::String& bundlePath, juce::String& error, double sampleRate,
                                                int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath);
    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundlePath;
        return nullptr;
    }

    std::unique_ptr<HostSession> session (new HostSession());
    session->desc = *types[0];
    session->instance = format.createInstanceFromDescription (session->desc, sampleRate, blockSize, error);
    if (session->instance == nullptr)
        return nullptr;

    // Built only once the session exists, because it binds to the session's own members; prepare
    // then runs with the play head already attached.
    session->playHead = std::make_unique<PlayHead> (session->transport, session->reportedPpq, session->reportedBpm);
    session->instance->setPlayHead (session->playHead.get());
    session->prepare (sampleRate, blockSize);
    return session;
}

// Can be called again to change rate or block size. Resources are released first, a block size
// below 1 is raised to 1, and the sample clock and jitter seed are reset, so every render after a
// prepare repeats the same jitter sequence.
void HostSession::prepare (double sampleRate, int blockSize)
{
    rate = sampleRate;
    block = juce::jmax (1, blockSize);
    instance->releaseResources();
    instance->setRateAndBufferSizeDetails (rate, block);
    instance->prepareToPlay (rate, block);
    clock = 0;
    jitter.setSeed (0x5eed);
}

// Linear search by name, truncated to 1024 characters. Among duplicate names the first in
// getParameters order wins; unknown names give nullptr.
juce::AudioProcessorParameter* HostSession::findParameter (const juce::String& name) const
{
    for (auto* p : instance->getParameters())
        if (p->getName (1024) == name)
            return p;
    return nullptr;
}

bool HostSession::setParameterNormalised (const juce::String& name, float normalised)
{
    auto* p = findParameter (name);
    if (p == nullptr)
        return false;
    // Clamped to 0..1 and wrapped in a change gesture, the way host automation would set it.
    p->beginChangeGesture();
    p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
    p->endChangeGesture();
    return true;
}

// A leading # means the rest is a normalised value, so "#0.25" sets 0.25. Otherwise, discrete
// parameters with 2 to 64 steps are matched against their displayed texts, case-insensitively with
// the input trimmed. Anything else goes to the plug-in's own getValueForText.
bool HostSession::setParameter (const juce::String& name, const juce::String& valueText)
{
    auto* p = findParameter (name);
    if (p == nullptr)
        return false;

    if (valueText.startsWithChar ('#'))
        return setParameterNormalised (name, valueText.substring (1).getFloatValue());

    // Choice and on/off parameters: match the value texts the plug-in reports.
    const int steps = p->getNumSteps();
    if (p->isDiscrete() && steps > 1 && steps <= 64)
    {
        for (int i = 0; i < steps; ++i)
        {
            // Step i maps to i / (steps - 1), so three steps offer the candidates 0, 0.5 and 1.
            const float v = (float) i / (float) (steps - 1);
            if (p->getText (v, 1024).equalsIgnoreCase (valueText.trim()))
                return setParameterNormalised (name, v);
        }
    }

    const float v = p->getValueForText (valueText);
    return setParameterNormalised (name, v);
}

juce::String HostSession::getParameterText (const juce::String& name) const
{
    if (auto* p = findParameter (name))
        return p->getCurrentValueAsText();
    return {};
}

float HostSession::getParameterNormalised (const juce::String& name) const
{
    if (auto* p = findParameter (name))
        return p->getValue();
    // -1 marks an unknown name, since real values lie in 0..1.
    return -1.0f;
}

void HostSession::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The reported position is taken before processing, so the plug-in sees the block's start. The
    // transport advances by the block length afterwards, and only while playing.
    reportedPpq = transport.ppq;
    reportedBpm = transport.tempoAt (transport.ppq);
    if (transport.jitterSamples > 0.0)
        reportedPpq += (2.0 * jitter.nextDouble() - 1.0) * transport.jitterSamples * reportedBpm / (60.0 * rate);
    if (transport.ticksPerQuarter > 0)
        reportedPpq = std::round (reportedPpq * transport.ticksPerQuarter) / transport.ticksPerQuarter;

    instance->processBlock (buffer, midi);
    const int n = buffer.getNumSamples();
    clock += n;
    if (transport.playing)
    {
        // With no tempo map the constant-tempo formula suffices; advance handles tempo changes
        // that fall within the block.
        if (transport.tempoMap.empty())
            transport.ppq += n * transport.bpm / (60.0 * rate);
        else
            transport.ppq = transport.advance (transport.ppq, n, rate);
    }
}

// Block sizes cycle through blockSizes, or use the prepared block when it is empty, and the last
// block is cut to what remains. For example, {100, 28} over 300 samples gives 100, 28, 100, 28,
// 44. MIDI sample positions count on the session clock, so they are absolute from the first block
// processed, not from this render.
juce::AudioBuffer<float> HostSession::render (int64_t numSamples, const std::vector<TimedMidi>& midi,
                                              const std::vector<int>& blockSizes)
{
    // At least two channels, so the stereo copy below always has both source channels, even for a
    // mono plug-in.
    const int channels = juce::jmax (2, instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> out (2, (int) numSamples);
    out.clear();

    int maxBlock = block;
    for (int b : blockSizes)
        maxBlock = juce::jmax (maxBlock, b);
    // Sized once for the largest block; setSize with avoidReallocating then shrinks or regrows it
    // without allocating.
    juce::AudioBuffer<float> scratch (channels, maxBlock);
    juce::MidiBuffer midiBlock;

    const int64_t startClock = clock;
    int64_t done = 0;
    size_t sizeIndex = 0;
    while (done < numSamples)
    {
        int n = blockSizes.empty() ? block : blockSizes[sizeIndex++ % blockSizes.size()];
        n = (int) juce::jmin ((int64_t) n, numSamples - done);

        midiBlock.clear();
        const int64_t blockStart = startClock + done;
        for (const auto& e : midi)
            if (e.sample >= blockStart && e.sample < blockStart + n)
                midiBlock.addEvent (e.message, (int) (e.sample - blockStart));

        scratch.setSize (channels, n, false, false, true);
        scratch.clear();
        processBlock (scratch, midiBlock);

        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, (int) done, scratch, ch, 0, n);
        done += n;
    }
    return out;
}

juce::MemoryBlock HostSession::getState()
{
    juce::MemoryBlock block;
    instance->getStateInformation (block);
    return block;
}

void HostSession::setState (const juce::MemoryBlock& state)
{
    instance->setStateInformation (state.getData(), (int) state.getSize());
}

// Reads the base64 text of the IComponent child from the XML that getState returns. The result is
// empty when the XML or that child is absent.
juce::MemoryBlock HostSession::getComponentState()
{
    const auto state = getState();
    juce::MemoryBlock raw;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            raw.fromBase64Encoding (component->getAllSubText());
    return raw;
}

// Wraps raw component bytes in the same XML shape that getComponentState reads, then hands them to
// setState.
void HostSession::setComponentState (const juce::MemoryBlock& raw)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (raw.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (xml, wrapped);
    setState (wrapped);
}

// Runs the message loop for the given time, so work queued on the message thread can take place.
void HostSession::pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

//==============================================================================
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // Any old file is removed first, so the new WAV is written from the start of an empty file.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    // When no writer is made, the stream is still owned here and is freed on return.
    if (writer == nullptr)
        return false;
    stream.release(); // owned by the writer now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// Locates the binary inside a VST3 bundle's x86_64 platform folder. On Windows it keeps the
// bundle's full file name; elsewhere it is the name without extension plus .so.
juce::File bundleBinary (const juce::File& bundle)
{
#if JUCE_WINDOWS
    return bundle.getChildFile ("Contents/x86_64-win").getChildFile (bundle.getFileName());
#else
    return bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
#endif
}

#if JUCE_WINDOWS
juce::StringArray exportedSymbols (const juce::File&)
{
    return {}; // the Windows DLL's table is read with objdump by scripts/test-win.sh
}
#else
// Only 64-bit ELF is accepted. The section header table, each dynamic symbol section and its
// string table are bounds-checked against the file size before reading; anything failing gives an
// empty or partial list.
juce::StringArray exportedSymbols (const juce::File& sharedLibrary)
{
    // Reads the ELF dynamic symbol table: defined, global or weak symbols.
    juce::StringArray names;
    juce::MemoryBlock data;
    if (! sharedLibrary.loadFileAsData (data) || data.getSize() < sizeof (Elf64_Ehdr))
        return names;

    const auto* base = static_cast<const char*> (data.getData());
    const auto size = data.getSize();
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*> (base);
    if (std::memcmp (eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    if (eh->e_shoff + (size_t) eh->e_shnum * sizeof (Elf64_Shdr) > size)
        return names;

    const auto* sections = reinterpret_cast<const Elf64_Shdr*> (base + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i)
    {
        const auto& sh = sections[i];
        // sh_link indexes the string table that holds this section's symbol names, so an index out
        // of range skips the section.
        if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= eh->e_shnum)
            continue;
        const auto& strtab = sections[sh.sh_link];
        if (sh.sh_offset + sh.sh_size > size || strtab.sh_offset + strtab.sh_size > size)
            continue;

        const auto* syms = reinterpret_cast<const Elf64_Sym*> (base + sh.sh_offset);
        const size_t count = sh.sh_size / sizeof (Elf64_Sym);
        for (size_t k = 0; k < count; ++k)
        {
            const auto& s = syms[k];
            const int bind = ELF64_ST_BIND (s.st_info);
            // Undefined imports and local symbols are skipped, as are names whose offset lies
            // outside the string table.
            if (s.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE)
                || s.st_name >= strtab.sh_size)
                continue;
            names.add (juce::String (base + strtab.sh_offset + s.st_name));
        }
    }
    return names;
}
#endif

} // namespace brevhost
