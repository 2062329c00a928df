#include "presets/PresetManager.h"

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& tree, PatternStore& store)
    : apvts (tree), patternStore (store)
{
}

juce::String PresetManager::getPresetName() const
{
    const auto name = apvts.state.getProperty ("presetName");
    return name.isVoid() ? juce::String ("Init") : name.toString();
}

juce::String PresetManager::getPresetBank() const
{
    return apvts.state.getProperty ("presetBank").toString();
}
