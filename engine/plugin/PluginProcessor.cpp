#include "engine/plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/core/support/Dsp.h"
#include "engine/plugin/PatternTree.h"
#include "engine/core/StateNames.h"
#include "engine/core/support/Silence.h"
#include "engine/plugin/StateXml.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace
{
const juce::Identifier stateType (stateNames::root);

constexpr uint32_t stateMagic = 0x21324356;

// Notes and controllers are all the engine reads; looking at the raw bytes first
// means a long system-exclusive message is never copied (which would allocate).
// A message cut shorter than its status needs is skipped: its missing data bytes
// would be read from uninitialised memory.
bool isShortChannelMessage (const juce::MidiMessageMetadata& m) noexcept
{
    return m.numBytes > 0 && m.data[0] >= 0x80 && m.data[0] < 0xf0
           && m.numBytes == juce::MidiMessage::getMessageLengthFromFirstByte (m.data[0]);
}
} // namespace

BrevakinAudioProcessor::BrevakinAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, stateType, createParameterLayout()),
      presetManager (apvts, patternStore, presetState)
{
    for (size_t i = 0; i < (size_t) numParameters; ++i)
    {
        paramValues[i] = apvts.getRawParameterValue (parameterTable[i].id);
        jassert (paramValues[i] != nullptr);
        blockParams[i] = parameterTable[i].defaultValue;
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
    if (newSampleRate >= minSampleRate && newSampleRate <= maxSampleRate)
        sampleRate = newSampleRate;

    // The quality chosen now applies at once, without a fade.
    takeParameterSnapshot();
    decimator.prepare (sampleRate);
    decimator.setBlockSettings ({ blockParams.data(), 120.0 });
    decimator.switchToWanted();
    switchAndPan.prepare (sampleRate);

    // The voice at rest, at the rate of that quality.
    voice.prepare (sampleRate, decimator.factor());
    modulation.prepare (sampleRate);
    sequencer.reset();

    delay.prepare (sampleRate);
    reverb.prepare (sampleRate);
    downBuffer.setSize (1, subBlockSize);
    output.prepare (sampleRate);
    output.startAt (blockParams[pOutGain]);

    heldKeys.clear();
    lastSeqMode = -1;
}

BrevakinAudioProcessor::HostPosition
BrevakinAudioProcessor::readHostPosition (const juce::Optional<juce::AudioPlayHead::PositionInfo>& info)
{
    HostPosition pos;
    if (! info.hasValue())
        return pos;

    pos.playing = info->getIsPlaying();

    if (const auto b = info->getBpm(); b.hasValue() && std::isfinite (*b))
    {
        pos.hostBpm = *b;
        pos.bpm = *b < 20.0 ? 20.0 : std::min (*b, 999.0);
    }

    if (const auto q = info->getPpqPosition(); q.hasValue() && std::isfinite (*q))
        pos.ppq = *q;
    else
    {
        pos.playing = false;
        pos.ppq = 0.0;
    }

    if (const auto sig = info->getTimeSignature(); sig.hasValue())
        pos.barQuarterNotes = 4.0 * sig->numerator / std::max (1, sig->denominator);

    return pos;
}

void BrevakinAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    buffer.clear();
    if (buffer.getNumChannels() < 2)
        return; // only a stereo output is ever accepted

    takeParameterSnapshot();
    const auto& snapshot = blockParams;
    readSequencerSettings();

    // A change of mode releases the sounding note and starts the sequencer afresh.
    const int mode = (int) snapshot[pSeqMode];
    const bool keysMode = mode == SeqMode::keys;
    if (mode != lastSeqMode)
    {
        releaseVoice();
        heldKeys.clear();
        sequencer.reset();
        lastSeqMode = mode;
    }

    const auto host = readHostPosition (getPlayHead() != nullptr ? getPlayHead()->getPosition()
                                                                 : juce::Optional<juce::AudioPlayHead::PositionInfo>());
    hostPlaying.store (host.playing, std::memory_order_relaxed);
    const double ppqPerSample = host.bpm / (sampleRate * 60.0);
    if (host.playing)
        modulation.followHost (host.ppq);

    // In "SEQ" mode, MIDI keys only transpose the steps, for the whole block.
    if (! keysMode)
        transposeFromKeys (midi);

    const Pattern& pattern = patternStore.acquirePattern();
    BlockEvents events { midi.cbegin(), midi.cend(), 0, 0, keysMode };
    if (! keysMode)
        events.count = sequencer.generateEvents (
            pattern, seqSettings,
            { host.playing, host.ppq, host.bpm, host.barQuarterNotes, sampleRate, numSamples, host.hostBpm });

    readBlockSettings (host.bpm);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    for (int start = 0; start < numSamples; start += subBlockSize)
        renderSubBlock (events, left + start, right + start, start, std::min (subBlockSize, numSamples - start),
                        ppqPerSample);

    // Events at or beyond the block's end (or of an empty block) are not lost.
    applyEventsUpTo (events, std::numeric_limits<int>::max(), 0);

    publishReadouts (host, host.ppq + numSamples * ppqPerSample);
}

// The steps of a block, each inlined into it: at small block sizes the calls
// alone would cost the idle path a few per cent.
BREVAKIN_INLINE inline void BrevakinAudioProcessor::readSequencerSettings() noexcept
{
    const auto& snapshot = blockParams;
    seqSettings.length = (int32_t) snapshot[pSeqLength];
    seqSettings.rate = (int32_t) snapshot[pSeqRate];
    seqSettings.scale = (int32_t) snapshot[pScale];
    seqSettings.root = (int32_t) snapshot[pRootNote];
    seqSettings.octave = (int32_t) snapshot[pSeqOctave];
    seqSettings.laneLength = (int32_t) snapshot[pModLaneLength];
    seqSettings.swing = snapshot[pSwing];
    seqSettings.mutateAmount = snapshot[pMutateAmount];
    seqSettings.mutateBars = (int32_t) choiceValueAt (mutateBarsEntries, (int) snapshot[pMutateBars]);
    seqSettings.transpose = transpose;
}

BREVAKIN_INLINE inline void BrevakinAudioProcessor::transposeFromKeys (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
        if (isShortChannelMessage (metadata))
            if (const auto message = metadata.getMessage(); message.isNoteOn())
                handleMidiMessage (message, false);
    seqSettings.transpose = transpose;
}

BREVAKIN_INLINE inline void BrevakinAudioProcessor::readBlockSettings (double bpm) noexcept
{
    const auto& snapshot = blockParams;
    const BlockSettings block { snapshot.data(), bpm };
    modulation.setBlockSettings (block);
    voice.setBlockSettings (block);
    decimator.setBlockSettings (block);
    if (decimator.switchWanted())
        switchAndPan.requestSwitch();
    delay.setBlockSettings (block);
    reverb.setBlockSettings (block);
    output.setBlockSettings (block);
}

BREVAKIN_INLINE inline int BrevakinAudioProcessor::applyEventsUpTo (BlockEvents& events, int s, int end) noexcept
{
    if (events.keysMode)
    {
        for (; events.midi != events.midiEnd && (*events.midi).samplePosition <= s; ++events.midi)
            if (isShortChannelMessage (*events.midi))
                handleMidiMessage ((*events.midi).getMessage(), true);
        if (events.midi != events.midiEnd)
            end = std::min (end, (*events.midi).samplePosition);
    }

    for (; events.next < events.count && sequencer.events[(size_t) events.next].sampleOffset <= s; ++events.next)
        applySequencerEvent (sequencer.events[(size_t) events.next]);
    if (events.next < events.count)
        end = std::min (end, sequencer.events[(size_t) events.next].sampleOffset);
    return end;
}

BREVAKIN_INLINE inline void BrevakinAudioProcessor::renderVoiceRuns (BlockEvents& events, int start, int n,
                                                                     double ppqPerSample, float* pan) noexcept
{
    voice.beginRun();
    const bool oscBFree = voice.state().oscBFree;
    for (int i = 0; i < n;)
    {
        const int s = start + i;
        const int count = applyEventsUpTo (events, s, start + n) - s;
        const auto* mods = modulation.computeLfoRun (i, count, ppqPerSample, oscBFree, pan + i);
        voice.render (mods, i, count, decimator.input());
        i += count;
    }
}

BREVAKIN_INLINE inline bool BrevakinAudioProcessor::decimateVoice (float* down, int n) noexcept
{
    if (voice.isSilent() && skipSilentStages && decimator.isSilent())
    {
        decimator.processSilence (down, n);
        return true;
    }

    // What the voice would have rendered where it rested.
    voice.fillRests (decimator.input(), decimator.factor());
    decimator.process (down, n);
    return false;
}

BREVAKIN_INLINE inline void BrevakinAudioProcessor::renderSubBlock (BlockEvents& events, float* l, float* r, int start,
                                                                    int n, double ppqPerSample) noexcept
{
    // The voice: runs of samples between events, the events at a run's first
    // sample first, then the modulation and the voice for the whole run.
    float pan[subBlockSize];
    renderVoiceRuns (events, start, n, ppqPerSample, pan);

    // From here on each stage that is given exact zeros and holds only zeros
    // passes them on untouched, its clocks and smoothed values moving as usual.
    float* down = downBuffer.getWritePointer (0);
    const bool decimatorSilent = decimateVoice (down, n);
    if (decimatorSilent)
        switchAndPan.processSilence (down, pan, l, r, n);
    else
        switchAndPan.process (down, pan, l, r, n);

    bool silent = skipSilentStages && allZeroBits (l, n) && allZeroBits (r, n);
    silent = runStage (delay, l, r, n, silent);
    silent = runStage (reverb, l, r, n, silent);

    if (switchAndPan.readyToSwitch())
        completeOversamplerSwitch();

    runStage (output, l, r, n, silent);
    scope.process (l, r, n);
    atRest = decimatorSilent && silent;
}

BREVAKIN_INLINE inline void BrevakinAudioProcessor::publishReadouts (const HostPosition& host, double ppqAtEnd) noexcept
{
    meterPeak.store (meterPeakAfterBlock (meterPeak.load (std::memory_order_relaxed), output.blockPeak),
                     std::memory_order_relaxed);
    const Voice& v = voice.state();
    // A voice that sounds nothing shows what its next note would start from (the
    // knobs' index and ratio), not what its last one ended with.
    const bool sounding = v.sounding();
    fmIndexReadout.store (sounding ? v.effectiveIndex : v.startingIndex(), std::memory_order_relaxed);
    ratioReadout.store (sounding ? fastExp2 (v.smooth.value[svRatio]) : v.startingRatio(), std::memory_order_relaxed);
    carrierHzReadout.store (v.carrierHz, std::memory_order_relaxed);
    sampleRateReadout.store (sampleRate, std::memory_order_relaxed);
    bpmReadout.store (host.bpm, std::memory_order_relaxed);
    playheadPpq.store (ppqAtEnd, std::memory_order_relaxed);
    ampEnvReadout.store (v.amp.level, std::memory_order_relaxed);
}

// A host may hand over a value that is not a number (the framework passes a NaN
// normalised value through). Such a value is read as the last good one: it never
// reaches the voice, the LFOs or the delay and reverb memories, and the sound
// does not jump (to a default that may be far brighter or louder) on a glitch.
void BrevakinAudioProcessor::takeParameterSnapshot() noexcept
{
    for (size_t k = 0; k < (size_t) numParameters; ++k)
    {
        const float v = paramValues[k]->load (std::memory_order_relaxed);
        if (std::isfinite (v))
            blockParams[k] = juce::jlimit (parameterTable[k].start, parameterTable[k].end, v);
    }
}

void BrevakinAudioProcessor::completeOversamplerSwitch() noexcept
{
    decimator.switchToWanted();
    voice.setOversampleFactor (decimator.factor());
    switchAndPan.switched();
}

void BrevakinAudioProcessor::releaseVoice() noexcept
{
    voice.releaseNote();
}

void BrevakinAudioProcessor::applySequencerEvent (const SeqEvent& e) noexcept
{
    switch (e.type)
    {
        case laneEvent: modulation.setLaneValue (e.laneValue); break;
        case noteOffEvent: releaseVoice(); break;
        case noteOnEvent: noteOn (e.note, e.velocity, e.accent, e.slide, e.lkIdx, e.lkCut); break;
    }
}

//==============================================================================
void BrevakinAudioProcessor::handleMidiMessage (const juce::MidiMessage& message, bool live) noexcept
{
    constexpr float noLock = std::numeric_limits<float>::quiet_NaN();

    if (message.isNoteOn())
    {
        const int note = message.getNoteNumber();
        if (! live)
        {
            transpose = note < 24 ? -36 : std::min (note - 60, 36);
            return;
        }
        heldKeys.press (note);
        noteOn (note, message.getFloatVelocity(), false, false, noLock, noLock);
        return;
    }

    if (message.isNoteOff())
    {
        if (! live)
            return;
        const int note = message.getNoteNumber();
        heldKeys.letGo (note);
        if (! heldKeys.empty())
        {
            if (voice.state().note == note)
                noteOn (heldKeys.newest(), 0.8f, false, false, noLock, noLock);
        }
        else
            releaseVoice();
        return;
    }

    if (message.isController() && (message.getControllerNumber() == 123 || message.getControllerNumber() == 120))
    {
        heldKeys.clear();
        releaseVoice();
    }
}

void BrevakinAudioProcessor::noteOn (int note, float velocity, bool accent, bool slide, float lkIdx,
                                     float lkCut) noexcept
{
    if (voice.startNote (note, velocity, accent, slide, lkIdx, lkCut))
        modulation.retrigger();

    lastNote.store (note, std::memory_order_relaxed);
    lastVelocity.store (velocity, std::memory_order_relaxed);
    lastAccent.store (accent, std::memory_order_relaxed);
    noteCounter.fetch_add (1);
}

//==============================================================================
void BrevakinAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A host that sent a switch an in-between value hears where it went before
    // it keeps the state: what it shows and what the state gives back agree.
    switchEcho.echoNow();

    const auto tree = stateTreeForSaving (apvts, patternStore.copyEditPattern());
    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

juce::ValueTree BrevakinAudioProcessor::stateTreeFrom (const StateDocument& document) const
{
    static const juce::Identifier presetNameKey (stateNames::presetName), presetBankKey (stateNames::presetBank);
    static const juce::Identifier paramType (stateNames::parameter), idKey (stateNames::parameterId),
        valueKey (stateNames::parameterValue);

    juce::ValueTree tree (stateType);
    if (document.presetName.has_value())
        tree.setProperty (presetNameKey, *document.presetName, nullptr);
    if (document.presetBank.has_value())
        tree.setProperty (presetBankKey, *document.presetBank, nullptr);

    // One child per parameter, in the order the live tree keeps them: the stored
    // value when it is a finite number (settled: clamped, snapped and held exactly
    // from now on), else the default.
    for (const auto& live : apvts.state)
    {
        if (! live.hasType (paramType))
            continue;
        const auto id = live.getProperty (idKey).toString();
        auto* parameter = apvts.getParameter (id);
        if (parameter == nullptr)
            continue;

        const auto stored = document.parameterValue (id);
        const float value =
            stored.has_value() ? settledPlainValue (*parameter, (float) *stored) : defaultPlainValue (*parameter);

        juce::ValueTree child (paramType);
        child.setProperty (idKey, id, nullptr);
        child.setProperty (valueKey, (double) value, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

void BrevakinAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return;
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return;

    // The text ends at the block's end, the length field or a zero byte, whichever comes first.
    const auto* text = bytes + 8;
    auto textBytes = (size_t) std::min (sizeInBytes - 8, length);
    if (textBytes > maxStateDocumentBytes)
        return;
    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, textBytes)))
        textBytes = (size_t) (zero - text);

    const auto document = readStateDocument (text, textBytes, allParameterIds());
    if (! document.has_value())
        return;

    // Only what the synth knows goes into the live tree; what the host saves next
    // is exactly what plays.
    auto tree = stateTreeFrom (*document);
    if (document->pattern.isValid())
        patternStore.replaceAndPublish (patternFromValueTree (document->pattern));

    // Each parameter takes its value through the normalised value that gives it
    // exactly; the tree then finds every parameter at its value already. (The
    // tree's own way in, from the plain value, could land a step beside it.)
    static const juce::Identifier idKey ("id"), valueKey ("value");
    for (const auto& child : tree)
    {
        auto* parameter = apvts.getParameter (child[idKey].toString());
        if (parameter == nullptr)
            continue;
        const auto value = (float) child[valueKey];
        if (apvts.getRawParameterValue (parameter->paramID)->load() != value)
            parameter->setValueNotifyingHost (settledNormalisedValue (*parameter, value));
    }
    apvts.replaceState (tree);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrevakinAudioProcessor();
}
