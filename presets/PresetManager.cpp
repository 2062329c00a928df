/*
 * Applies presets to the processor: factory presets from a table, user presets read from and
 * written to files, and random sounds and patterns. Parameter values always go through
 * state.setParameterPlain, and patterns are published through patternStore. The preset name and
 * bank live as properties on apvts.state, so they travel with the saved plugin state. User preset
 * paths come from the profile folder, and looking up that folder also tries the one-time copy from
 * the legacy folder.
 */
#include "presets/PresetManager.h"

#include "engine/core/StateNames.h"
#include "engine/core/sequencer/PatternGenerators.h"
#include "presets/FactoryPresets.h"
#include "presets/PatternNotation.h"
#include "presets/PresetFiles.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace
{
const juce::Identifier presetNameKey (stateNames::presetName);
const juce::Identifier presetBankKey (stateNames::presetBank);

// Bank name given to every saved or loaded user preset.
const juce::String userBank ("USER");

// Parameters that belong to the user's setup rather than to a sound.
bool isKeptAcrossPresets (const juce::String& id)
{
    // Used by resetParametersToDefaults and loadUserPresetFromData to leave these two parameters
    // untouched.
    return id == parameterId (pSeqMode) || id == parameterId (pOversampling);
}

// The legacy copy is tried once per process and profile; a copy that failed is
// tried again on a later request, a few times at most.
void copyLegacyPresetsOnce (const juce::File& legacyFolder, const juce::File& folder)
{
    // settledFor holds the folder whose copy succeeded or was not needed. failingFor and failures
    // count failed attempts for the most recently asked folder.
    static juce::String settledFor;
    static juce::String failingFor;
    static int failures = 0;
    constexpr int maxAttempts = 3;

    const auto key = folder.getFullPathName();
    if (key == settledFor)
        return;
    // Asking for a different folder restarts the failure count, so each new profile path gets its
    // own three attempts.
    if (key != failingFor)
    {
        failingFor = key;
        failures = 0;
    }
    // After three failed calls for the same folder, later calls return here without copying again.
    if (failures >= maxAttempts)
        return;

    if (copyLegacyPresets (legacyFolder, folder))
        settledFor = key;
    else
        ++failures;
}
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& tree, PatternStore& store, PresetStateAccess& access)
    : apvts (tree),
      patternStore (store),
      state (access)
{
}

void PresetManager::loadFactoryPreset (int index)
{
    const auto& presets = getFactoryPresets();
    // The unsigned cast turns a negative index into a huge value, so -1 fails the bounds check
    // just like an index past the end.
    if ((size_t) (unsigned) index >= presets.size())
        return;

    const auto& preset = presets[(size_t) index];

    // Resetting first means any parameter the preset does not list ends up at its default, not at
    // the previous sound's value.
    resetParametersToDefaults();

    for (const auto& [row, value] : preset.params)
        if (auto* parameter = apvts.getParameter (parameterId (row)))
            state.setParameterPlain (*parameter, value);

    patternStore.replaceAndPublish (patternFromNotation (preset.patternText, preset.modLaneText));

    currentFactoryIndex = index;
    // The shown bank joins the preset's bank and category with " - ".
    setPresetInfo (preset.name, juce::String (preset.bank) + " - " + preset.category);
}

void PresetManager::resetParametersToDefaults()
{
    for (auto* p : apvts.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr || isKeptAcrossPresets (parameter->getParameterID()))
            continue;

        state.setParameterPlain (*parameter, state.defaultPlainValue (*parameter));
    }
}

void PresetManager::setPresetInfo (const juce::String& name, const juce::String& bank)
{
    apvts.state.setProperty (presetNameKey, name, nullptr);
    apvts.state.setProperty (presetBankKey, bank, nullptr);
}

juce::String PresetManager::getPresetName() const
{
    const auto name = apvts.state.getProperty (presetNameKey);
    // A property that was never set reads as "Init". An empty string that was set stays empty.
    return name.isVoid() ? juce::String ("Init") : name.toString();
}

juce::String PresetManager::getPresetBank() const
{
    return apvts.state.getProperty (presetBankKey).toString();
}

//==============================================================================
juce::File PresetManager::getUserPresetFolder()
{
    const auto home = findUserProfileFolder();
    if (home == juce::File())
        return {};

    const auto presets = home.getChildFile ("Library/Audio/Presets");
    const auto folder = presets.getChildFile ("ZELPH Zorovaz/Brevakin");
    // The legacy copy runs before the folder is returned, so callers that list or save already see
    // the copied presets. It only acts while the new folder does not yet exist.
    copyLegacyPresetsOnce (presets.getChildFile ("Merrowin/Brevakin"), folder);
    return folder;
}

juce::String PresetManager::getLegalPresetName (const juce::String& name)
{
    return makeLegalPresetName (name);
}

juce::File PresetManager::getUserPresetFile (const juce::String& name)
{
    const auto legal = makeLegalPresetName (name);
    if (legal.isEmpty())
        return {};

    const auto folder = getUserPresetFolder();
    if (folder == juce::File())
        return {};

    const auto fileName = legal + presetFileExtension;
    const auto file = folder.getChildFile (fileName);
    // Keeps the result only when it resolves directly inside the folder under exactly the expected
    // name. Otherwise the empty File is returned.
    if (file.getParentDirectory() != folder || file.getFileName() != fileName)
        return {};
    return file;
}

juce::Array<juce::File> PresetManager::listUserPresets() const
{
    juce::Array<juce::File> presets;
    const auto folder = getUserPresetFolder();
    if (folder == juce::File() || ! folder.isDirectory())
        return presets;

    // Links are followed here, so a link to a regular preset file is listed. Folders and special
    // files with the extension are dropped.
    for (const auto& file : findEntriesWithExtension (folder, presetFileExtension))
        if (isRegularFile (file, true))
            presets.add (file);

    // File names are case-sensitive here; the list is ordered as people read it.
    std::sort (presets.begin(), presets.end(),
               [] (const juce::File& a, const juce::File& b)
               {
        // A case-insensitive comparison decides first. On a tie such as "Bass" and "bass", the
        // plain comparison gives the two a fixed order.
        const int order = a.getFullPathName().compareIgnoreCase (b.getFullPathName());
        return order != 0 ? order < 0 : a.getFullPathName() < b.getFullPathName();
    });
    return presets;
}

PresetManager::SaveResult PresetManager::saveUserPreset (const juce::String& name, bool replaceExisting)
{
    const auto legal = makeLegalPresetName (name);
    if (legal.isEmpty())
        return SaveResult::invalidName;

    const auto file = getUserPresetFile (legal);
    if (file == juce::File())
        return SaveResult::failed;
    // This early check gives a quick answer. A file that appears after it is still caught by the
    // non-replacing rename, which reports targetExists.
    if (pathExists (file))
    {
        if (file.isDirectory())
            return SaveResult::failed; // a folder is never replaced
        if (! replaceExisting)
            return SaveResult::nameExists;
    }

    // The file carries the name and bank it will have once saved; the live ones
    // change only when the file is there.
    auto tree = state.stateTreeForSaving (patternStore.copyEditPattern());
    tree.setProperty (presetNameKey, legal, nullptr);
    tree.setProperty (presetBankKey, userBank, nullptr);

    const auto xml = tree.createXml();
    if (xml == nullptr)
        return SaveResult::failed;

    // The folder and its parents must exist before the temporary file can be created beside the
    // target.
    if (! file.getParentDirectory().createDirectory().wasOk())
        return SaveResult::failed;

    const auto text = xml->toString(); // declaration, CR LF, lines wrapped at 60
    // The byte count comes from getNumBytesAsUTF8, so the terminating zero is not written.
    const auto written = writeFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), replaceExisting);
    if (written == FileWriteResult::targetExists)
        return SaveResult::nameExists;
    if (written != FileWriteResult::written)
        return SaveResult::failed;

    // Reached only after the file is in place, so a failed save leaves the shown name, bank and
    // factory index as they were.
    currentFactoryIndex = -1;
    setPresetInfo (legal, userBank);
    return SaveResult::saved;
}

bool PresetManager::loadUserPreset (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! readPresetFile (file, bytes))
        return false;
    // The preset is shown under the file name without its extension.
    return loadUserPresetFromData (bytes.getData(), bytes.getSize(), file.getFileNameWithoutExtension());
}

bool PresetManager::loadUserPresetFromData (const void* data, size_t numBytes, const juce::String& name)
{
    // Parsing fails as a whole. On nullopt nothing below runs and no parameter changes.
    const auto contents = state.readPresetFile (data, numBytes);
    if (! contents.has_value())
        return false;

    // Everything is worked out before the first change, so a preset is applied whole.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> values;
    for (auto* p : apvts.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr || isKeptAcrossPresets (parameter->getParameterID()))
            continue;

        const auto stored = contents->values.find (parameter->getParameterID());
        // A parameter the file does not hold takes its default. A stored value is narrowed to
        // float.
        values.emplace_back (parameter, stored != contents->values.end() ? (float) stored->second
                                                                         : state.defaultPlainValue (*parameter));
    }

    for (const auto& [parameter, plain] : values)
        state.setParameterPlain (*parameter, plain);

    // Without a pattern in the file, the current pattern stays.
    if (contents->pattern.has_value())
        patternStore.replaceAndPublish (*contents->pattern);

    currentFactoryIndex = -1;
    setPresetInfo (name, userBank);
    return true;
}

//==============================================================================
void PresetManager::randomiseSound()
{
    // Every row draws first and then sets its parameter, so the sequence of draws
    // never depends on which parameters exist.
    const auto set = [this] (ParamIndex index, float plain)
    {
        if (auto* parameter = apvts.getParameter (parameterId (index)))
            state.setParameterPlain (*parameter, plain);
    };
    const auto draw = [this] { return random.nextFloat(); };

    {
        const float r1 = draw(), r2 = draw();
        // With r1 below 0.7 the shape lies in [0, 0.3); otherwise it lies in [0.3, 1.0).
        set (pOscAShape, r1 < 0.7f ? 0.3f * r2 : 0.3f + 0.7f * r2);
    }
    set (pOscACoarse, 0.0f);
    set (pOscAFine, 0.0f);
    {
        const float r1 = draw();
        // Three times in four the shape is 0; otherwise it lies in [0, 0.5).
        set (pOscBShape, r1 < 0.75f ? 0.0f : 0.5f * draw());
    }
    {
        static constexpr Ratio::Index ratios[] = { Ratio::x1,   Ratio::x1,   Ratio::x2,   Ratio::x2, Ratio::x3,
                                                   Ratio::x3_5, Ratio::x0_5, Ratio::x1_5, Ratio::x4 };
        // Repeated entries weight the draw: x1, x2 and x3 each come up with probability 2/9, and
        // the others 1/9.
        set (pOscBRatio, ratios[random.nextInt ((int) std::size (ratios))]);
    }
    set (pOscBFree, draw() < 0.15f ? 1.0f : 0.0f);
    // Spans 1.2 at a draw of 0 to 1.2 × 3.333… ≈ 4.0 at a draw of 1, spread exponentially.
    set (pOscBFreeRatio, 1.2f * std::pow (3.3333333f, draw()));
    set (pOscBFine, 0.0f);
    {
        const float r1 = draw();
        set (pOscMix, r1 < 0.7f ? 0.0f : 0.3f * draw());
    }
    // Exponential spread from 0.3 to about 4.0.
    set (pFmIndex, 0.3f * std::pow (13.333333f, draw()));
    {
        const float r = draw();
        // Squaring the draw biases feedback toward low values, up to 0.55.
        set (pFmFeedback, 0.55f * r * r);
    }
    set (pFmMode, draw() < 0.15f ? FmMode::mutual : FmMode::bToA);
    set (pModAttack, 0.5f);
    // Ranges exponentially from 30 to 600.
    set (pModDecay, 30.0f * std::pow (20.0f, draw()));
    // Ranges from -0.8 to 0.2.
    set (pModCurve, draw() - 0.8f);
    set (pModToIndex, 6.0f * draw());
    {
        const float r1 = draw();
        set (pModToCutoff, r1 < 0.5f ? 30.0f * draw() : 0.0f);
    }
    {
        const float r1 = draw();
        set (pModToPitch, r1 < 0.1f ? 12.0f + 24.0f * draw() : 0.0f);
    }
    // Kept in a variable because the cutoff range below depends on it. Below 0.75 gives low-pass,
    // below 0.9 band-pass, and the rest high-pass.
    const float filterDraw = draw();
    set (pFilterType,
         filterDraw < 0.75f ? FilterType::lowPass : (filterDraw < 0.9f ? FilterType::bandPass : FilterType::highPass));
    set (pFilterSlope, draw() < 0.4f ? FilterSlope::db24 : FilterSlope::db12);
    {
        const float r = draw();
        // Low-pass and band-pass get 400 to 8000; high-pass gets 80 to 600.
        set (pCutoff, filterDraw < 0.9f ? 400.0f * std::pow (20.0f, r) : 80.0f * std::pow (7.5f, r));
    }
    set (pResonance, 0.7f * draw());
    set (pFilterEnv, 36.0f * draw());
    set (pFilterDrive, 0.5f * draw());
    set (pKeyTrack, 0.5f * draw());
    {
        const float r1 = draw(), r2 = draw();
        // Eight times in ten the attack is linear in [0.2, 2.0); otherwise it is exponential from
        // 2 to 30.
        set (pAmpAttack, r1 < 0.8f ? 0.2f + 1.8f * r2 : 2.0f * std::pow (15.0f, r2));
    }
    // Ranges from 60 to about 800.
    set (pAmpDecay, 60.0f * std::pow (13.333333f, draw()));
    {
        const float r1 = draw();
        set (pAmpSustain, r1 < 0.4f ? 0.0f : 0.6f * draw());
    }
    // Ranges from 20 to 400.
    set (pAmpRelease, 20.0f * std::pow (20.0f, draw()));

    for (int lfo = 1; lfo <= 2; ++lfo)
    {
        static constexpr LfoDest::Index destinations[] = { LfoDest::fmIndex, LfoDest::fmIndex,  LfoDest::cutoff,
                                                           LfoDest::cutoff,  LfoDest::feedback, LfoDest::pan };
        static constexpr LfoSyncRate::Index syncRates[] = {
            LfoSyncRate::sixteenth, LfoSyncRate::eighth, LfoSyncRate::threeSixteenths, LfoSyncRate::quarter,
            LfoSyncRate::half,      LfoSyncRate::oneBar, LfoSyncRate::twoBars,         LfoSyncRate::fourBars
        };

        const float r1 = draw();
        // LFO 1 gets a destination half the time and LFO 2 three times in ten. Modulation index
        // and cutoff are each twice as likely as feedback or pan.
        set (lfoParamIndex (lfo - 1, lfoDest), r1 < (lfo == 1 ? 0.5f : 0.3f)
                                                   ? destinations[random.nextInt ((int) std::size (destinations))]
                                                   : LfoDest::off);
        // The shape is a uniform index over the entries of lfoShapeEntries.
        set (lfoParamIndex (lfo - 1, lfoShape), (float) random.nextInt ((int) std::size (lfoShapeEntries)));
        set (lfoParamIndex (lfo - 1, lfoSync), 1.0f);
        set (lfoParamIndex (lfo - 1, lfoSyncRate), syncRates[random.nextInt ((int) std::size (syncRates))]);
        set (lfoParamIndex (lfo - 1, lfoDepth), 0.1f + 0.25f * draw());
        set (lfoParamIndex (lfo - 1, lfoRetrig), 0.0f);
    }

    {
        const float r1 = draw();
        set (pFxDrive, r1 < 0.5f ? 0.3f * draw() : 0.0f);
    }
    {
        static constexpr DelayTime::Index delayTimes[] = { DelayTime::sixteenth, DelayTime::eighth,
                                                           DelayTime::threeSixteenths, DelayTime::quarterTriplet };
        set (pDelayTime, delayTimes[random.nextInt ((int) std::size (delayTimes))]);
    }
    set (pDelayFeedback, 0.2f + 0.3f * draw());
    set (pDelayTone, 0.6f * draw() - 0.3f);
    {
        const float r1 = draw();
        set (pDelayMix, r1 < 0.5f ? 0.05f + 0.2f * draw() : 0.0f);
    }
    set (pReverbSize, 0.3f + 0.5f * draw());
    set (pReverbMix, 0.2f * draw());
    set (pOutGain, -10.0f);

    currentFactoryIndex = -1;
    ++randomSoundCount;
    setPresetInfo ("Random #" + juce::String (randomSoundCount), "RANDOM");
}

void PresetManager::randomisePattern()
{
    // The raw parameter values are truncated to int.
    const int length = (int) apvts.getRawParameterValue (parameterId (pSeqLength))->load();
    const int scale = (int) apvts.getRawParameterValue (parameterId (pScale))->load();

    patternStore.editAndPublish (
        [&] (Pattern& pattern)
        {
        const int rotation = random.nextInt (4);
        const float f = random.nextFloat();
        // Hits run from 35% to 70% of the length. For example, length 16 with f = 0.5 gives (0.175
        // + 0.35) × 16 = 8.4, which rounds to 8. The count is then clamped to [2, length], so a
        // length of 1 ends at 1.
        int hits = (int) std::round ((0.35f * f + 0.35f) * (float) length);
        if (hits < 2)
            hits = 2;
        if (hits > length)
            hits = length;
        fillEuclidGates (pattern.steps.data(), length, hits, rotation);

        // The note randomiser gets its own seed drawn from `random`.
        randomiseNotes (pattern.steps.data(), length, scale, (uint32_t) random.nextInt());

        for (int i = 0; i < length; ++i)
        {
            // All four draws come before the bounds check. A step at or past maxSteps is left
            // unchanged but still uses up its draws.
            const bool accent = random.nextFloat() < 0.2f;
            const bool slide = random.nextFloat() < 0.1f;
            const int ratchets = random.nextFloat() < 0.06f ? 2 : 1;
            const float probability = random.nextFloat() < 0.12f ? 0.6f : 1.0f;
            if (i >= maxSteps)
                continue;
            auto& step = pattern.steps[(size_t) i];
            step.acc = accent;
            step.slide = slide;
            step.rat = ratchets;
            step.prob = probability;
        }
    });
}
