#include "engine/core/effects/SwitchAndPan.h"

#include "engine/core/support/Dsp.h"
#include "engine/core/support/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void SwitchAndPan::prepare (double rate) noexcept
{
    switchFade = 1.0f;
    switchPending = false;
    switchHold = 0;
    fadeStep = (float) (1.0 / (0.005 * rate));
    panCoef = onePoleCoefficient (1.0f, rate);
    holdSamples = (int32_t) (0.002 * rate);
}

void SwitchAndPan::switched() noexcept
{
    switchPending = false;
    switchFade = 0.0f;
    switchHold = holdSamples;
}

void SwitchAndPan::process (const float* down, const float* pan, float* left, float* right, int n) noexcept
{
    run (down, pan, left, right, n, false);
}

void SwitchAndPan::processSilence (const float* down, const float* pan, float* left, float* right, int n) noexcept
{
    run (down, pan, left, right, n, true);
}

namespace
{
constexpr float quarterPi = 3.14159265358979323846f * 0.25f;

// The pan's gains for its angle, worked out again only when the angle moved.
BREVAKIN_INLINE inline void panGains (float pan, float& angleNow, float& cosNow, float& sinNow) noexcept
{
    const float angle = (pan + 1.0f) * quarterPi;
    if (! (angle == angleNow)) // a settled pan keeps its gains
    {
        angleNow = angle;
        cosNow = std::cos (angle);
        sinNow = std::sin (angle);
    }
}

BREVAKIN_INLINE inline float smoothstep (float fade) noexcept
{
    return fade * fade * (3.0f - 2.0f * fade);
}

// One sample: the faded voice x through the pan's gains (1.4142135: unity in the centre).
BREVAKIN_INLINE inline void panned (float g, float down, float cosNow, float sinNow, float& left, float& right) noexcept
{
    const float x = g * down * 1.4142135f;
    left = x * cosNow;
    right = x * sinNow;
}
} // namespace

BREVAKIN_HOT void SwitchAndPan::run (const float* down, const float* pan, float* left, float* right, int n,
                                     bool silentDown) noexcept
{
    const float step = fadeStep, coef = panCoef;
    // Kept in locals: the output pointers could otherwise alias them.
    float fade = switchFade, panNow = smoothedPan;
    float angleNow = panAngle, cosNow = panCos, sinNow = panSin;
    int32_t hold = switchHold;
    const bool pending = switchPending;

    // Fully faded in, the pan at rest and staying there: constant gains.
    bool still = ! pending && hold <= 0 && fade == 1.0f;
    for (int i = 0; i < n && still; ++i)
        still = pan[i] == 0.0f;
    if (still)
    {
        const float next = followStep (panNow, 0.0f, coef);
        still = std::memcmp (&next, &panNow, sizeof next) == 0;
    }
    if (still)
    {
        panGains (panNow, angleNow, cosNow, sinNow);
        const float g = smoothstep (fade);
        if (silentDown)
        {
            // +0 times the gains: the same zero in every sample (-0 where a gain is below 0).
            std::fill (left, left + n, 0.0f * cosNow);
            std::fill (right, right + n, 0.0f * sinNow);
        }
        else
            for (int i = 0; i < n; ++i)
                panned (g, down[i], cosNow, sinNow, left[i], right[i]);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float target = (pending || hold > 0) ? 0.0f : 1.0f;
            if (hold > 0)
                --hold;
            fade = target > fade ? std::min (target, fade + step) : std::max (target, fade - step);

            panNow = followStep (panNow, std::clamp (pan[i], -1.0f, 1.0f), coef);
            panGains (panNow, angleNow, cosNow, sinNow);
            panned (smoothstep (fade), down[i], cosNow, sinNow, left[i], right[i]);
        }
    }

    switchFade = fade;
    smoothedPan = panNow;
    panAngle = angleNow;
    panCos = cosNow;
    panSin = sinNow;
    switchHold = hold;
}
