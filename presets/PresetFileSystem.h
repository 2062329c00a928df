#pragma once

#include "presets/PresetFiles.h"

// The few file-system steps the shared preset-file code (the safe write and the
// legacy copy) is built
// from, one implementation per platform: POSIX in PresetFiles.cpp, Windows in
// PresetFilesWindows.cpp. Not for use outside presets/.
namespace presetfs
{
// A folder itself: not a link (or, on Windows, any reparse point) to one.
bool isRealFolder (const juce::File& folder);

// A regular file itself (not a link or reparse point) of at most maxPresetFileBytes.
bool isPresetSizedRegularFile (const juce::File& file);

enum class NewFolder
{
    made,
    exists,
    failed
};

// Creates one folder; its parent must exist.
NewFolder makeNewFolder (const juce::File& folder);

// Renames a file or folder unless `to` exists at that moment, decided by the file
// system in one step where it can.
FileWriteResult renameWithoutReplacing (const juce::File& from, const juce::File& to);

// Writes the bytes to a new temporary file with another extension in `folder` and
// flushes it to the disk. The file, or the empty File on failure (nothing left).
juce::File writeTemporaryFile (const juce::File& folder, const void* data, size_t numBytes);

// Renames a file over `to`, replacing a file there in one step.
bool replaceFile (const juce::File& from, const juce::File& to);

void removeFile (const juce::File& file);

// The folder's entries (a new or renamed file) reach the disk as well; best effort.
void syncFolder (const juce::File& folder);

// A random name part for temporary files and folders.
juce::String randomHex();
} // namespace presetfs
