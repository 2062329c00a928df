/*
 * Forwards the preset manager's parameter and state calls to the free functions of the same names
 * over the processor's parameter tree, and reads a preset file into parameter values and, when
 * present, a pattern.
 */
#include "engine/plugin/PresetState.h"

#include "engine/plugin/Parameters.h"
#include "engine/plugin/PatternTree.h"
#include "engine/plugin/StateXml.h"

void PresetState::setParameterPlain (juce::RangedAudioParameter& parameter, float plainValue)
{
    ::setParameterPlain (parameter, plainValue);
}

float PresetState::defaultPlainValue (const juce::RangedAudioParameter& parameter) const
{
    // The leading :: reaches the free function; unqualified, the call would resolve to this member
    // and recurse.
    return ::defaultPlainValue (parameter);
}

juce::ValueTree PresetState::stateTreeForSaving (const Pattern& pattern)
{
    return ::stateTreeForSaving (apvts, pattern);
}

std::optional<PresetFileContents> PresetState::readPresetFile (const void* data, size_t numBytes) const
{
    const auto document = readStateDocument (data, numBytes, allParameterIds());
    if (! document.has_value())
        return {};

    PresetFileContents contents;
    // Entries for which parameterValue gives no value are left out.
    for (const auto& entry : document->parameters)
        if (const auto value = document->parameterValue (entry.first))
            contents.values.emplace (entry.first, *value);
    if (document->pattern.isValid())
        contents.pattern = patternFromValueTree (document->pattern);
    return contents;
}
