#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/core/sequencer/Pattern.h"
#include "presets/PresetStateAccess.h"

// Loads, saves and randomises presets on the processor's parameter tree and
// pattern store, and remembers which factory preset was loaded last. Every
// parameter change goes through state.setParameterPlain. Message thread only.
class PresetManager
{
public:
    PresetManager (juce::AudioProcessorValueTreeState& apvts, PatternStore& patternStore, PresetStateAccess& state);

    // Resets every parameter but "seqMode" and "oversampling", applies the factory
    // preset's values, publishes its pattern and names it. An index outside the
    // table changes nothing.
    void loadFactoryPreset (int index);

    // Every parameter but "seqMode" and "oversampling" back to its default, each
    // inside its own host gesture.
    void resetParametersToDefaults();

    // The name and bank shown for the current preset ("presetName", "presetBank"
    // of the parameter state).
    void setPresetInfo (const juce::String& name, const juce::String& bank);

    juce::String getPresetName() const;
    juce::String getPresetBank() const;

    //==========================================================================
    // User presets: one ".bvpreset" file per preset, in
    // <home>/Library/Audio/Presets/ZELPH Zorovaz/Brevakin.

    // The user preset folder; creates nothing (but, once, the copy from the legacy
    // folder). The empty File when the home folder cannot be found.
    static juce::File getUserPresetFolder();

    // The name a preset is saved under (see makeLegalPresetName); empty when refused.
    static juce::String getLegalPresetName (const juce::String& name);

    // The file for a preset name, directly in the folder; need not exist. The empty
    // File when the name is refused or there is no folder.
    static juce::File getUserPresetFile (const juce::String& name);

    // The regular "*.bvpreset" files of the folder, ordered by name without regard to case.
    juce::Array<juce::File> listUserPresets() const;

    enum class SaveResult
    {
        saved,       // written; the preset is now this name in bank "USER"
        nameExists,  // not written: a file of that name exists and replaceExisting was false
        invalidName, // not written: nothing usable is left of the name
        failed       // not written: no home or folder, a folder has the name, or the write failed
    };

    // Saves every parameter and the working pattern under the legal form of `name`.
    // An existing file of that name is replaced only with replaceExisting (asked of the
    // user beforehand); without it, one found at the moment of writing is reported as
    // nameExists. Name, bank and factory index change only once the file is written.
    SaveResult saveUserPreset (const juce::String& name, bool replaceExisting = false);

    // Loads a user preset file: every parameter but "seqMode" and "oversampling" (one
    // the file lacks, or gives no finite number for, goes to its default), and the
    // pattern when the file has one. Named after the file, bank "USER". A file that is
    // not a readable preset changes nothing and gives false.
    bool loadUserPreset (const juce::File& file);

    // The same from the bytes of a preset file, shown under `name`.
    bool loadUserPresetFromData (const void* data, size_t numBytes, const juce::String& name);

    //==========================================================================
    // A new sound from `random`, named "Random #<count>" in bank "RANDOM". The
    // pattern and the sequencer settings stay.
    void randomiseSound();

    // A new pattern from `random` over the first "seqLength" steps: Euclidean gates,
    // notes of the current scale, accents, slides, ratchets and probabilities.
    // Velocities, gates, locks, the lane and the later steps stay; so do the sound,
    // the name and the factory index.
    void randomisePattern();

    juce::AudioProcessorValueTreeState& apvts;
    PatternStore& patternStore;
    PresetStateAccess& state;
    juce::Random random;
    int32_t currentFactoryIndex = -1; // -1: the sound is not a factory preset
    int32_t randomSoundCount = 0;
};
