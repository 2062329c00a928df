#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// The file side of user presets: the profile folder, preset names, reading a file
// that comes from outside, writing one safely and the copy from the legacy folder.
// Message thread; nothing here keeps state. The POSIX forms are in PresetFiles.cpp,
// the Windows ones in PresetFilesWindows.cpp (wide-character API; symbolic links,
// junctions and mount points count as links, other reparse points as what they
// hold; pipes and devices are never read).

// A preset is a few kilobytes; anything larger is not one of ours.
constexpr size_t maxPresetFileBytes = 1u << 20;

// The extension of a user preset file.
extern const juce::String presetFileExtension; // ".bvpreset"

// The user's home folder (on Windows the shell's profile folder), through the
// framework's lookup; the empty File when the lookup fails or does not give an
// existing folder by an absolute path.
juce::File findUserProfileFolder();

// Characters a name shown or saved never holds: C0 and C1 controls, DEL, and the
// line and paragraph separators.
bool isControlCharacter (juce::juce_wchar c) noexcept;

// The name a preset is saved under: trimmed, control characters dropped, then the
// characters that file names cannot hold (path separators among them) removed as
// juce::File::createLegalFileName does, trimmed again. Empty (refused) when nothing
// is left, when only dots are left, or for a reserved device name such as "CON",
// "nul" or "COM1" (alone or before a dot; on Windows also "CONIN$", "CONOUT$",
// "COM0", "LPT0" and the ports numbered with superscript digits).
juce::String makeLegalPresetName (const juce::String& name);

// The entries directly in `folder` whose names end with `extension` (folders and
// special files included: callers check what they need). A name that is not
// strict UTF-8 is skipped without being decoded: the framework's decoding writes
// past the end of an overlong sequence, so its own directory listing is not used.
juce::Array<juce::File> findEntriesWithExtension (const juce::File& folder, const juce::String& extension);

// True for a regular file (not a folder, FIFO, device or socket). With followLinks
// false a symbolic link is never one.
bool isRegularFile (const juce::File& file, bool followLinks);

// True when anything exists at the path, a dangling or looping link included.
bool pathExists (const juce::File& file);

// Reads a whole preset file into `out`. Only a regular file of at most
// maxPresetFileBytes is read; a FIFO, device or folder is refused without blocking.
// With followLinks false a symbolic link is refused as well.
bool readPresetFile (const juce::File& file, juce::MemoryBlock& out, bool followLinks = true);

enum class FileWriteResult
{
    written,
    targetExists, // only without replaceExisting: something already had the name
    failed
};

// Writes the bytes to a hidden temporary file with another extension in the target's
// folder, flushes it to disk and renames it to `target`. With replaceExisting the
// rename replaces an existing file in one step. Without it the rename itself refuses
// when the name is taken at that moment, and targetExists is returned. On any
// outcome but `written` the target is untouched and no temporary file is left.
FileWriteResult writeFileAtomically (const juce::File& target, const void* data, size_t numBytes, bool replaceExisting);

// Copies the regular "*.bvpreset" files lying directly in `legacyFolder` into a new
// folder `targetFolder`. Links are never followed, sub-folders and anything that is
// not a regular file of preset size are skipped. The files are gathered in a hidden
// folder beside the target that is renamed to it at the end, so the target appears
// complete or not at all. Nothing happens when `legacyFolder` is not a real folder
// or `targetFolder` exists. Returns false only when the copy was due and failed
// (it may be tried again); true when it was done or not needed.
bool copyLegacyPresets (const juce::File& legacyFolder, const juce::File& targetFolder);
