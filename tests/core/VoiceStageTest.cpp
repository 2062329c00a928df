#include <gtest/gtest.h>

#include "engine/core/voice/VoiceStage.h"

#include "ParameterSnapshot.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr float noLock = std::numeric_limits<float>::quiet_NaN();

// What happens before a sub-block.
enum class Touch
{
    none,
    noteOn,
    noteOff,
    brighter,
    factor4,
    factor2
};

// A voice stage over sub-blocks of 64 samples in runs split at 23, one Touch
// before each sub-block; the oversampled output with the skipped runs filled
// in, and how many sub-blocks it skipped (left unwritten, all silent).
struct Render
{
    std::vector<float> out;
    int skippedSubBlocks = 0;
};

Render render (bool skipRests, const std::vector<Touch>& touches)
{
    ParameterSnapshot params;
    params[pAmpAttack] = 1.0f;
    params[pAmpRelease] = 5.0f;
    VoiceStage stage;
    stage.setRestSkipping (skipRests);
    stage.prepare (44100.0, 2);
    stage.setBlockSettings (params.block());

    Render r;
    int factor = 2;
    std::vector<float> oversampled (64 * 4);
    for (Touch t : touches)
    {
        switch (t)
        {
            case Touch::none: break;
            case Touch::noteOn: stage.startNote (57, 0.9f, false, false, noLock, noLock); break;
            case Touch::noteOff: stage.releaseNote(); break;
            case Touch::brighter:
                params[pCutoff] = 5000.0f;
                stage.setBlockSettings (params.block());
                break;
            case Touch::factor4: stage.setOversampleFactor (factor = 4); break;
            case Touch::factor2: stage.setOversampleFactor (factor = 2); break;
        }
        // Left-overs of the last sub-block, which a skipped run must not pass on.
        std::fill (oversampled.begin(), oversampled.end(), 0.25f);
        stage.beginRun();
        stage.render (nullptr, 0, 23, oversampled.data());
        stage.render (nullptr, 23, 41, oversampled.data());
        if (stage.isSilent() && oversampled[0] == 0.25f && oversampled[(size_t) (64 * factor - 1)] == 0.25f)
            ++r.skippedSubBlocks;
        stage.fillRests (oversampled.data(), factor);
        r.out.insert (r.out.end(), oversampled.begin(), oversampled.begin() + 64 * factor);
    }
    return r;
}
} // namespace

// A voice at rest is not rendered, and every touch wakes it: the skipped runs,
// filled with zeros, give the bits of the voice rendered all through, whether the
// voice was touched by a note, a release, the block's parameters (whose smoothing
// must run while it rests) or an oversampler switch.
TEST (VoiceStage, SkippedRestsGiveTheBitsOfTheFullRender)
{
    using T = Touch;
    const std::vector<T> rest (200, T::none); // long enough for a released note to come to rest
    const auto join = [] (std::initializer_list<std::vector<T>> parts)
    {
        std::vector<T> v;
        for (const auto& p : parts)
            v.insert (v.end(), p.begin(), p.end());
        return v;
    };
    struct Case
    {
        const char* name;
        std::vector<T> touches;
    };
    const Case cases[] = {
        { "note, release, rest, note", join ({ { T::noteOn, T::none, T::noteOff }, rest, { T::noteOn, T::none } }) },
        { "parameters while resting", join ({ rest, { T::brighter }, { T::none, T::none }, { T::noteOn, T::none } }) },
        { "switch while resting", join ({ rest,
                                          { T::factor4, T::none, T::noteOn, T::none, T::noteOff },
                                          rest,
                                          { T::factor2, T::noteOn, T::none } }) },
        { "release at rest", join ({ rest, { T::noteOff, T::none, T::noteOn, T::none } }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto skipped = render (true, c.touches);
        const auto full = render (false, c.touches);
        ASSERT_EQ (skipped.out.size(), full.out.size());
        EXPECT_EQ (std::memcmp (skipped.out.data(), full.out.data(), full.out.size() * sizeof (float)), 0);
        EXPECT_GE (skipped.skippedSubBlocks, 5) << "the rests were skipped";
        EXPECT_EQ (full.skippedSubBlocks, 0);
        bool soundsAtTheEnd = false;
        for (size_t i = full.out.size() - 128; i < full.out.size(); ++i)
            soundsAtTheEnd = soundsAtTheEnd || full.out[i] != 0.0f;
        EXPECT_TRUE (soundsAtTheEnd) << "the last note sounds";
    }
}
