#include "engine/core/voice/VoiceStage.h"

#include <algorithm>

void VoiceStage::prepare (double rate, int factor) noexcept
{
    voice.prepare (rate, factor);
    voiceRestConfirmed = false;
}

void VoiceStage::render (const VoiceModulation* mods, int first, int count, float* oversampled) noexcept
{
    // A voice that one unmodulated call would leave exactly as it is, sounding
    // nothing, stays so through any number of them: the run is skipped.
    bool rests;
    if (mods == nullptr && skipRests && (voiceRestConfirmed || voice.restsInSilence()))
    {
        voiceRestConfirmed = true; // until something touches the voice
        rests = true;
    }
    else
    {
        voiceRestConfirmed = false;
        rests = voice.renderBlock (mods, count, oversampled + first * voice.oversampleFactor);
    }

    if (rests)
    {
        resting[numResting][0] = first;
        resting[numResting++][1] = count;
    }
    else
        silent = false;
}

void VoiceStage::fillRests (float* oversampled, int factor) const noexcept
{
    for (int k = 0; k < numResting; ++k)
        std::fill (oversampled + resting[k][0] * factor, oversampled + (resting[k][0] + resting[k][1]) * factor, 0.0f);
}
