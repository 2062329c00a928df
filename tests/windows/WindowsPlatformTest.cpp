// The Windows platform layer: the profile folder, preset files through the wide
// file API, the atomic replace, reparse points, reserved names and the shell opener.
// Built only into the Windows unit tests (run under wine by scripts/test-win.sh).

#include <gtest/gtest.h>

#include "editor/DesktopOpen.h"
#include "engine/plugin/PluginProcessor.h"
#include "presets/PresetFiles.h"
#include "presets/PresetManager.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

namespace
{
// Names that no ANSI code page holds all of: Cyrillic, CJK, Greek and an emoji.
const char* const wideName =
    "\xd0\x9f\xd1\x80\xd0\xb5\xd1\x81\xd0\xb5\xd1\x82 \xe9\x9f\xb3\xe8\x89\xb2 \xce\xb1\xce\xb2 \xf0\x9f\x8e\xb9";

// Test sources hold non-ASCII names as UTF-8 byte strings, and reading them with fromUTF8 keeps
// every character instead of depending on the compiler's or system's narrow code page.
juce::String utf8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}

// The files a test saves in the real user preset folder (the shell's profile folder
// cannot be moved for one process), removed afterwards with every folder the test
// had to make.
class ScopedPresetFolderCleanup
{
public:
    // Walks up from the preset folder while each level is missing, so firstMade ends as the
    // highest missing ancestor. If the folder already exists the loop never runs and firstMade
    // stays the default File, so the destructor removes only the listed files.
    ScopedPresetFolderCleanup()
    {
        for (auto f = PresetManager::getUserPresetFolder(); f != juce::File() && ! f.exists();
             f = f.getParentDirectory())
            firstMade = f;
    }

    // Deletes the recorded files first, then the topmost folder the test caused to exist,
    // recursively, which takes any folders made below it along with it.
    ~ScopedPresetFolderCleanup()
    {
        for (const auto& f : made)
            f.deleteFile();
        if (firstMade != juce::File())
            firstMade.deleteRecursively();
    }

    // Registers one file for deletion when the object goes out of scope.
    void add (const juce::File& f) { made.add (f); }

private:
    juce::File firstMade;
    juce::Array<juce::File> made;
};

// A fresh folder with a name outside the ANSI code page.
class WideFolder : public ::testing::Test
{
protected:
    // createTempFile gives a path that does not yet exist in the temp folder, with the wide name
    // as its prefix. Making it a directory here gives each test an empty folder whose own path is
    // outside the ANSI code page.
    void SetUp() override
    {
        folder = juce::File::createTempFile (utf8 (wideName));
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Lists the direct children, files and folders alike, sorted case-sensitively. Tests can then
    // compare the whole folder content and catch any leftover temporary or staging entries.
    juce::StringArray names() const
    {
        juce::StringArray out;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            out.add (f.getFileName());
        out.sort (false);
        return out;
    }

    juce::File folder;
};

// Passes the UTF-8 bytes and their byte count rather than the character count, so multibyte text
// is written whole. replace selects whether an existing file may be overwritten.
FileWriteResult write (const juce::File& f, const juce::String& text, bool replace)
{
    return writeFileAtomically (f, text.toRawUTF8(), text.getNumBytesAsUTF8(), replace);
}

// Yields the marker "<refused>" when readPresetFile fails, so a refused read can be compared with
// EXPECT_EQ like any content.
juce::String read (const juce::File& f, bool followLinks = true)
{
    juce::MemoryBlock bytes;
    return readPresetFile (f, bytes, followLinks) ? bytes.toString() : juce::String ("<refused>");
}
} // namespace

// The profile folder must equal what the shell reports for CSIDL_PROFILE, and the user preset
// folder must sit at a fixed relative path beneath it.
TEST (WindowsProfile, TheUserFolderIsTheShellsProfileFolder)
{
    wchar_t path[MAX_PATH] = {};
    ASSERT_TRUE (::SHGetSpecialFolderPathW (nullptr, path, CSIDL_PROFILE, FALSE));
    EXPECT_EQ (findUserProfileFolder(), juce::File (juce::String (path)));
    EXPECT_TRUE (findUserProfileFolder().isDirectory());
    EXPECT_EQ (PresetManager::getUserPresetFolder(),
               findUserProfileFolder().getChildFile ("Library\\Audio\\Presets\\ZELPH Zorovaz\\Brevakin"));
}

// Both the file name and the content carry the wide name. The folder must then hold exactly that
// one entry under exactly that name, so no narrow API mangled it.
TEST_F (WideFolder, FilesRoundTripUnderNamesOutsideTheAnsiCodePage)
{
    const auto file = folder.getChildFile (utf8 (wideName) + ".bvpreset");
    const auto text = utf8 ("<PARAMETERS presetName=\"") + utf8 (wideName) + "\"/>";
    ASSERT_EQ (write (file, text, false), FileWriteResult::written);
    EXPECT_TRUE (isRegularFile (file, false));
    EXPECT_TRUE (pathExists (file));
    EXPECT_EQ (read (file), text);
    EXPECT_EQ (names(), juce::StringArray (file.getFileName()));
}

// Without replace, an existing target yields targetExists and keeps its old content. With replace,
// the new content takes its place.
TEST_F (WideFolder, ReplaceIsAtomicAndATakenNameIsRefusedByTheRenameItself)
{
    const auto target = folder.getChildFile ("Same.bvpreset");
    ASSERT_EQ (write (target, "first", false), FileWriteResult::written);

    EXPECT_EQ (write (target, "second", false), FileWriteResult::targetExists);
    EXPECT_EQ (read (target), "first");
    EXPECT_EQ (write (target, "second", true), FileWriteResult::written);
    EXPECT_EQ (read (target), "second");

    // A folder of that name: never replaced, whatever is asked.
    const auto taken = folder.getChildFile ("Folder.bvpreset");
    ASSERT_TRUE (taken.createDirectory());
    // For a directory target the two modes report differently: asking to replace gives failed,
    // while not asking gives targetExists, and the directory survives both.
    EXPECT_EQ (write (taken, "x", true), FileWriteResult::failed);
    EXPECT_EQ (write (taken, "x", false), FileWriteResult::targetExists);
    EXPECT_TRUE (taken.isDirectory());

    // No temporary file is left behind by any of these.
    EXPECT_EQ (names(), juce::StringArray ("Folder.bvpreset", "Same.bvpreset"));
}

// maxPresetFileBytes is an inclusive limit: a file of exactly that many bytes reads in full, and
// one byte more is refused.
TEST_F (WideFolder, ReadingRefusesWhatIsNotAPresetFile)
{
    const auto atLimit = folder.getChildFile ("Limit.bvpreset");
    const auto tooLarge = folder.getChildFile ("Large.bvpreset");
    juce::MemoryBlock block (maxPresetFileBytes, true);
    ASSERT_TRUE (atLimit.replaceWithData (block.getData(), block.getSize()));
    block.setSize (maxPresetFileBytes + 1, true);
    ASSERT_TRUE (tooLarge.replaceWithData (block.getData(), block.getSize()));
    folder.getChildFile ("Sub.bvpreset").createDirectory();

    juce::MemoryBlock bytes;
    EXPECT_TRUE (readPresetFile (atLimit, bytes));
    EXPECT_EQ (bytes.getSize(), maxPresetFileBytes);

    struct Case
    {
        const char* what;
        juce::File file;
    };
    // Every case must be refused. isRegularFile is true only for the oversized file, so size alone
    // refuses it, while the folder, the missing path, the device names NUL and CON and the empty
    // File are not regular files at all.
    for (const auto& c :
         { Case { "too large", tooLarge }, Case { "folder", folder.getChildFile ("Sub.bvpreset") },
           Case { "missing", folder.getChildFile ("None.bvpreset") }, Case { "device", folder.getChildFile ("NUL") },
           Case { "console", folder.getChildFile ("CON") }, Case { "empty path", juce::File() } })
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (readPresetFile (c.file, bytes));
        EXPECT_EQ (isRegularFile (c.file, true), c.file == tooLarge);
    }
}

// copyLegacyPresets takes only regular .bvpreset files within the size limit. The oversized file,
// the folder named like a preset and the .txt file all stay behind.
TEST_F (WideFolder, TheLegacyCopyTakesThePresetFilesAndAppearsWhole)
{
    const auto legacy = folder.getChildFile ("Old");
    const auto target = folder.getChildFile ("New");
    ASSERT_TRUE (legacy.createDirectory());
    const auto wide = utf8 (wideName) + ".bvpreset";
    ASSERT_EQ (write (legacy.getChildFile ("A.bvpreset"), "a", false), FileWriteResult::written);
    ASSERT_EQ (write (legacy.getChildFile (wide), "wide", false), FileWriteResult::written);
    juce::MemoryBlock large (maxPresetFileBytes + 1, true);
    ASSERT_TRUE (legacy.getChildFile ("Large.bvpreset").replaceWithData (large.getData(), large.getSize()));
    ASSERT_TRUE (legacy.getChildFile ("Sub.bvpreset").createDirectory());
    ASSERT_TRUE (legacy.getChildFile ("notes.txt").replaceWithText ("x"));

    EXPECT_TRUE (copyLegacyPresets (legacy, target));
    juce::StringArray copied;
    for (const auto& f : target.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        copied.add (f.getFileName());
    copied.sort (false);
    EXPECT_EQ (copied, juce::StringArray ("A.bvpreset", wide));
    EXPECT_EQ (read (target.getChildFile (wide)), "wide");
    EXPECT_EQ (names(), juce::StringArray ("New", "Old")); // no staging folder left

    // Once the folder exists it is never copied into again.
    ASSERT_EQ (write (legacy.getChildFile ("B.bvpreset"), "b", false), FileWriteResult::written);
    // A second call on an existing target still returns true but adds nothing, so B.bvpreset,
    // written after the first copy, must be absent.
    EXPECT_TRUE (copyLegacyPresets (legacy, target));
    EXPECT_FALSE (target.getChildFile ("B.bvpreset").exists());
}

TEST_F (WideFolder, LinksAreFollowedOnlyWhereAsked)
{
    const auto target = folder.getChildFile ("Real.bvpreset");
    ASSERT_EQ (write (target, "real", false), FileWriteResult::written);
    const auto link = folder.getChildFile ("Link.bvpreset");
    const auto dangling = folder.getChildFile ("Dangling.bvpreset");
    ::CreateSymbolicLinkW (link.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Link creation may lack rights or support in the environment. The reparse-point attribute
    // shows whether a real link was made, and the test skips rather than fails when it was not.
    const auto attributes = ::GetFileAttributesW (link.getFullPathName().toWideCharPointer());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "symbolic links cannot be made here (wine 8 only pretends to)";
    ::CreateSymbolicLinkW (dangling.getFullPathName().toWideCharPointer(),
                           folder.getChildFile ("gone").getFullPathName().toWideCharPointer(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);

    // With followLinks set the link reads its target's content; without it the reparse point is
    // refused, and isRegularFile obeys the same flag.
    EXPECT_EQ (read (link, true), "real");
    EXPECT_EQ (read (link, false), "<refused>");
    EXPECT_TRUE (isRegularFile (link, true));
    EXPECT_FALSE (isRegularFile (link, false));
    // A dangling link still counts as existing for pathExists, so writing under its name is
    // refused as targetExists.
    EXPECT_TRUE (pathExists (dangling));
    EXPECT_EQ (write (dangling, "ours", false), FileWriteResult::targetExists);

    // The legacy copy takes the real files only.
    const auto copy = folder.getChildFile ("Copy");
    // The source is the test folder itself, holding the real file and both links; only
    // Real.bvpreset may arrive in Copy.
    EXPECT_TRUE (copyLegacyPresets (folder, copy));
    juce::StringArray copied;
    for (const auto& f : copy.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        copied.add (f.getFileName());
    EXPECT_EQ (copied, juce::StringArray ("Real.bvpreset"));
}

// Characters Windows forbids in file names are stripped. Device names give an empty String
// whatever their case, trailing space or extension, COM0 and LPT0 included. Names that only begin
// like a device name, such as CONSOLE, COM10, LPT or Con Brio, are kept as typed.
TEST (WindowsNames, ReservedNamesAndCharactersAreRefused)
{
    struct Case
    {
        const char* name;
        const char* saved; // nullptr: refused
    };
    const Case cases[] = {
        { "a<b>c:d\"e/f\\g|h?i*j", "abcdefghij" },
        { "CON", nullptr },
        { "con.txt", nullptr },
        { "Nul ", nullptr },
        { "aux", nullptr },
        { "PRN.x.y", nullptr },
        { "COM1", nullptr },
        { "lpt9", nullptr },
        { "COM0", nullptr },
        { "LPT0", nullptr },
        { "COM\xc2\xb9", nullptr },
        { "lpt\xc2\xb3", nullptr },
        { "CONIN$", nullptr },
        { "conout$.log", nullptr },
        { "CONSOLE", "CONSOLE" },
        { "COM10", "COM10" },
        { "LPT", "LPT" },
        { "Con Brio", "Con Brio" },
        { "COM\xc2\xb9"
          "0",
          "COM\xc2\xb9"
          "0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A nullptr in saved becomes an empty String, which is what a refused name must produce.
        EXPECT_EQ (makeLegalPresetName (utf8 (c.name)), c.saved == nullptr ? juce::String() : utf8 (c.saved));
    }
}

// This runs in the real profile folder, so a random hex suffix keeps the name from meeting an
// existing preset. The cleanup object removes the file and any folders this run created.
TEST (WindowsProfile, PresetsSaveListAndLoadUnderNamesOutsideTheAnsiCodePage)
{
    ScopedPresetFolderCleanup cleanup;
    const auto name = utf8 (wideName) + " " + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    const auto file = PresetManager::getUserPresetFile (name);
    ASSERT_FALSE (file.exists());
    // Registered before any save, so the file is removed even when a later ASSERT returns early.
    cleanup.add (file);

    BrevakinAudioProcessor processor;
    auto& manager = processor.presetManager;
    manager.loadFactoryPreset (7);
    ASSERT_EQ (manager.saveUserPreset (name), PresetManager::SaveResult::saved);
    // Saving under the same name again is refused with nameExists until the overwrite flag is
    // passed.
    EXPECT_EQ (manager.saveUserPreset (name), PresetManager::SaveResult::nameExists);
    EXPECT_EQ (manager.saveUserPreset (name, true), PresetManager::SaveResult::saved);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.isAChildOf (findUserProfileFolder()));
    EXPECT_TRUE (manager.listUserPresets().contains (file));

    // Switching to another factory preset before the load shows that loadUserPreset really
    // restores the saved name. Afterwards the bank reads USER and currentFactoryIndex is -1.
    manager.loadFactoryPreset (2);
    EXPECT_TRUE (manager.loadUserPreset (file));
    EXPECT_EQ (manager.getPresetName(), name);
    EXPECT_EQ (manager.getPresetBank(), "USER");
    EXPECT_EQ (manager.currentFactoryIndex, -1);
}

// open reports failure at once for a path that does not exist and for an empty one. poll stays
// idle, so no pending open is left behind.
TEST (WindowsShell, AFolderThatCannotBeOpenedFailsAtOnce)
{
    DesktopOpener opener;
    EXPECT_FALSE (opener.open ("C:\\no such folder\\" + utf8 (wideName)));
    EXPECT_EQ (opener.poll(), DesktopOpener::State::idle);
    EXPECT_FALSE (opener.open ({}));
    EXPECT_EQ (opener.poll(), DesktopOpener::State::idle);
}
