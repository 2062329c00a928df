#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/core/sequencer/Pattern.h"

#include <cstddef>
#include <map>
#include <optional>

// Reading the parameter-state documents that come from outside: the host's state
// blocks and user preset files. The text is read with expat (non-recursive, no
// document type, no entities beyond the predefined ones) and only what the synth
// knows is taken from it; everything else is skipped while reading.

// Far more than any state or preset we write (a few kilobytes); larger is refused at once.
constexpr size_t maxStateDocumentBytes = 1u << 20;

// Elements nested deeper than this refuse the document (ours nest 3 deep).
constexpr int maxStateDocumentDepth = 16;

// The longest preset name or bank taken from a document (a file name's length).
constexpr int maxPresetNameLength = 255;

struct StateDocument
{
    // The root's "presetName" and "presetBank" attributes, when present, without
    // control characters and cut to maxPresetNameLength characters.
    std::optional<juce::String> presetName, presetBank;

    // The "value" text of the first "PARAM" child of the root for each known id
    // (an empty optional when that child has no "value").
    std::map<juce::String, std::optional<juce::String>> parameters;

    // The first "PATTERN" child of the root, holding for each step index 0..31 only
    // the last of its children that named it, with their known attributes as texts.
    // Invalid when the document has no "PATTERN".
    juce::ValueTree pattern;

    // The stored value of a known parameter, when it is a finite number.
    std::optional<double> parameterValue (const juce::String& id) const;
};

// Reads a document of `numBytes` bytes: UTF-8 (with or without a byte-order mark)
// or UTF-16 (either byte order). Nothing when it is larger than
// maxStateDocumentBytes, not well-formed, has a document type declaration, nests
// deeper than maxStateDocumentDepth, or its root is not "PARAMETERS" (compared
// without regard to case). `parameterIds` are the ids whose values are kept.
// Never reads any other file.
std::optional<StateDocument> readStateDocument (const void* bytes, size_t numBytes,
                                                const juce::StringArray& parameterIds);

// The tree that the state and user preset files are written from: a copy of the
// parameter tree with the pattern as its last child. A value the host left
// unusable (not a finite number) is written as its parameter's default, which is
// what reading it back gives; the framework's number writer never sees it.
juce::ValueTree stateTreeForSaving (juce::AudioProcessorValueTreeState& apvts, const Pattern& pattern);
