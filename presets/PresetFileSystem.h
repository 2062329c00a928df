#pragma once

#include "presets/PresetFiles.h"

// The few file-system steps the shared preset-file code (the legacy copy) is built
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

// The folder's entries (a new or renamed file) reach the disk as well; best effort.
void syncFolder (const juce::File& folder);

// A random name part for temporary files and folders.
juce::String randomHex();
} // namespace presetfs
