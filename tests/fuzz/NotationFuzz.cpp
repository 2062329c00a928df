// The pattern notation: the input up to its first zero byte is the pattern text,
// the rest the modulation-lane text.

#include "FuzzSupport.h"

#include "presets/PatternNotation.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    const auto split = bytes.find ('\0');
    const auto patternText = bytes.substr (0, split);
    const auto laneText = split == std::string::npos ? std::string() : bytes.substr (split + 1);

    const auto p = patternFromNotation (patternText.c_str(), split == std::string::npos ? nullptr : laneText.c_str());

    for (int i = 0; i < maxSteps; ++i)
    {
        const auto& s = p.steps[(size_t) i];
        // Pitches fold into a note of the octave; modifiers are limited; the "@g" and
        // "@v" defaults are taken without limit but are always numbers.
        FUZZ_CHECK (s.note >= 0 && s.note <= 11);
        FUZZ_CHECK (s.oct >= -2 && s.oct <= 2);
        FUZZ_CHECK (s.rat >= 1 && s.rat <= 4);
        FUZZ_CHECK (std::isfinite (s.vel) && std::isfinite (s.gate));
        FUZZ_CHECK (fuzz::within (s.prob, 0.0f, 1.0f));
        FUZZ_CHECK (std::isnan (s.lkIdx) || fuzz::within (s.lkIdx, 0.0f, 10.0f));
        FUZZ_CHECK (std::isnan (s.lkCut) || fuzz::within (s.lkCut, 20.0f, 20000.0f));
        FUZZ_CHECK (fuzz::within (p.mod[(size_t) i], -1.0f, 1.0f));
    }
    return 0;
}
