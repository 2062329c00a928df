#pragma once

#include <cstdint>

// The summed LFO and lane modulation of one base-rate sample. A default record
// leaves the sound unmodulated.
struct VoiceModulation
{
    float pitch = 0.0f;    // semitones added to A's pitch
    float fmIndex = 0.0f;  // added to the FM index (radians)
    float ratio = 0.0f;    // octaves added to the log2 of the ratio
    int32_t ratioStep = 0; // steps added to the ratio choice (fixed ratios only)
    float feedback = 0.0f;
    float cutoff = 0.0f; // semitones added to the cutoff pitch
    float resonance = 0.0f;
    float shapeA = 0.0f;
    float shapeB = 0.0f;
    float oscMix = 0.0f;
    float drive = 0.0f; // filter drive
    float amp = 1.0f;   // gain multiplier; below 0 counts as 0
};
