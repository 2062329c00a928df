#include "presets/PresetManager.h"

#include "presets/FactoryPresets.h"
#include "presets/PatternNotation.h"

#include <cmath>

namespace
{
const juce::Identifier presetNameKey ("presetName");
const juce::Identifier presetBankKey ("presetBank");

// Parameters that belong to the user's setup rather than to a sound.
bool isKeptAcrossPresets (const juce::String& id)
{
    return id == "seqMode" || id == "oversampling";
}
} // namespace

void setParameterPlain (juce::RangedAudioParameter& parameter, float plainValue)
{
    if (std::isnan (plainValue))
        plainValue = 0.0f;

    const auto& range = parameter.getNormalisableRange();
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    parameter.endChangeGesture();
}

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& tree, PatternStore& store)
    : apvts (tree), patternStore (store)
{
}

void PresetManager::loadFactoryPreset (int index)
{
    const auto& presets = getFactoryPresets();
    if ((size_t) (unsigned) index >= presets.size())
        return;

    const auto& preset = presets[(size_t) index];

    resetParametersToDefaults();

    for (const auto& [id, value] : preset.params)
        if (auto* parameter = apvts.getParameter (id))
            setParameterPlain (*parameter, value);

    patternStore.replaceAndPublish (patternFromNotation (preset.patternText, preset.modLaneText));

    currentFactoryIndex = index;
    setPresetInfo (preset.name, juce::String (preset.bank) + " - " + preset.category);
}

void PresetManager::resetParametersToDefaults()
{
    for (auto* p : apvts.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr || isKeptAcrossPresets (parameter->getParameterID()))
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto normalisedDefault = juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue());
        setParameterPlain (*parameter, range.snapToLegalValue (range.convertFrom0to1 (normalisedDefault)));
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
    return name.isVoid() ? juce::String ("Init") : name.toString();
}

juce::String PresetManager::getPresetBank() const
{
    return apvts.state.getProperty (presetBankKey).toString();
}
