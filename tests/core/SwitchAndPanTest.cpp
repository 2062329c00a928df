#include <gtest/gtest.h>

#include "engine/core/effects/SwitchAndPan.h"

#include "TestRandom.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Runs the stage over a mono input in runs of 64 with one pan value throughout.
std::vector<float> runLeft (SwitchAndPan& stage, const std::vector<float>& down, float pan,
                            std::vector<float>* right = nullptr)
{
    std::vector<float> l (down.size()), r (down.size()), pans (64, pan);
    for (size_t s = 0; s < down.size(); s += 64)
    {
        const int n = (int) std::min<size_t> (64, down.size() - s);
        stage.process (down.data() + s, pans.data(), l.data() + s, r.data() + s, n);
    }
    if (right != nullptr)
        *right = r;
    return l;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

// A quality change: 5 ms of fade-out, the switch when it reached silence, 2 ms held
// at exact silence, 5 ms of fade-in; the centred voice at unity before and after.
TEST (SwitchAndPan, SwitchFadesOutHoldsAndFadesIn)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        SwitchAndPan stage;
        stage.prepare (rate);
        const int fade = (int) std::ceil (0.005 * rate), hold = (int) (0.002 * rate);
        const std::vector<float> ones (64, 1.0f);

        EXPECT_NEAR (runLeft (stage, ones, 0.0f)[0], 1.0f, 1.0e-6f) << "centred: unity gain";

        stage.requestSwitch();
        int samples = 0;
        float last = 1.0f;
        while (! stage.readyToSwitch())
        {
            ASSERT_LT (samples, fade + 64) << "the fade-out ends";
            const auto l = runLeft (stage, ones, 0.0f);
            for (float x : l)
            {
                ASSERT_LE (x, last) << "falls all through";
                last = x;
            }
            samples += 64;
        }
        EXPECT_GE (samples, fade - 64);
        EXPECT_EQ (last, 0.0f);

        stage.switched();
        const auto after = runLeft (stage, std::vector<float> ((size_t) (hold + fade + 64), 1.0f), 0.0f);
        for (int i = 0; i < hold; ++i)
            ASSERT_EQ (after[(size_t) i], 0.0f) << "held silent at " << i;
        for (int i = hold + 1; i < hold + fade; ++i)
            ASSERT_GT (after[(size_t) i], after[(size_t) i - 1]) << "rises at " << i;
        EXPECT_NEAR (after[(size_t) (hold + fade)], 1.0f, 1.0e-6f);
        EXPECT_FALSE (stage.readyToSwitch());
    }
}

// The equal-power law once the pan has settled; a pan beyond the ends is held at them.
TEST (SwitchAndPan, EqualPowerPanClampedAtTheEnds)
{
    struct Case
    {
        float pan;
        float left;
        float right;
    };
    const float edge = 1.4142135f * std::cos (3.14159265f * 0.5f); // cos(pi/2) in float, next to 0
    const Case cases[] = {
        { 0.0f, 1.0f, 1.0f },
        { -1.0f, 1.4142135f, 0.0f },
        { 1.0f, edge, 1.4142135f },
        { -7.0f, 1.4142135f, 0.0f },
        { 3.0f, edge, 1.4142135f },
        { 0.5f, 1.4142135f * std::cos (3.14159265f * 0.375f), 1.4142135f * std::sin (3.14159265f * 0.375f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pan);
        SwitchAndPan stage;
        stage.prepare (48000.0);
        std::vector<float> right;
        const auto left = runLeft (stage, std::vector<float> (48000, 1.0f), c.pan, &right);
        EXPECT_NEAR (left.back(), c.left, 2.0e-6f);
        EXPECT_NEAR (right.back(), c.right, 2.0e-6f);
        EXPECT_NEAR (left.back() * left.back() + right.back() * right.back(), 2.0f, 1.0e-5f) << "equal power";
    }
}

// The silent schedule is process() over zeros: the same samples (signed zeros
// included) and the same fade, hold and pan afterwards, through moving pans and
// a switch.
TEST (SwitchAndPan, SilentScheduleMatchesProcessOnZeros)
{
    SwitchAndPan a, b;
    a.prepare (44100.0);
    b.prepare (44100.0);
    TestRandom random (5);
    const std::vector<float> zeros (64, 0.0f);
    for (int block = 0; block < 400; ++block)
    {
        std::vector<float> pans (64, 0.0f), la (64), ra (64), lb (64), rb (64);
        if (block % 50 == 10)
        {
            a.requestSwitch();
            b.requestSwitch();
        }
        if (block % 3 != 0)
            for (auto& p : pans)
                p = random.nextFloat() * 4.0f - 2.0f;
        const int n = 1 + random.nextInt (64);
        a.process (zeros.data(), pans.data(), la.data(), ra.data(), n);
        b.processSilence (zeros.data(), pans.data(), lb.data(), rb.data(), n);
        ASSERT_TRUE (sameBits (la, lb) && sameBits (ra, rb)) << block;
        ASSERT_EQ (a.switchFade, b.switchFade);
        ASSERT_EQ (a.switchHold, b.switchHold);
        ASSERT_EQ (std::memcmp (&a.smoothedPan, &b.smoothedPan, sizeof (float)), 0);
        if (a.readyToSwitch())
        {
            a.switched();
            b.switched();
        }
    }
}
