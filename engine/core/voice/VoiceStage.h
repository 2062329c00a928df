#pragma once

#include "engine/core/Stage.h"
#include "engine/core/voice/Voice.h"

#include <cstdint>

// The first stage of the chain: the voice rendering at the oversampled rate into
// the decimator's input, run by run between events. It owns the voice and its rest
// flag: a voice found at rest stays so until a note, a release, the block's
// parameters or an oversampler switch touches it, so its runs are skipped without
// asking it again. Every change to the voice goes through the calls below, which
// is what keeps the flag true to the voice.
//
// The stage protocol of Stage.h, with the voice's output mono and oversampled:
// beginRun() starts a sub-block, render() adds a run to it, isSilent() tells
// whether the whole sub-block came out as exact zeros, and fillRests() writes the
// zeros of the runs it skipped when a later stage needs the samples after all.
class VoiceStage
{
public:
    static constexpr int maxRun = 64; // base-rate samples in one sub-block

    // prepareToPlay: the voice at rest at the host rate and oversampling factor.
    void prepare (double rate, int factor) noexcept;

    // Once per block: the voice's parameters from the block's snapshot.
    void setBlockSettings (const BlockSettings& block) noexcept
    {
        voiceRestConfirmed = false;
        voice.setParameters (block.params);
    }

    // On by default: a voice at rest is not rendered (its runs are zeros). Tests
    // turn it off to compare against the full run.
    void setRestSkipping (bool on) noexcept { skipRests = on; }

    // A note-on (fresh or tied); true when the LFOs with retrigger on must restart.
    bool startNote (int note, float velocity, bool accent, bool slide, float lkIdx, float lkCut) noexcept
    {
        voiceRestConfirmed = false;
        return voice.startNote (note, velocity, accent, slide, lkIdx, lkCut);
    }
    // A note-off: the gate closes, a sounding note goes to its release.
    void releaseNote() noexcept
    {
        voiceRestConfirmed = false;
        voice.releaseNote();
    }
    // The oversampler switch: the voice renders at the new factor from now on.
    void setOversampleFactor (int factor) noexcept
    {
        voiceRestConfirmed = false;
        voice.setOversampleFactor (factor);
    }

    // A new sub-block: no runs yet.
    void beginRun() noexcept
    {
        numResting = 0;
        silent = true;
    }
    // The voice over count base-rate samples from sample first of the sub-block,
    // into oversampled + first x factor (count x factor samples), sample k with
    // mods[k] (null: the unmodulated record all through). A run the voice rested
    // or was silent through is left unwritten and noted as zeros.
    void render (const VoiceModulation* mods, int first, int count, float* oversampled) noexcept;
    // True when every run of the sub-block so far is zeros (left unwritten).
    bool isSilent() const noexcept { return silent; }
    // Writes the zeros of the runs left unwritten, at factor samples per sample.
    void fillRests (float* oversampled, int factor) const noexcept;

    const Voice& state() const noexcept { return voice; }

private:
    Voice voice;
    bool voiceRestConfirmed = false; // found at rest, and nothing has touched it since
    bool skipRests = true;

    // The runs of the sub-block left unwritten (first sample, length), and whether
    // every run so far was.
    int32_t resting[maxRun][2] {};
    int32_t numResting = 0;
    bool silent = true;
};
