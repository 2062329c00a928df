#pragma once

#include "engine/core/Stage.h"

#include <cstdint>
#include <limits>

// The voice at the host rate into stereo: the fade around an oversampler switch
// (5 ms out, the switch, 2 ms of silence, 5 ms back in, on a smoothstep curve) and
// the equal-power pan, smoothed over 1 ms, that keeps unity gain in the centre.
// The stage protocol of Stage.h, with a mono input and a pan value per sample.
struct SwitchAndPan
{
    float switchFade = 1.0f;    // fade gain around an oversampler switch
    bool switchPending = false; // a switch waits for the fade-out
    int32_t switchHold = 0;     // samples of silence still to hold after a switch
    float smoothedPan = 0.0f;   // -1..1
    // The gains of the last pan angle (NaN: none yet).
    float panAngle = std::numeric_limits<float>::quiet_NaN(), panCos = 0.0f, panSin = 0.0f;
    float fadeStep = (float) (1.0 / (0.005 * 44100.0)); // a full swing in 5 ms
    float panCoef = 0.1f;                               // 1 ms once prepared
    int32_t holdSamples = (int32_t) (0.002 * 44100.0);  // 2 ms

    // The switch's fade at rest (fully in, nothing pending); the pan stays.
    void prepare (double rate) noexcept;

    // Once per block, when the quality asked for is not the one in use: the fade-out
    // starts. (A switch once asked for is not taken back.)
    void requestSwitch() noexcept { switchPending = true; }

    // True when the fade-out is done: the switch can be made now.
    bool readyToSwitch() const noexcept { return switchPending && switchFade <= 0.0001f; }
    // The switch was made: the hold of silence, then the fade-in.
    void switched() noexcept;

    // n samples of down, faded and panned by pan (one value per sample, clamped to
    // -1..1 before smoothing), into left and right.
    void process (const float* down, const float* pan, float* left, float* right, int n) noexcept;

    // The stage holds no samples: zeros in give zeros out (-0 where a gain is below 0).
    bool isSilent() const noexcept { return true; }

    // process() for a down of exact zeros; the fade and the pan move as there.
    void processSilence (const float* down, const float* pan, float* left, float* right, int n) noexcept;

private:
    void run (const float* down, const float* pan, float* left, float* right, int n, bool silentDown) noexcept;
};
