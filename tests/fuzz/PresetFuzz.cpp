// The bytes of a user preset file, read as loadUserPreset reads a file.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::initialiseFramework();

    BrevakinAudioProcessor p;
    const bool loaded = p.presetManager.loadUserPresetFromData (data, size, "Fuzz");
    if (loaded)
    {
        FUZZ_CHECK (p.presetManager.getPresetName() == "Fuzz");
        FUZZ_CHECK (p.presetManager.getPresetBank() == "USER");
    }

    // A refused file changes nothing: the costly checks run for the files taken
    // (and once for a new instance).
    static bool checkedOnce = false;
    if (loaded || ! checkedOnce)
    {
        checkedOnce = true;
        fuzz::checkLiveState (p);
        fuzz::checkReadPattern (p.patternStore.copyEditPattern());
        fuzz::checkStateRoundTrip (p);
    }
    return 0;
}
