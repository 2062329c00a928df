// brevakin_presets: lists the factory presets and writes the plug-in state of any
// of them, as a new instance holds it after loading that preset. The state files
// feed the offline host (brevhost --state-in), e.g. to render every preset.

#include "engine/plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"

#include <iostream>

namespace
{
int usage()
{
    std::cerr << "usage: brevakin_presets list\n"
                 "       brevakin_presets state <index> <file>\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI init;
    const auto& presets = getFactoryPresets();

    if (argc == 2 && juce::String (argv[1]) == "list")
    {
        for (size_t i = 0; i < presets.size(); ++i)
        {
            const auto& p = presets[i];
            std::cout << i << '\t' << p.name << '\t' << p.bank << '\t' << p.category << '\t' << p.bpm << '\n';
        }
        return 0;
    }

    if (argc == 4 && juce::String (argv[1]) == "state")
    {
        const int index = juce::String (argv[2]).getIntValue();
        if (index < 0 || index >= (int) presets.size() || ! juce::String (argv[2]).containsOnly ("0123456789"))
            return usage();

        BrevakinAudioProcessor processor;
        processor.presetManager.loadFactoryPreset (index);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        if (! juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]).replaceWithData (state.getData(),
                                                                                               state.getSize()))
        {
            std::cerr << "brevakin_presets: cannot write " << argv[3] << '\n';
            return 1;
        }
        return 0;
    }
    return usage();
}
