#include "engine/core/sequencer/Sequencer.h"

#include "engine/core/support/Hash.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// A position this close after a sample still lands on it (a float-rounding allowance).
constexpr double offsetEpsilon = 0.000001;

// Positions beyond this many quarter notes are not a usable transport (step numbers would overflow).
constexpr double maxPosition = 1.0e12;

// Following the host's position. Hosts do not report the exact position of a block's first sample:
// many round it to ticks of 1/960 or 1/1920 quarter note (a 1/1920 tick is 12.5 samples at 120 BPM
// and 48 kHz, 300 samples at 20 BPM and 192 kHz; a 1/960 tick is 2.8 samples at 999 BPM and 44.1 kHz),
// some to whole samples, some predict it from a tempo that ramped during the block, and hosts
// slaved to another clock add a little jitter. A position this close to where the run is expected
// to be is the same run, not a jump: 1/96 quarter note, ten 1/960 ticks, is 31 ms at 20 BPM,
// 5.2 ms at 120 and 0.63 ms at 999 BPM, an eighth of the shortest step ("1/32T" = 1/12 quarter note,
// 5 ms at 999 BPM). A loop or a relocation moves by far more.
constexpr double followTolerance = 1.0 / 96.0;

// Within that tolerance the run keeps its own position, continuous from block to block, and is
// drawn toward the host's by a first-order follower of this time constant: the rounding averages
// out, and a ramp or a slowly drifting clock never builds up an offset. The pull is applied as a
// change of pace over the block (at most maxPaceChange of the tempo), so no position is skipped
// or visited twice.
constexpr double followSeconds = 0.1;
constexpr double maxPaceChange = 0.1;

// A tempo change inside a block. Hosts report one tempo per block, the one at its first sample, so
// a block that holds a change is predicted at the old tempo and the next one starts elsewhere:
// 120 -> 180 BPM 512 samples before the end of a 48 kHz block puts it 1/94 quarter note ahead,
// beyond the tolerance, and even a change that stays within it would be followed only slowly.
// Wherever inside the last block (n samples) the tempo changed from the one it reported to the one
// reported now, the host moved by between n x the slower and n x the faster of the two paces: its
// position lies in that span. A reported position in the span (with the tolerance around it) is the
// run's own, reached at the new tempo: the run moves to the point of the span nearest to it, without
// a cut, and the follower takes care of the rest (the rounding). While the tempo holds the span is
// the prediction alone, as before. The span only opens as wide as the change: a relocation by the
// shortest step (1/12 quarter note) either way is still a jump whenever the span plus the tolerance
// is shorter than that step (for 120 -> 180 BPM at 48 kHz, in blocks of up to 3500 samples); past
// that, a tempo change and such a relocation cannot be told apart from the positions alone. Loops
// and stops move by far more, or stop, and still cut.

int orderRank (SeqEventType type) noexcept
{
    // At one offset a note-off ends the old note before the lane value and the next note-on.
    return type == noteOffEvent ? 0 : (type == laneEvent ? 1 : 2);
}

SeqEvent makeNoteOff() noexcept
{
    SeqEvent e;
    e.type = noteOffEvent;
    return e;
}

// The pitch classes of a "scale" index, bit k for the class k semitones above the root.
uint32_t scalePitchClasses (int scale) noexcept
{
    return (uint32_t) choiceValueAt (scaleEntries, scale);
}

bool holdsPitchClass (uint32_t classes, int pc) noexcept
{
    return ((classes >> pc) & 1u) != 0;
}
} // namespace

//==============================================================================
int quantiseToScale (int semitone, int scale) noexcept
{
    const auto classes = scalePitchClasses (scale);
    const int pc = ((semitone % 12) + 12) % 12;

    for (int d = 0; d < 12; ++d)
    {
        if (holdsPitchClass (classes, (pc - d + 12) % 12))
            return semitone - d;
        if (holdsPitchClass (classes, (pc + d) % 12))
            return semitone + d;
    }
    return semitone;
}

int scaleDegrees (int scale, int* out) noexcept
{
    const auto classes = scalePitchClasses (scale);
    int count = 0;
    for (int pc = 0; pc < 12; ++pc)
        if (holdsPitchClass (classes, pc))
            out[count++] = pc;
    return count;
}

void mutatePattern (const Pattern& source, Pattern& target, int length, int scale, float amount, uint32_t seed) noexcept
{
    target = source;
    if (! (amount > 0.0f))
        return;

    int degrees[12] {};
    const int numDegrees = scaleDegrees (scale, degrees);
    const int len = std::clamp (length, 1, maxSteps);

    for (int i = 0; i < len; ++i)
    {
        const uint32_t d = hashCombine (seed, (uint32_t) i);
        if (hashToUnit (d) >= amount)
            continue;

        const float r = hashToUnit (hashCombine (d, 7));
        auto& step = target.steps[(size_t) i];

        if (! step.on)
        {
            if (r < 0.35f)
            {
                step.on = true;
                step.vel = 0.45f;
                step.gate = 0.3f;
            }
            continue;
        }

        const int dir = hashToUnit (hashCombine (d, 13)) < 0.5f ? -1 : 1;

        if (r < 0.45f)
        {
            // One scale degree up or down; the note becomes a pitch class, the octave moves with a wrap.
            const int pc = ((step.note % 12) + 12) % 12;
            int k = 0;
            for (int j = 0; j < numDegrees; ++j)
                if (degrees[j] == pc)
                    k = j;
            k += dir;
            if (k < 0)
            {
                step.oct = std::max (step.oct - 1, stepFields::octave.low);
                k += numDegrees;
            }
            else if (k >= numDegrees)
            {
                step.oct = std::min (step.oct + 1, stepFields::octave.high);
                k -= numDegrees;
            }
            step.note = degrees[k];
        }
        else if (r < 0.65f)
        {
            step.oct = stepFields::octave.clamp (step.oct + dir);
        }
        else if (r < 0.8f)
        {
            step.rat = dir < 0 ? 2 : 3;
        }
        else if (r < 0.9f)
        {
            step.acc = ! step.acc;
        }
        else
        {
            step.on = false;
        }
    }
}

//==============================================================================
StepSequencer::StepSequencer() = default;

void StepSequencer::reset() noexcept
{
    stopRun();
    wasPlaying = false;
    eventCount = 0;
}

void StepSequencer::clearRun() noexcept
{
    pendingCount = 0;
    tieToNext = false;
    noteSounding = false;
    noteOffOwed = false;
    lastStep = noStep;
}

void StepSequencer::stopRun() noexcept
{
    clearRun();
    mutationCycle = -1;
}

StepSequencer::Where StepSequencer::Block::locate (double position, int& offset) const noexcept
{
    const double x = (position - ppq) / ppqPerSample;
    const double c = std::ceil (x - offsetEpsilon);

    if (! (c < (double) numSamples))
        return Where::later;

    // Less than a sample before the block still plays, at its first sample; a full sample or
    // more (within the same millionth of a sample) is late, unless the host has only just passed it.
    if (c < 0.0)
    {
        if (! (position >= catchUpFrom))
            return Where::late;
        offset = 0;
        return Where::inside;
    }

    offset = (int) c;
    return Where::inside;
}

bool StepSequencer::addEvent (const SeqEvent& e, int offset, int slotsToKeep, double due) noexcept
{
    if (eventCount + 1 + slotsToKeep > maxEvents)
        return false;
    eventDue[(size_t) eventCount] = due;
    auto& slot = events[(size_t) eventCount++];
    slot = e;
    slot.sampleOffset = offset;
    return true;
}

bool StepSequencer::queueEvent (const SeqEvent& e, double due, int slotsToKeep) noexcept
{
    if (pendingCount + 1 + slotsToKeep > maxPending)
        return false;
    pending[(size_t) pendingCount] = e;
    pendingDue[(size_t) pendingCount] = due;
    ++pendingCount;
    return true;
}

// Capacity rule: a note-on is taken only when, besides its own slot, one slot stays free in
// both lists for the note-off that will end it (it may fall in this block or a later one).
// Note-offs then always fit; only note-ons and lane values can be dropped at capacity.
void StepSequencer::placeNoteOn (const Block& block, const SeqEvent& e, double due) noexcept
{
    int offset = 0;
    const bool inBlock = block.locate (due, offset) != Where::later;

    const bool room = inBlock ? (eventCount + 2 <= maxEvents && pendingCount + 1 <= maxPending)
                              : (pendingCount + 2 <= maxPending && eventCount + 1 <= maxEvents);
    if (! room)
        return; // dropped; the bookkeeping carries on as if it had sounded

    if (inBlock)
        addEvent (e, offset, 0, due);
    else
        queueEvent (e, due, 0);
    noteOffOwed = true;
}

void StepSequencer::placeNoteOff (const Block& block, double due) noexcept
{
    // The owed note-off uses the slot kept for it. One whose note-on was dropped ends nothing
    // that sounds and takes a slot only if one is free.
    int offset = 0;
    if (block.locate (due, offset) == Where::later)
        queueEvent (makeNoteOff(), due, 0);
    else
        addEvent (makeNoteOff(), offset, 0, due);
    noteOffOwed = false;
}

void StepSequencer::processQueue (const Block& block) noexcept
{
    int kept = 0;
    for (int i = 0; i < pendingCount; ++i)
    {
        int offset = 0;
        // Due in this block, or already past (at its first sample).
        if (block.locate (pendingDue[(size_t) i], offset) != Where::later
            && addEvent (pending[(size_t) i], offset, 0, pendingDue[(size_t) i]))
            continue;

        pending[(size_t) kept] = pending[(size_t) i];
        pendingDue[(size_t) kept] = pendingDue[(size_t) i];
        ++kept;
    }
    pendingCount = kept;
}

//==============================================================================
StepSequencer::Block StepSequencer::followHost (const SeqTransport& transport, double ppqPerSample) noexcept
{
    const double ppq = transport.ppq, hostBpm = transport.hostBpm, sampleRate = transport.sampleRate;
    const int numSamples = transport.numSamples;
    // The host moves at its own tempo, which may lie outside the range the engine runs at:
    // predict the next block's start from it, or every block at such a tempo would look like a jump.
    const double hostPerSample =
        (std::isfinite (hostBpm) && hostBpm >= 0.0) ? hostBpm / (sampleRate * 60.0) : ppqPerSample;
    // The block's first position and its pace in quarter notes per sample: the host's after a
    // start or a jump; the run's own while it continues, pulled toward the host's.
    double start = ppq;
    double correction = 0.0;
    double catchUpFrom = std::numeric_limits<double>::infinity();
    if (! wasPlaying)
    {
        clearRun();
    }
    else if (const auto [low, high] = reachable (hostPerSample);
             ppq >= low - expectedTolerance && ppq <= high + expectedTolerance)
    {
        const double pull = 1.0 - std::exp (-numSamples / (followSeconds * sampleRate));
        const double limit = maxPaceChange * numSamples * ppqPerSample;
        start = std::clamp (ppq, low, high);
        correction = std::clamp ((ppq - start) * pull, -limit, limit);
        // Moved ahead after a tempo change: what lies between was passed by the host and is due now
        // (from a sample before, the first position the last block left). Moved back: those positions
        // have played and are not played again.
        if (start > expectedPpq)
            catchUpFrom = expectedPpq - lastPace;
    }
    else
    {
        // The host jumped or looped.
        if (noteSounding)
            addEvent (makeNoteOff(), 0, 0, ppq);
        clearRun();
    }
    expectedPpq = start + numSamples * hostPerSample + correction;
    // Half a sample is the least: at a very low rate or a host tempo far above the engine's, a
    // sample can span more than the tolerance.
    expectedTolerance = std::max (followTolerance, 0.5 * std::max (hostPerSample, ppqPerSample));
    wasPlaying = true;

    const double pace = ppqPerSample + correction / numSamples;
    lastNumSamples = numSamples;
    lastHostPerSample = hostPerSample;
    lastPace = pace;
    return { start, pace, numSamples, catchUpFrom };
}

std::pair<double, double> StepSequencer::reachable (double hostPerSample) const noexcept
{
    // How much farther (or less far) than predicted, at the tempo it reported, the host can have
    // moved through the last block.
    double change = lastNumSamples * (hostPerSample - lastHostPerSample);
    if (! std::isfinite (change))
        change = 0.0;
    return { expectedPpq + std::min (change, 0.0), expectedPpq + std::max (change, 0.0) };
}

// After a catch-up, everything the host passed sits at the block's first sample, where note-offs
// sort before note-ons. A note that started and ended among those positions is over: its note-on
// is dropped, so it neither sounds for a sample nor hangs on after its own note-off. Lane values
// and a note still sounding after them stay.
void StepSequencer::dropPassedNotes (const Block& block) noexcept
{
    double lastOff = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < eventCount; ++i)
        if (events[(size_t) i].type == noteOffEvent && eventDue[(size_t) i] < block.ppq)
            lastOff = std::max (lastOff, eventDue[(size_t) i]);

    int kept = 0;
    for (int i = 0; i < eventCount; ++i)
    {
        if (events[(size_t) i].type == noteOnEvent && eventDue[(size_t) i] < lastOff)
            continue;
        events[(size_t) kept] = events[(size_t) i];
        eventDue[(size_t) kept] = eventDue[(size_t) i];
        ++kept;
    }
    eventCount = kept;
}

void StepSequencer::playSteps (const Block& block, const Pattern& pattern, const SequencerSettings& settings,
                               double barQuarterNotes) noexcept
{
    const double start = block.ppq;
    const double blockEnd = start + block.numSamples * block.ppqPerSample;
    const double stepLen = stepBeats[std::clamp ((int) settings.rate, 0, (int) stepBeats.size() - 1)];
    const auto& swingRow = parameterTable[pSwing];
    const float swing =
        std::isfinite (settings.swing) ? std::clamp (settings.swing, swingRow.start, swingRow.end) : swingRow.start;
    const StepGrid grid { block,
                          pattern,
                          settings,
                          stepLen,
                          ((double) swing - 0.5) * 2.0 * stepLen,
                          std::clamp ((int) settings.length, 1, maxSteps),
                          std::clamp ((int) settings.laneLength, 1, maxSteps),
                          std::isfinite (barQuarterNotes) ? std::max (barQuarterNotes, 0.25) : 4.0 };

    // A rate change re-expresses the last played step in the new grid, so no boundary replays or is skipped.
    if (stepLen != lastStepBeats)
    {
        if (lastStep != noStep)
            lastStep = (int64_t) std::floor (lastStepPpq / stepLen + 0.000000001);
        lastStepBeats = stepLen;
    }

    // The step before the block's first is looked at too: a swung odd step may be delayed into it.
    const int64_t firstStep =
        std::max ((int64_t) std::floor (std::min (start, block.catchUpFrom) / stepLen) - 1, (int64_t) 0);
    const int64_t finalStep = (int64_t) std::floor (blockEnd / stepLen);
    const int64_t fromStep = lastStep == noStep ? firstStep : std::max (firstStep, lastStep + 1);

    for (int64_t l = fromStep; l <= finalStep; ++l)
    {
        int offset = 0;
        // A late boundary is never played; a later one is found by the next block.
        if (block.locate (grid.stepPpq (l), offset) != Where::inside)
            continue;

        playStep (grid, l, offset);
    }
}

int StepSequencer::generateEvents (const Pattern& pattern, const SequencerSettings& settings,
                                   const SeqTransport& transport) noexcept
{
    const double ppq = transport.ppq, bpm = transport.bpm, sampleRate = transport.sampleRate;
    const int numSamples = transport.numSamples;
    eventCount = 0;

    // A block without samples applies nothing: keep everything for the next one.
    if (numSamples <= 0)
        return 0;

    const double ppqPerSample = bpm / (sampleRate * 60.0);

    const bool running = transport.isPlaying && std::isfinite (ppq) && std::isfinite (bpm) && bpm > 0.0
                         && std::isfinite (sampleRate) && sampleRate > 0.0 && std::isfinite (ppqPerSample)
                         && ppqPerSample > 0.0 && std::abs (ppq) < maxPosition
                         && std::abs (ppq + numSamples * ppqPerSample) < maxPosition;

    if (! running)
    {
        if (wasPlaying && noteSounding)
            addEvent (makeNoteOff(), 0, 0, ppq);
        stopRun();
        wasPlaying = false;
        return sortEvents();
    }

    const Block block = followHost (transport, ppqPerSample);
    processQueue (block);
    playSteps (block, pattern, settings, transport.barQuarterNotes);
    if (block.catchUpFrom < block.ppq)
        dropPassedNotes (block);

    return sortEvents();
}

const Pattern& StepSequencer::sourceFor (const StepGrid& grid, double stepPpq) noexcept
{
    const Pattern& pattern = grid.pattern;
    const SequencerSettings& settings = grid.settings;
    if (! (settings.mutateAmount > 0.0f))
        return pattern;

    // Even cycles of mutateBars bars play the pattern as written, odd ones a variation that is
    // the same every time for the same cycle, amount and pattern.
    const auto bars = (int64_t) std::floor (stepPpq / grid.barQuarterNotes);
    const int64_t cycle = bars / std::max ((int64_t) settings.mutateBars, (int64_t) 1);
    if ((cycle & 1) == 0)
        return pattern;

    if (cycle != mutationCycle || std::abs (settings.mutateAmount - mutationAmount) > 0.000001f
        || ! patternsEqual (pattern, mutationSource))
    {
        const auto seed = (uint32_t) ((uint64_t) cycle * 0x9E3779B1ull);
        mutatePattern (pattern, mutatedPattern, grid.length, settings.scale, settings.mutateAmount, seed);
        mutationCycle = cycle;
        mutationAmount = settings.mutateAmount;
        mutationSource = pattern;
    }
    return mutatedPattern;
}

void StepSequencer::playStep (const StepGrid& grid, int64_t stepNumber, int offset) noexcept
{
    const Block& block = grid.block;
    const SequencerSettings& settings = grid.settings;
    const double stepPpq = grid.stepPpq (stepNumber);
    lastStepPpq = stepPpq;
    lastStep = stepNumber;
    const auto stepIndex = (size_t) (stepNumber % grid.length);
    const auto laneStep = (int32_t) (stepNumber % grid.laneLength);
    currentLaneStep.store (laneStep, std::memory_order_relaxed);

    // Every boundary sends its lane value, whether the step plays or not.
    SeqEvent lane;
    lane.type = laneEvent;
    const float laneValue = grid.pattern.mod[(size_t) laneStep];
    lane.laneValue = std::isfinite (laneValue) ? stepFields::modLane.clamp (laneValue) : stepFields::modLane.initial;
    addEvent (lane, offset, noteOffOwed ? 1 : 0, stepPpq);

    const Step& step = sourceFor (grid, stepPpq).steps[stepIndex];
    const double nextPpq = grid.stepPpq (stepNumber + 1);

    // The draw depends only on the step number: a boundary decides the same way on every pass.
    const auto low = (uint32_t) (uint64_t) stepNumber;
    const auto high = (uint32_t) ((uint64_t) stepNumber >> 32);
    const bool plays = step.on && (step.prob >= 1.0f || step.prob > hashToUnit (hashCombine (low, 20903u + high)));

    if (! plays)
    {
        // A held slide note ends exactly where the rest begins.
        if (tieToNext && noteSounding)
        {
            placeNoteOff (block, stepPpq);
            noteSounding = false;
        }
        tieToNext = false;
        return;
    }

    const double span = nextPpq - stepPpq; // swing lengthens even steps and shortens odd ones
    const int hits = stepFields::ratchets.clamp (step.rat);
    const double hitSpan = span / hits;
    const float gate = std::isfinite (step.gate) ? stepFields::gate.clamp (step.gate) : stepFields::gate.initial;
    // A gate shorter than a sample is held for one, so its note-off never lands on (and sorts
    // ahead of) its own note-on.
    const double gateLen = std::max ((double) gate * hitSpan, std::min (block.ppqPerSample, hitSpan));

    const int64_t rawNote = (int64_t) quantiseToScale (step.note, settings.scale)
                            + 12 * ((int64_t) step.oct + settings.octave) + settings.transpose + settings.root + 48;
    const int note = (int) std::clamp (rawNote, (int64_t) 0, (int64_t) 127);
    const float velocity =
        std::isfinite (step.vel) ? stepFields::velocity.clamp (step.vel) : stepFields::velocity.initial;

    for (int m = 0; m < hits; ++m)
    {
        const double hitPpq = stepPpq + m * hitSpan;

        SeqEvent on;
        on.type = noteOnEvent;
        on.note = note;
        on.velocity = m == 0 ? velocity : 0.85f * velocity;
        on.accent = m == 0 && step.acc;
        on.slide = m == 0 && tieToNext;
        on.lkIdx = step.lkIdx;
        on.lkCut = step.lkCut;
        placeNoteOn (block, on, hitPpq);

        // The last hit of a slide step is held into the next step.
        if (m < hits - 1 || ! step.slide)
            placeNoteOff (block, hitPpq + gateLen);
    }

    noteSounding = true;
    tieToNext = step.slide;
}

int StepSequencer::sortEvents() noexcept
{
    const auto key = [] (const SeqEvent& e) { return (int64_t) e.sampleOffset * 4 + orderRank (e.type); };

    for (int i = 1; i < eventCount; ++i)
    {
        const SeqEvent e = events[(size_t) i];
        const auto k = key (e);
        int j = i - 1;
        while (j >= 0 && key (events[(size_t) j]) > k)
        {
            events[(size_t) (j + 1)] = events[(size_t) j];
            --j;
        }
        events[(size_t) (j + 1)] = e;
    }
    return eventCount;
}
