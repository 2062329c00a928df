#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <utility>

#include "engine/core/ParameterTable.h"
#include "engine/core/sequencer/Pattern.h"

// The step sequencer: turns the pattern and the host's transport into
// sample-stamped events for one block. Plain C++, no framework types.

//==============================================================================
// Step length in quarter notes by "seqRate" index: 1/8, 1/16, 1/32, 1/8T, 1/16T, 1/32T.
inline constexpr auto stepBeats = choiceValues<double> (seqRateEntries);

// A scale is a "scale" index, its pitch classes those of its entry (scaleEntries);
// an index outside the list takes the nearest end.

// The nearest semitone of the scale, searching outward, downward first (a tie goes down).
int quantiseToScale (int semitone, int scale) noexcept;

// Writes the scale's pitch classes in ascending order to out (room for 12); returns their count.
int scaleDegrees (int scale, int* out) noexcept;

// Copies source into target and varies up to `length` steps of it, repeatably for a seed:
// amount is the chance that a step changes. The modulation lane is never changed.
void mutatePattern (const Pattern& source, Pattern& target, int length, int scale, float amount,
                    uint32_t seed) noexcept;

//==============================================================================
enum SeqEventType : int32_t
{
    noteOffEvent = 0, // end the sounding note
    noteOnEvent = 1,  // start or tie a note
    laneEvent = 2     // set the modulation-lane value
};

struct SeqEvent
{
    int32_t sampleOffset = 0; // 0 <= offset < block length
    SeqEventType type = noteOnEvent;
    int32_t note = 60;      // note-on only
    float velocity = 0.8f;  // note-on only
    bool accent = false;    // note-on only
    bool slide = false;     // note-on only: tie to the sounding note, no new attack
    float lkIdx = 0.0f;     // note-on only: FM-index lock, NaN = none
    float lkCut = 0.0f;     // note-on only: cutoff lock in Hz, NaN = none
    float laneValue = 0.0f; // lane event only
};

// Filled by the processor from the parameters at the start of every block.
// The sequencer clamps what it uses.
struct SequencerSettings
{
    int32_t length = 16;
    int32_t rate = 1;
    int32_t scale = 0;
    int32_t root = 0;
    int32_t octave = 0;
    float swing = 0.5f;
    int32_t laneLength = 16;
    float mutateAmount = 0.0f;
    int32_t mutateBars = 4; // bars per mutation cycle: 1, 2, 4, 8 or 16
    int32_t transpose = 0;
};

// The host's transport over one block, as the sequencer follows it.
struct SeqTransport
{
    // The transport plays and reports a position in quarter notes.
    bool isPlaying = false;
    // Position of the block's first sample in quarter notes, as the host reports it: one close
    // to where the run is expected (hosts round it to ticks) is followed smoothly; one that a
    // tempo change inside the last block explains is taken as the run's new position; one
    // farther away is a jump (note-off, fresh start there).
    double ppq = 0.0;
    double bpm = 120.0;           // the tempo the engine runs at (the host's, clamped to 20..999)
    double barQuarterNotes = 4.0; // bar length in quarter notes
    double sampleRate = 44100.0;
    int numSamples = 0; // block length; a block of 0 samples changes nothing
    // The tempo the host reported, before clamping (bpm when it reported none): the host moves
    // at this tempo, so it predicts where the next block starts.
    double hostBpm = 120.0;
};

//==============================================================================
class StepSequencer
{
public:
    static constexpr int maxEvents = 256; // per block
    static constexpr int maxPending = 32; // hits and note-offs due after the block

    StepSequencer();

    // Back to stopped, without any event (activation, change of mode). The caller releases the voice.
    void reset() noexcept;

    // Fills `events` for one block and returns their number, sorted by offset (at one offset:
    // note-offs, then lane events, then note-ons). Audio thread, once per block in sequencer mode.
    int generateEvents (const Pattern& pattern, const SequencerSettings& settings,
                        const SeqTransport& transport) noexcept;

    // Sorts `events` (stable: by offset, then note-offs, lane events, note-ons); returns eventCount.
    int sortEvents() noexcept;

    // Lane step of the last boundary processed; written here, read by the editor.
    std::atomic<int32_t> currentLaneStep { 0 };

    // The current block's events, valid up to eventCount.
    std::array<SeqEvent, maxEvents> events {};
    int32_t eventCount = 0;

private:
    static constexpr int64_t noStep = std::numeric_limits<int64_t>::min();

    enum class Where
    {
        late,
        inside,
        later
    };
    struct Block
    {
        double ppq, ppqPerSample;
        int numSamples;
        // Positions from here up to the block's first sample are due at that sample: the host
        // passed them after a tempo change inside the last block. Infinity when there are none.
        double catchUpFrom;
        Where locate (double position, int& offset) const noexcept;
    };

    void clearRun() noexcept;
    void stopRun() noexcept;
    // A running block's first position and pace: the host's after a start or a
    // jump; the run's own while it continues, pulled toward the host's.
    Block followHost (const SeqTransport& transport, double ppqPerSample) noexcept;
    // The span of positions where the host can be at this block's start, given the tempi it reported.
    std::pair<double, double> reachable (double hostPerSample) const noexcept;
    void dropPassedNotes (const Block& block) noexcept;
    void processQueue (const Block& block) noexcept;
    // What every step boundary of one block reads: the block, the pattern and the settings,
    // with the grid the settings give (clamped once per block).
    struct StepGrid
    {
        const Block& block;
        const Pattern& pattern;
        const SequencerSettings& settings;
        double stepLen;    // quarter notes per step
        double swingDelay; // how far odd steps come late, in quarter notes
        int length;        // pattern steps in the loop
        int laneLength;    // modulation-lane steps in its loop
        double barQuarterNotes;

        // Where step `step` begins (odd steps swung).
        double stepPpq (int64_t step) const noexcept
        {
            return (double) step * stepLen + ((step & 1) != 0 ? swingDelay : 0.0);
        }
    };

    // The step boundaries that fall inside the block, each played.
    void playSteps (const Block& block, const Pattern& pattern, const SequencerSettings& settings,
                    double barQuarterNotes) noexcept;
    // Plays the boundary of `stepNumber`, found at `offset` in the block.
    void playStep (const StepGrid& grid, int64_t stepNumber, int offset) noexcept;
    // The pattern as the step at `stepPpq` plays it: as written, or its mutation.
    const Pattern& sourceFor (const StepGrid& grid, double stepPpq) noexcept;

    bool addEvent (const SeqEvent& e, int offset, int slotsToKeep, double due) noexcept;
    bool queueEvent (const SeqEvent& e, double due, int slotsToKeep) noexcept;
    void placeNoteOn (const Block& block, const SeqEvent& e, double due) noexcept;
    void placeNoteOff (const Block& block, double due) noexcept;

    std::array<double, maxEvents> eventDue {}; // the position each event stands for
    std::array<SeqEvent, maxPending> pending {};
    std::array<double, maxPending> pendingDue {};
    int32_t pendingCount = 0;

    bool wasPlaying = false;
    bool tieToNext = false;
    bool noteSounding = false;
    // An accepted note-on whose note-off has not been placed yet. While set, one slot is kept
    // free in both `events` and `pending`, so that note-off always finds room.
    bool noteOffOwed = false;
    double lastStepBeats = 0.0;
    double lastStepPpq = 0.0;
    double expectedPpq = 0.0;       // the run's own position at the next block's start
    double expectedTolerance = 0.0; // how far the host's may lie from it without being a jump
    // The last block: its length, the host's tempo it reported (quarter notes per sample) and
    // the run's pace through it.
    int lastNumSamples = 0;
    double lastHostPerSample = 0.0;
    double lastPace = 0.0;
    int64_t lastStep = noStep;

    Pattern mutatedPattern {};
    Pattern mutationSource {};
    int64_t mutationCycle = -1;
    float mutationAmount = 0.0f;
};
