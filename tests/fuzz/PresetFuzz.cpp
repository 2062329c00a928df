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

    fuzz::checkIfTaken (p, loaded, false);
    return 0;
}
