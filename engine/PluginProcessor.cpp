/*
 * Runs the plugin's audio processor, a stereo-output processor with a parameter tree, a preset
 * manager and a pattern store. Construction caches raw parameter pointers and then loads the first
 * factory preset. Each audio block reads the host transport, feeds an oscilloscope ring and a
 * decaying peak meter, and stores its readouts in relaxed atomics. Saving writes the parameter
 * state plus one PATTERN child made from the edit pattern. Loading checks a header and parses the
 * XML strictly, publishes any pattern, removes that child, sanitises the values and only then
 * replaces the parameter state.
 */
#include "engine/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/PatternTree.h"
#include "engine/StateXml.h"

#include <cmath>

namespace
{
const juce::Identifier stateType ("PARAMETERS");
const juce::Identifier patternType ("PATTERN");

constexpr uint32_t stateMagic = 0x21324356;
} // namespace

BrevakinAudioProcessor::BrevakinAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, stateType, createParameterLayout()),
      presetManager (apvts, patternStore)
{
    // The raw value pointers are looked up once here, so parameter reads need no string lookup
    // later. Each engine parameter id must exist in the layout, which the assertion checks in
    // debug builds.
    for (size_t i = 0; i < (size_t) numEngineParameters; ++i)
    {
        paramValues[i] = apvts.getRawParameterValue (engineParameterIds[i]);
        jassert (paramValues[i] != nullptr);
    }

    for (int n = 0; n < 2; ++n)
        for (size_t f = 0; f < (size_t) numLfoParameterFields; ++f)
        {
            // The ids are built as "lfo1" or "lfo2" followed by each field suffix, and are stored
            // field-major as [field][lfo].
            lfoParamValues[f][(size_t) n] = apvts.getRawParameterValue ("lfo" + juce::String (n + 1) + lfoParameterSuffixes[f]);
            jassert (lfoParamValues[f][(size_t) n] != nullptr);
        }

    // Last: a new instance starts on the first factory preset, pattern published.
    presetManager.loadFactoryPreset (0);
}

BrevakinAudioProcessor::~BrevakinAudioProcessor() = default;

bool BrevakinAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* BrevakinAudioProcessor::createEditor()
{
    return new BrevakinAudioProcessorEditor (*this);
}

//==============================================================================
void BrevakinAudioProcessor::prepareToPlay (double newSampleRate, int)
{
    // A host that reports no usable rate keeps the previous one.
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    // Minus one matches no mode, so the first block after preparing always sees a change of
    // sequencer mode.
    lastSeqMode = -1;
}

// Turns the host's optional transport info into a HostPosition. Any field the host leaves out
// keeps the HostPosition default, and with no info at all the default is returned whole.
BrevakinAudioProcessor::HostPosition BrevakinAudioProcessor::readHostPosition (const juce::Optional<juce::AudioPlayHead::PositionInfo>& info)
{
    HostPosition pos;
    if (! info.hasValue())
        return pos;

    pos.playing = info->getIsPlaying();

    // A finite tempo is held to 20..999 BPM: a reported 10 becomes 20, and 1500 becomes 999.
    if (const auto b = info->getBpm(); b.hasValue() && std::isfinite (*b))
        pos.bpm = *b < 20.0 ? 20.0 : std::min (*b, 999.0);

    if (const auto q = info->getPpqPosition(); q.hasValue() && std::isfinite (*q))
        pos.ppq = *q;
    else
    {
        // Without a usable beat position the transport counts as stopped at zero, even if the host
        // says it is playing.
        pos.playing = false;
        pos.ppq = 0.0;
    }

    // Bar length in quarter notes is 4 × numerator / denominator: 6/8 gives 3.0 and 4/4 gives 4.0.
    // A zero denominator is treated as 1.
    if (const auto sig = info->getTimeSignature(); sig.hasValue())
        pos.barQuarterNotes = 4.0 * sig->numerator / std::max (1, sig->denominator);

    return pos;
}

void BrevakinAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    buffer.clear();

    const int mode = (int) param (pSeqMode);
    if (mode != lastSeqMode)
        lastSeqMode = mode;

    const auto host = readHostPosition (getPlayHead() != nullptr ? getPlayHead()->getPosition()
                                                                 : juce::Optional<juce::AudioPlayHead::PositionInfo>());
    hostPlaying.store (host.playing, std::memory_order_relaxed);
    // Quarter notes advanced per sample: at 120 BPM and 48 kHz this is 120 / 2,880,000 ≈ 4.17e-5,
    // so a 480-sample block moves 0.02 quarter notes.
    const double ppqPerSample = host.bpm / (sampleRate * 60.0);

    (void) patternStore.acquirePattern();

    float blockPeak = 0.0f;
    if (buffer.getNumChannels() >= 2)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        // The block is fed to the scope in slices of at most scopeWindow samples. The final slice
        // of a block may be shorter.
        for (int start = 0; start < numSamples; start += (int) scopeWindow)
        {
            const int n = std::min ((int) scopeWindow, numSamples - start);
            for (int i = 0; i < n; ++i)
                blockPeak = std::max ({ blockPeak, std::abs (left[start + i]), std::abs (right[start + i]) });
            writeScope (left + start, right + start, n);
        }
    }

    // The meter falls to 0.8 of its last value on each block unless this block's peak is higher.
    // For example, 0.5 followed by a block peaking at 0.3 gives max(0.4, 0.3) = 0.4.
    meterPeak.store (std::max (0.8f * meterPeak.load (std::memory_order_relaxed), blockPeak), std::memory_order_relaxed);
    sampleRateReadout.store (sampleRate, std::memory_order_relaxed);
    bpmReadout.store (host.bpm, std::memory_order_relaxed);
    // Stores the beat position at the end of this block rather than at its start.
    playheadPpq.store (host.ppq + numSamples * ppqPerSample, std::memory_order_relaxed);
}

// Appends the mono average of the two channels to a sample ring, and also records the min and max
// of every scopeWindow samples in two further rings. windowCount, windowMin and windowMax persist
// between calls, so a window may span several blocks.
void BrevakinAudioProcessor::writeScope (const float* left, const float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float mono = 0.5f * (left[i] + right[i]);
        // The mask acts as a modulo only if scopeSize is a power of two, and the same holds for
        // minMaxSize below. scopeCount keeps counting past the ring size and is wrapped only here.
        scopeRing[scopeCount & (scopeSize - 1)].store (mono, std::memory_order_relaxed);
        ++scopeCount;

        // The first sample of a window seeds both extremes, so earlier windows cannot leak into
        // it.
        if (windowCount == 0)
            windowMin = windowMax = mono;
        else
        {
            windowMin = std::min (windowMin, mono);
            windowMax = std::max (windowMax, mono);
        }

        if (++windowCount == (int32_t) scopeWindow)
        {
            scopeMinRing[windowIndex & (minMaxSize - 1)].store (windowMin, std::memory_order_relaxed);
            scopeMaxRing[windowIndex & (minMaxSize - 1)].store (windowMax, std::memory_order_relaxed);
            ++windowIndex;
            windowCount = 0;
        }
    }
    // The write positions are published once per call, after the samples are stored. They are
    // running counts, so a reader masks them the same way.
    scopeWritePos.store (scopeCount, std::memory_order_relaxed);
    minMaxWritePos.store (windowIndex, std::memory_order_relaxed);
}

//==============================================================================
void BrevakinAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The apvts state is copied, so removing and adding children here leaves the live parameter
    // state untouched.
    auto tree = apvts.copyState();
    // Any PATTERN child already in the copy is removed first, so the saved tree carries exactly
    // one pattern.
    const auto old = tree.getChildWithName (patternType);
    if (old.isValid())
        tree.removeChild (old, nullptr);
    tree.appendChild (patternToValueTree (patternStore.copyEditPattern()), nullptr);

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

// Makes each parameter entry loadable before replaceState. Entries without an id, or whose id is
// not a ranged parameter, are skipped. A missing or unparsable value gets the parameter's default,
// converted from its normalised form. An out-of-range value is clamped: with a 0..1 range, a
// stored 3.5 becomes 1 and "abc" becomes the default.
void BrevakinAudioProcessor::sanitiseParameterTree (juce::ValueTree& tree) const
{
    static const juce::Identifier idKey ("id"), valueKey ("value");

    for (auto child : tree)
    {
        if (! child.hasProperty (idKey))
            continue;
        auto* p = apvts.getParameter (child.getProperty (idKey).toString());
        if (p == nullptr)
            continue;
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;

        const auto& range = ranged->getNormalisableRange();
        double value = 0.0;
        if (! child.hasProperty (valueKey) || ! parseStoredNumber (child.getProperty (valueKey), value))
            child.setProperty (valueKey, (double) range.convertFrom0to1 (ranged->getDefaultValue()), nullptr);
        else if (value < range.start || value > range.end)
            child.setProperty (valueKey, juce::jlimit ((double) range.start, (double) range.end, value), nullptr);
    }
}

void BrevakinAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The block must hold at least a 4-byte magic, a 4-byte length and one byte of text. Any
    // failure below returns early and leaves the current state as it is.
    if (data == nullptr || sizeInBytes <= 8)
        return;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return;
    // The little-endian length field is trusted only up to the bytes actually supplied. A block of
    // 108 bytes claiming 500 yields 100 bytes of text.
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return;

    const auto xml = parseStateXml (bytes + 8, (size_t) std::min (sizeInBytes - 8, length));
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    const auto patternChild = tree.getChildWithName (patternType);
    if (patternChild.isValid())
    {
        // The pattern is published before the parameters change. Its child is then removed so that
        // apvts never holds pattern data.
        patternStore.replaceAndPublish (patternFromValueTree (patternChild));
        tree.removeChild (patternChild, nullptr);
    }

    sanitiseParameterTree (tree);
    apvts.replaceState (tree);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrevakinAudioProcessor();
}
