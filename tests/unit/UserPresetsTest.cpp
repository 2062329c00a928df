#include <gtest/gtest.h>

#include "PresetTestSupport.h"

#include "engine/plugin/PatternTree.h"
#include "engine/plugin/PluginProcessor.h"
#include "presets/PresetFiles.h"
#include "presets/PresetManager.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using SaveResult = PresetManager::SaveResult;

// Points HOME somewhere else for the lifetime of the object (nullptr: unset).
class ScopedHome
{
public:
    explicit ScopedHome (const char* value)
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        if (value != nullptr)
            ::setenv ("HOME", value, 1);
        else
            ::unsetenv ("HOME");
    }

    ~ScopedHome()
    {
        if (previous.has_value())
            ::setenv ("HOME", previous->c_str(), 1);
        else
            ::unsetenv ("HOME");
    }

private:
    std::optional<std::string> previous;
};

void writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr)) << file.getFullPathName();
}

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

void listInto (const fs::path& root, const fs::path& dir, std::map<std::string, std::string>& result)
{
    std::error_code ec;
    for (fs::directory_iterator it (dir, ec), end; ! ec && it != end; it.increment (ec))
    {
        const auto status = fs::symlink_status (it->path(), ec);
        std::string description = std::to_string ((int) status.type());
        if (status.type() == fs::file_type::symlink)
            description += " -> " + fs::read_symlink (it->path(), ec).string();
        else if (status.type() == fs::file_type::regular)
        {
            const auto size = fs::file_size (it->path(), ec);
            description += " " + std::to_string (size);
            if (size < (2u << 20))
                description += " " + juce::File (it->path().string()).loadFileAsString().toStdString();
        }
        result[fs::relative (it->path(), root, ec).string()] = description;
        if (status.type() == fs::file_type::directory)
            listInto (root, it->path(), result);
    }
}

// Everything under a folder, links and special files included but never followed:
// kind, size and (for small files) the bytes.
std::map<std::string, std::string> folderContents (const juce::File& root)
{
    std::map<std::string, std::string> result;
    listInto (pathOf (root), pathOf (root), result);
    return result;
}

juce::String presetText (const juce::String& root, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<" + root
           + " presetName=\"Inside\" presetBank=\"USER\">\r\n" + children + "</" + root + ">\r\n";
}

Pattern lockedPattern()
{
    Pattern pat;
    pat.steps[0] = { true, 7, 1, 0.25f, true, 0.75f, true, 0.5f, 3, 2.5f, 1000.0f };
    pat.steps[9].on = true;
    pat.steps[31].note = -5;
    pat.mod[3] = -0.5f;
    return pat;
}

class UserPresetTest : public ::testing::Test
{
protected:
    // A new path for every test: the legacy copy is settled once per profile path.
    juce::File home =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getNonexistentChildFile (
                "brevakin-home-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), "", false);
    bool homeMade = home.createDirectory().wasOk();
    ScopedHome scopedHome { home.getFullPathName().toRawUTF8() };

    juce::File presets = home.getChildFile ("Library/Audio/Presets");
    juce::File folder = presets.getChildFile ("ZELPH Zorovaz/Brevakin");
    juce::File legacy = presets.getChildFile ("Merrowin/Brevakin");

    BrevakinAudioProcessor processor;
    PresetManager& manager = processor.presetManager;

    ~UserPresetTest() override { home.deleteRecursively (false); }

    void SetUp() override { ASSERT_TRUE (homeMade); }

    juce::RangedAudioParameter& param (const juce::String& id) { return *processor.apvts.getParameter (id); }
    float plain (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }
    void setPlain (const juce::String& id, float value)
    {
        param (id).setValueNotifyingHost (param (id).convertTo0to1 (value));
    }

    float plainDefault (const juce::String& id)
    {
        auto& p = param (id);
        const auto& range = p.getNormalisableRange();
        return range.snapToLegalValue (range.convertFrom0to1 (p.getDefaultValue()));
    }

    using Snapshot = PresetSnapshot;
    Snapshot snapshot() { return takePresetSnapshot (processor); }
    void expectUnchanged (const Snapshot& before) { expectPresetUnchanged (processor, before); }

    juce::String savedText (const juce::String& name)
    {
        return folder.getChildFile (name + ".bvpreset").loadFileAsString();
    }
};

juce::StringArray fileNames (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getFileName());
    return names;
}
} // namespace

//==============================================================================
TEST_F (UserPresetTest, FolderLiesUnderTheHomeFolder)
{
    EXPECT_EQ (PresetManager::getUserPresetFolder(), folder);
    EXPECT_FALSE (folder.exists()); // asking creates nothing
    EXPECT_EQ (PresetManager::getUserPresetFile ("  Deep Bass "), folder.getChildFile ("Deep Bass.bvpreset"));
    EXPECT_TRUE (manager.listUserPresets().isEmpty());
}

TEST_F (UserPresetTest, GoldenFileFormat)
{
    setPlain ("seqMode", 1.0f); // written like every other parameter
    processor.patternStore.replaceAndPublish (lockedPattern());

    ASSERT_EQ (manager.saveUserPreset ("Golden"), SaveResult::saved);
    const auto file = folder.getChildFile ("Golden.bvpreset");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();

    // Every line ends in CR LF.
    EXPECT_TRUE (text.endsWith ("\r\n"));
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1);

    // Declaration, a blank line, the root with its attributes in order, then the parameters.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                  "\r\n"
                                  "<PARAMETERS presetName=\"Golden\" presetBank=\"USER\">\r\n"
                                  "  <PARAM id=\"accent\" value=\"0.699999988079071\"/>\r\n"
                                  "  <PARAM id=\"ampAttack\" value=\"0.3000000715255737\"/>\r\n"))
        << text.substring (0, 300);

    // Long elements wrap once 60 characters are written (not counting the indent),
    // continuation lines under the first attribute.
    EXPECT_TRUE (
        text.contains ("  <PATTERN version=\"1\">\r\n"
                       "    <STEP i=\"0\" on=\"1\" note=\"7\" oct=\"1\" vel=\"0.25\" acc=\"1\" gate=\"0.75\"\r\n"
                       "          slide=\"1\" prob=\"0.5\" rat=\"3\" lkIdx=\"2.5\" lkCut=\"1000.0\" mod=\"0.0\"/>\r\n"
                       "    <STEP i=\"1\" on=\"0\" note=\"0\" oct=\"0\" vel=\"0.800000011920929\" acc=\"0\"\r\n"
                       "          gate=\"0.5\" slide=\"0\" prob=\"1.0\" rat=\"1\" mod=\"0.0\"/>\r\n"))
        << text;
    EXPECT_TRUE (
        text.endsWith ("    <STEP i=\"31\" on=\"0\" note=\"-5\" oct=\"0\" vel=\"0.800000011920929\" acc=\"0\"\r\n"
                       "          gate=\"0.5\" slide=\"0\" prob=\"1.0\" rat=\"1\" mod=\"0.0\"/>\r\n"
                       "  </PATTERN>\r\n"
                       "</PARAMETERS>\r\n"));

    // 69 PARAM children in the tree's order, each with id then value, and PATTERN last.
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    const auto live = processor.apvts.copyState();
    ASSERT_EQ (xml->getNumChildElements(), 70);
    for (int i = 0; i < 69; ++i)
    {
        const auto* child = xml->getChildElement (i);
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
        EXPECT_EQ (child->getStringAttribute ("id"), live.getChild (i).getProperty ("id").toString());
    }
    EXPECT_EQ (xml->getChildByAttribute ("id", "seqMode")->getStringAttribute ("value"), "1.0");
    const auto* pattern = xml->getChildElement (69);
    EXPECT_EQ (pattern->getTagName(), "PATTERN");
    EXPECT_EQ (pattern->getNumChildElements(), 32);

    // Nothing else in the folder: the temporary file is gone.
    EXPECT_EQ (fileNames (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*")),
               juce::StringArray ("Golden.bvpreset"));
}

TEST_F (UserPresetTest, SaveListLoadRoundTrip)
{
    // Every parameter away from its default, a pattern with locks.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (0.37f);
    processor.patternStore.replaceAndPublish (lockedPattern());
    std::map<juce::String, float> saved;
    for (const auto& id : allParameterIds())
        saved[id] = plain (id);

    ASSERT_EQ (manager.saveUserPreset ("  Round Trip  "), SaveResult::saved);
    EXPECT_EQ (manager.getPresetName(), "Round Trip");
    EXPECT_EQ (manager.getPresetBank(), "USER");
    EXPECT_EQ (manager.currentFactoryIndex, -1);

    const auto list = manager.listUserPresets();
    ASSERT_EQ (list.size(), 1);
    EXPECT_EQ (list[0], folder.getChildFile ("Round Trip.bvpreset"));

    // Somewhere else entirely, with mode and quality switched.
    manager.loadFactoryPreset (12);
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (0.91f);
    const float seqMode = plain ("seqMode"), oversampling = plain ("oversampling");
    ASSERT_NE (seqMode, saved["seqMode"]);

    ASSERT_TRUE (manager.loadUserPreset (list[0]));
    for (const auto& id : allParameterIds())
    {
        if (id == "seqMode" || id == "oversampling")
            continue;
        EXPECT_NEAR (plain (id), saved[id], 1.0e-4f * std::max (1.0f, std::abs (saved[id]))) << id;
    }
    EXPECT_EQ (plain ("seqMode"), seqMode);
    EXPECT_EQ (plain ("oversampling"), oversampling);
    EXPECT_TRUE (patternsEqual (processor.patternStore.copyEditPattern(), lockedPattern()));
    EXPECT_TRUE (patternsEqual (processor.patternStore.acquirePattern(), lockedPattern()));
    EXPECT_EQ (manager.getPresetName(), "Round Trip");
    EXPECT_EQ (manager.getPresetBank(), "USER");
    EXPECT_EQ (manager.currentFactoryIndex, -1);
}

TEST_F (UserPresetTest, FilesReEncodedByOtherEditorsLoad)
{
    // Editors elsewhere add a byte-order mark or save as UTF-16, leaving the
    // declaration saying "UTF-8"; the preset is the same.
    setPlain ("cutoff", 777.0f);
    processor.patternStore.replaceAndPublish (lockedPattern());
    ASSERT_EQ (manager.saveUserPreset ("Source"), SaveResult::saved);
    const auto text = savedText ("Source");
    ASSERT_TRUE (text.contains ("encoding=\"UTF-8\""));

    const auto utf16 = [&] (bool littleEndian, bool mark)
    {
        juce::MemoryOutputStream out;
        if (mark)
            out.write (littleEndian ? "\xff\xfe" : "\xfe\xff", 2);
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = (uint16_t) *p; // the text is all within the basic plane
            littleEndian ? out.writeShort ((short) c) : out.writeShortBigEndian ((short) c);
        }
        return out.getMemoryBlock();
    };
    const auto utf8Bom = [&]
    {
        juce::MemoryOutputStream out;
        out.write ("\xef\xbb\xbf", 3);
        out << text;
        return out.getMemoryBlock();
    };

    const std::pair<const char*, juce::MemoryBlock> encodings[] = {
        { "UTF-8 with a byte-order mark", utf8Bom() },
        { "UTF-16 little-endian with a mark", utf16 (true, true) },
        { "UTF-16 big-endian with a mark", utf16 (false, true) },
        { "UTF-16 little-endian without a mark", utf16 (true, false) },
    };
    for (const auto& [what, bytes] : encodings)
    {
        SCOPED_TRACE (what);
        manager.loadFactoryPreset (3);
        const auto file = folder.getChildFile ("Encoded.bvpreset");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (manager.loadUserPreset (file));
        EXPECT_NEAR (plain ("cutoff"), 777.0f, 0.05f);
        EXPECT_TRUE (patternsEqual (processor.patternStore.copyEditPattern(), lockedPattern()));
    }
}

TEST_F (UserPresetTest, RootTagIsComparedWithoutRegardToCase)
{
    const juce::String children = "  <PARAM id=\"cutoff\" value=\"1234.5\"/>\r\n";
    struct Case
    {
        const char* root;
        bool accepted;
    };
    for (const auto& c : { Case { "PARAMETERS", true }, Case { "parameters", true }, Case { "Parameters", true },
                           Case { "pArAmEtErS", true }, Case { "PARAMETER", false }, Case { "PARAMETERSX", false },
                           Case { "PRESET", false }, Case { "STATE", false } })
    {
        SCOPED_TRACE (c.root);
        manager.loadFactoryPreset (0);
        const auto before = snapshot();
        const auto file = folder.getChildFile ("Case.bvpreset");
        writeText (file, presetText (c.root, children));

        EXPECT_EQ (manager.loadUserPreset (file), c.accepted);
        if (c.accepted)
        {
            EXPECT_NEAR (plain ("cutoff"), 1234.5f, 0.05f);
            EXPECT_EQ (manager.getPresetName(), "Case");
        }
        else
            expectUnchanged (before);
    }
}

TEST_F (UserPresetTest, ParameterValuesThatAreNotFiniteNumbersGiveTheDefault)
{
    struct Case
    {
        const char* attributes;
        float expected;
    };
    const Case cases[] = {
        { "value=\"1234.5\"", 1234.5f }, { "value=\" 800 \"", 800.0f },
        { "value=\"1e5\"", 20000.0f },                     // a number, pulled into the range
        { "value=\"-1\"", 20.0f },       { "", 20000.0f }, // no value
        { "value=\"\"", 20000.0f },      { "value=\"nan\"", 20000.0f },
        { "value=\"NaN\"", 20000.0f },   { "value=\"inf\"", 20000.0f },
        { "value=\"-inf\"", 20000.0f },  { "value=\"1e39\"", 20000.0f }, // beyond a float
        { "value=\"abc\"", 20000.0f },   { "value=\"12abc\"", 20000.0f },
        { "value=\"0x400\"", 20000.0f }, { "value=\"1,5\"", 20000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        setPlain ("cutoff", 500.0f);
        const auto file = folder.getChildFile ("Value.bvpreset");
        writeText (file, presetText ("PARAMETERS", "  <PARAM id=\"cutoff\" " + juce::String (c.attributes) + "/>\r\n"));
        ASSERT_TRUE (manager.loadUserPreset (file));
        EXPECT_NEAR (plain ("cutoff"), c.expected, 0.05f);
    }
}

TEST_F (UserPresetTest, MissingParameterGivesItsDefaultAndMissingPatternKeepsTheCurrentOne)
{
    setPlain ("cutoff", 500.0f);
    setPlain ("resonance", 0.9f);
    setPlain ("seqMode", 1.0f);
    processor.patternStore.replaceAndPublish (lockedPattern());

    const auto file = folder.getChildFile ("Sparse.bvpreset");
    writeText (file, presetText ("PARAMETERS", "  <PARAM id=\"glide\" value=\"100\"/>\r\n"
                                               "  <PARAM id=\"seqMode\" value=\"0\"/>\r\n"));
    ASSERT_TRUE (manager.loadUserPreset (file));

    EXPECT_FLOAT_EQ (plain ("glide"), 100.0f);
    EXPECT_FLOAT_EQ (plain ("cutoff"), plainDefault ("cutoff"));
    EXPECT_FLOAT_EQ (plain ("resonance"), plainDefault ("resonance"));
    EXPECT_EQ (plain ("seqMode"), 1.0f); // never taken from a preset
    EXPECT_TRUE (patternsEqual (processor.patternStore.copyEditPattern(), lockedPattern()));
}

TEST_F (UserPresetTest, ShownNameComesFromTheFileName)
{
    struct Case
    {
        const char* fileName;
        const char* shown;
    };
    for (const auto& c : { Case { "On Disk.bvpreset", "On Disk" }, Case { "v1.2 lead.bvpreset", "v1.2 lead" },
                           Case { "no extension", "no extension" } })
    {
        const auto file = folder.getChildFile (c.fileName);
        writeText (file, presetText ("PARAMETERS", ""));
        ASSERT_TRUE (manager.loadUserPreset (file)) << c.fileName;
        EXPECT_EQ (manager.getPresetName(), c.shown);
        EXPECT_EQ (manager.getPresetBank(), "USER");
    }
}

TEST_F (UserPresetTest, ListingIsOrderedWithoutRegardToCaseAndHoldsOnlyPresetFiles)
{
    for (const auto* name :
         { "b.bvpreset", "C.bvpreset", "A.bvpreset", "notes.txt", "D.bvpreset.tmp", ".bvsave-1.tmp" })
        writeText (folder.getChildFile (name), presetText ("PARAMETERS", ""));
    folder.getChildFile ("Folder.bvpreset").createDirectory();
    ASSERT_EQ (::mkfifo (pathOf (folder.getChildFile ("Fifo.bvpreset")).c_str(), 0644), 0);
    ASSERT_EQ (::symlink ("Loop.bvpreset", pathOf (folder.getChildFile ("Loop.bvpreset")).c_str()), 0);
    writeText (folder.getChildFile ("Sub/E.bvpreset"), presetText ("PARAMETERS", ""));
    // Names the framework cannot decode safely (an overlong sequence made its listing
    // write past a buffer) are left out; a name starting with "~" stays in this folder.
    const char* const rawNames[] = { "\xc0\x80YYYYYYYYYYYYYYYYYYYYYYYYYYYY.bvpreset", "\xed\xa0\x80.bvpreset",
                                     "\xff.bvpreset" };
    for (const char* raw : rawNames)
        ::close (::open ((pathOf (folder) + "/" + raw).c_str(), O_CREAT | O_WRONLY, 0644));
    writeText (juce::File (folder.getFullPathName() + "/~Tilde.bvpreset"), presetText ("PARAMETERS", ""));
    writeText (juce::File (folder.getFullPathName() + juce::String::fromUTF8 ("/\xc3\xa9t\xc3\xa9.bvpreset")),
               presetText ("PARAMETERS", ""));

    const auto listed = manager.listUserPresets();
    juce::StringArray expected ({ "A.bvpreset", "b.bvpreset", "C.bvpreset", "~Tilde.bvpreset" });
    expected.add (juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9.bvpreset"));
    EXPECT_EQ (fileNames (listed), expected);
    for (const auto& file : listed)
        EXPECT_EQ (file.getParentDirectory(), folder);

    // The fixture clears the folder with the framework's listing: the raw names go first.
    for (const char* raw : rawNames)
        ::unlink ((pathOf (folder) + "/" + raw).c_str());
}

TEST_F (UserPresetTest, SavedNamesAreCleanedOrRefused)
{
    struct Case
    {
        const char* name;
        const char* saved;
    }; // saved nullptr: refused
    const Case cases[] = {
        { "  Deep Bass  ", "Deep Bass" },
        { "a/b", "ab" },
        { "x:y?", "xy" },
        { "../up", "..up" },
        { "Tab\tName", "TabName" },
        { "Line\r\nBreak", "LineBreak" },
        { "CONSOLE", "CONSOLE" },
        { "Nuit d\xc3\xa9j\xc3\xa0 vue", "Nuit d\xc3\xa9j\xc3\xa0 vue" },
        { "", nullptr },
        { "   ", nullptr },
        { ".", nullptr },
        { "..", nullptr },
        { " ... ", nullptr },
        { "///", nullptr },
        { "CON", nullptr },
        { "con", nullptr },
        { "Nul.old", nullptr },
        { "COM1", nullptr },
        { "lpt9", nullptr },
        { "\x01", nullptr },
        { "\x01/\x7f", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.deleteRecursively (false);
        manager.loadFactoryPreset (3);
        const auto before = snapshot();
        const auto name = juce::String::fromUTF8 (c.name);

        const auto result = manager.saveUserPreset (name);
        if (c.saved == nullptr)
        {
            EXPECT_EQ (result, SaveResult::invalidName);
            EXPECT_EQ (PresetManager::getLegalPresetName (name), "");
            EXPECT_EQ (PresetManager::getUserPresetFile (name), juce::File());
            expectUnchanged (before);
            EXPECT_FALSE (folder.exists());
        }
        else
        {
            const auto expected = juce::String::fromUTF8 (c.saved);
            EXPECT_EQ (result, SaveResult::saved);
            EXPECT_EQ (PresetManager::getLegalPresetName (name), expected);
            EXPECT_EQ (manager.getPresetName(), expected);
            // Directly inside the folder, and nothing else made.
            EXPECT_EQ (fileNames (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*")),
                       juce::StringArray (expected + ".bvpreset"));
            EXPECT_EQ (folderContents (presets).size(), 3u); // two folders and the file
        }
    }
}

TEST_F (UserPresetTest, NoHomeFolderFailsCleanly)
{
    const auto blockingFile = home.getChildFile ("plain file");
    writeText (blockingFile, "x");
    const auto missing = home.getChildFile ("missing");
    const bool rootLibraryExisted = juce::File ("/Library").exists();

    for (const auto& value : { juce::String(), juce::String ("relative/home"), juce::String ("~"),
                               missing.getFullPathName(), blockingFile.getFullPathName() })
    {
        SCOPED_TRACE (value);
        ScopedHome badHome (value.toRawUTF8());
        const auto before = snapshot();

        EXPECT_EQ (PresetManager::getUserPresetFolder(), juce::File());
        EXPECT_EQ (PresetManager::getUserPresetFile ("Name"), juce::File());
        EXPECT_TRUE (manager.listUserPresets().isEmpty());
        EXPECT_EQ (manager.saveUserPreset ("Name"), SaveResult::failed);
        expectUnchanged (before);
    }
    EXPECT_FALSE (missing.exists());
    EXPECT_EQ (juce::File ("/Library").exists(), rootLibraryExisted);
}

TEST_F (UserPresetTest, FailedSaveChangesNothing)
{
    // The folder cannot be made: a file stands where a parent folder should be.
    writeText (home.getChildFile ("Library"), "not a folder");
    manager.loadFactoryPreset (5);
    const auto before = snapshot();
    const auto filesBefore = folderContents (home);

    EXPECT_EQ (manager.saveUserPreset ("Blocked"), SaveResult::failed);
    expectUnchanged (before);
    EXPECT_EQ (folderContents (home), filesBefore);

    // The rename cannot be made: a folder has the preset's name.
    home.getChildFile ("Library").deleteFile();
    folder.getChildFile ("Taken.bvpreset").createDirectory();
    const auto filesBefore2 = folderContents (home);
    EXPECT_EQ (manager.saveUserPreset ("Taken"), SaveResult::failed);
    EXPECT_EQ (manager.saveUserPreset ("Taken", true), SaveResult::failed);
    // Past the look-ahead check, the rename itself fails on the folder.
    const juce::String bytes ("x");
    EXPECT_EQ (writeFileAtomically (folder.getChildFile ("Taken.bvpreset"), bytes.toRawUTF8(), 1, true),
               FileWriteResult::failed);
    expectUnchanged (before);
    EXPECT_EQ (folderContents (home), filesBefore2); // no temporary file left behind
}

TEST_F (UserPresetTest, NoSilentOverwrite)
{
    setPlain ("cutoff", 500.0f);
    ASSERT_EQ (manager.saveUserPreset ("Same"), SaveResult::saved);
    const auto first = savedText ("Same");

    setPlain ("cutoff", 900.0f);
    manager.setPresetInfo ("Other", "X");
    const auto before = snapshot();

    EXPECT_EQ (manager.saveUserPreset ("Same"), SaveResult::nameExists);
    EXPECT_EQ (savedText ("Same"), first);
    expectUnchanged (before);

    EXPECT_EQ (manager.saveUserPreset ("Same", true), SaveResult::saved);
    EXPECT_NE (savedText ("Same"), first);
    EXPECT_TRUE (savedText ("Same").contains ("<PARAM id=\"cutoff\" value=\"900.0\"/>"));
    EXPECT_EQ (manager.getPresetName(), "Same");
}

TEST_F (UserPresetTest, TheWriteItselfRefusesANameTakenMeanwhile)
{
    // A file that appears after any look-ahead check: the rename refuses it.
    folder.createDirectory();
    const auto target = folder.getChildFile ("Race.bvpreset");
    writeText (target, "theirs");

    const juce::String ours ("ours");
    EXPECT_EQ (writeFileAtomically (target, ours.toRawUTF8(), 4, false), FileWriteResult::targetExists);
    EXPECT_EQ (target.loadFileAsString(), "theirs");
    EXPECT_EQ (fileNames (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*")),
               juce::StringArray ("Race.bvpreset"));

    // A dangling link takes the name too.
    const auto link = folder.getChildFile ("Link.bvpreset");
    ASSERT_EQ (::symlink ("nowhere", pathOf (link).c_str()), 0);
    EXPECT_EQ (writeFileAtomically (link, ours.toRawUTF8(), 4, false), FileWriteResult::targetExists);

    EXPECT_EQ (writeFileAtomically (target, ours.toRawUTF8(), 4, true), FileWriteResult::written);
    EXPECT_EQ (target.loadFileAsString(), "ours");
}

//==============================================================================
// Files from outside: each one is refused quickly and leaves state and files alone.
TEST_F (UserPresetTest, HostileFilesFailCleanly)
{
    const juce::String validChildren = "  <PARAM id=\"cutoff\" value=\"100\"/>\r\n";
    const auto valid = presetText ("PARAMETERS", validChildren);

    struct Case
    {
        const char* what;
        std::function<juce::File (const juce::File& dir)> make;
    };

    const auto textFile = [] (const char* name, juce::String text)
    {
        return [name, text] (const juce::File& dir)
        {
            const auto f = dir.getChildFile (name);
            writeText (f, text);
            return f;
            };
    };

    juce::String bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE PARAMETERS [\n <!ENTITY a \"aaaaaaaaaa\">\n";
    for (char c = 'b'; c <= 'k'; ++c)
    {
        bomb << " <!ENTITY " << juce::String::charToString (c) << " \"";
        for (int i = 0; i < 10; ++i)
            bomb << "&" << juce::String::charToString (c - 1) << ";";
        bomb << "\">\n";
    }
    bomb << "]>\n<PARAMETERS presetName=\"&k;\">" << validChildren << "</PARAMETERS>\n";

    const auto deep = "<PARAMETERS>" + juce::String::repeatedString ("<a>", 100000);

    juce::String oversized = valid.upToLastOccurrenceOf ("</PARAMETERS>", false, false) + "<!--";
    oversized << juce::String::repeatedString ("x", (int) maxPresetFileBytes) << "-->"
              << "</PARAMETERS>";

    const std::vector<Case> cases = {
        { "DOCTYPE with a system entity",
          textFile ("System.bvpreset", "<?xml version=\"1.0\"?>\n<!DOCTYPE PARAMETERS [\n"
                                       " <!ENTITY x SYSTEM \"file:///etc/passwd\">\n]>\n"
                                       "<PARAMETERS presetName=\"&x;\">" + validChildren + "</PARAMETERS>\n") },
        { "lower-case doctype", textFile ("Lower.bvpreset", "<!doctype PARAMETERS>\n" + valid) },
        { "entity bomb", textFile ("Bomb.bvpreset", bomb) },
        { "recursive entity",
          textFile ("Recursive.bvpreset", "<!DOCTYPE PARAMETERS [ <!ENTITY r \"&r;&r;\"> ]>\n"
                                          "<PARAMETERS presetName=\"&r;\"/>") },
        { "nesting 100000 deep", textFile ("Deep.bvpreset", deep) },
        { "over 1 MiB", textFile ("Big.bvpreset", oversized) },
        { "100 MB sparse file",
          [&] (const juce::File& dir)
          {
              const auto f = dir.getChildFile ("Huge.bvpreset");
              writeText (f, valid);
              fs::resize_file (pathOf (f), 100u << 20);
              return f;
          } },
        { "FIFO",
          [] (const juce::File& dir)
          {
              const auto f = dir.getChildFile ("Fifo.bvpreset");
              EXPECT_EQ (::mkfifo (pathOf (f).c_str(), 0644), 0);
              return f;
          } },
        { "folder named like a preset",
          [] (const juce::File& dir)
          {
              const auto f = dir.getChildFile ("Folder.bvpreset");
              f.createDirectory();
              return f;
          } },
        { "symlink loop",
          [] (const juce::File& dir)
          {
              const auto f = dir.getChildFile ("Loop.bvpreset");
              EXPECT_EQ (::symlink ("Loop.bvpreset", pathOf (f).c_str()), 0);
              return f;
          } },
        { "dangling symlink",
          [] (const juce::File& dir)
          {
              const auto f = dir.getChildFile ("Dangling.bvpreset");
              EXPECT_EQ (::symlink ("gone.bvpreset", pathOf (f).c_str()), 0);
              return f;
          } },
        { "/dev/zero", [] (const juce::File&) { return juce::File ("/dev/zero"); } },
        { "missing file", [] (const juce::File& dir) { return dir.getChildFile ("Missing.bvpreset"); } },
        { "empty path", [] (const juce::File&) { return juce::File(); } },
        { "empty file", textFile ("Empty.bvpreset", "") },
        { "declaration only", textFile ("Decl.bvpreset", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n") },
        { "cut short", textFile ("Short.bvpreset", valid.substring (0, valid.length() / 2)) },
        { "invalid UTF-8",
          [&] (const juce::File& dir)
          {
              const auto f = dir.getChildFile ("Bytes.bvpreset");
              const auto text = valid.replace ("Inside", "In\x01side").toStdString();
              std::string bytes = text;
              bytes[bytes.find ('\x01')] = '\xff';
              EXPECT_TRUE (f.replaceWithData (bytes.data(), bytes.size()));
              return f;
          } },
        { "binary junk",
          [] (const juce::File& dir)
          {
              const auto f = dir.getChildFile ("Junk.bvpreset");
              juce::MemoryBlock junk (4096);
              juce::Random (7).fillBitsRandomly (junk.getData(), junk.getSize());
              EXPECT_TRUE (f.replaceWithData (junk.getData(), junk.getSize()));
              return f;
          } },
        { "foreign root", textFile ("Foreign.bvpreset", presetText ("PRESET", validChildren)) },
        // Not well-formed: the first value would play and the last be saved.
        { "duplicated value attribute",
          textFile ("Twice.bvpreset", presetText ("PARAMETERS", "  <PARAM id=\"cutoff\" value=\"100\" value=\"200\"/>\r\n")) },
        // Nesting far deeper than ours, behind a comment that once bought it room.
        { "deep nesting after a comment",
          textFile ("Comment.bvpreset", "<PARAMETERS><!--" + juce::String::repeatedString ("</>", 25000) + "-->"
                                            + juce::String::repeatedString ("<a>", 25000) + juce::String::repeatedString ("</a>", 25000)
                                            + "</PARAMETERS>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.createDirectory();
        manager.loadFactoryPreset (2);
        const auto file = c.make (folder);
        const auto before = snapshot();
        const auto filesBefore = folderContents (home);

        // Should the load block on a FIFO, a writer turns up after two seconds and
        // the time check below fails instead of the test hanging.
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::thread rescue (
            [&]
            {
            std::unique_lock<std::mutex> lock (mutex);
            if (! finished.wait_for (lock, std::chrono::seconds (2), [&] { return done; }))
            {
                const int fd = ::open (pathOf (file).c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close (fd);
            }
        });

        const auto start = std::chrono::steady_clock::now();
        const bool loaded = manager.loadUserPreset (file);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        finished.notify_all();
        rescue.join();

        EXPECT_FALSE (loaded);
        EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count(), 1000);
        expectUnchanged (before);
        EXPECT_EQ (folderContents (home), filesBefore);

        // The listing takes none of the special files for a preset.
        for (const auto& listed : manager.listUserPresets())
            EXPECT_TRUE (isRegularFile (listed, true)) << listed.getFullPathName();

        folder.deleteRecursively (false);
    }
}

TEST_F (UserPresetTest, FileAtTheSizeLimitStillLoads)
{
    auto text = presetText ("PARAMETERS", "  <PARAM id=\"cutoff\" value=\"321\"/>\r\n<!--")
                    .upToLastOccurrenceOf ("</PARAMETERS>", false, false);
    const juce::String closing ("--></PARAMETERS>");
    text << juce::String::repeatedString (
        "x", (int) (maxPresetFileBytes - text.getNumBytesAsUTF8() - closing.getNumBytesAsUTF8()))
         << closing;
    ASSERT_EQ ((size_t) text.getNumBytesAsUTF8(), maxPresetFileBytes);

    const auto file = folder.getChildFile ("Limit.bvpreset");
    writeText (file, text);
    ASSERT_TRUE (manager.loadUserPreset (file));
    EXPECT_NEAR (plain ("cutoff"), 321.0f, 0.05f);
}

TEST_F (UserPresetTest, NonFiniteValuesEverywhereLoadAsDefaultsOrClamps)
{
    juce::String children;
    for (const auto& id : allParameterIds())
        children << "  <PARAM id=\"" << id << "\" value=\"nan\"/>\r\n";
    children << "  <PATTERN version=\"1\">\r\n";
    for (int i = 0; i < 32; ++i)
        children << "    <STEP i=\"" << i << "\" on=\"1\" note=\"nan\" oct=\"inf\" vel=\"nan\" gate=\"-inf\""
                 << " prob=\"nan\" rat=\"nan\" lkIdx=\"nan\" lkCut=\"inf\" mod=\"nan\"/>\r\n";
    children << "  </PATTERN>\r\n";

    const auto file = folder.getChildFile ("Nan.bvpreset");
    writeText (file, presetText ("PARAMETERS", children));
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (0.61f);

    ASSERT_TRUE (manager.loadUserPreset (file));
    for (const auto& id : allParameterIds())
    {
        if (id != "seqMode" && id != "oversampling")
        {
            EXPECT_FLOAT_EQ (plain (id), plainDefault (id)) << id;
        }
    }

    const auto pattern = processor.patternStore.copyEditPattern();
    for (const auto& s : pattern.steps)
    {
        EXPECT_TRUE (s.on);
        EXPECT_FLOAT_EQ (s.vel, 0.8f);
        EXPECT_FLOAT_EQ (s.gate, 0.05f); // -inf: the low end
        EXPECT_FLOAT_EQ (s.prob, 1.0f);
        EXPECT_EQ (s.oct, 2);                // inf: the high end
        EXPECT_TRUE (std::isnan (s.lkIdx));  // nan: no lock
        EXPECT_FLOAT_EQ (s.lkCut, 20000.0f); // inf: a lock at the high end
    }
    for (float m : pattern.mod)
        EXPECT_TRUE (std::isfinite (m));
}

//==============================================================================
TEST_F (UserPresetTest, LegacyPresetsAreCopiedOnceWithoutFollowingLinks)
{
    const auto outside = home.getChildFile ("outside.bvpreset");
    writeText (outside, presetText ("PARAMETERS", ""));

    writeText (legacy.getChildFile ("Old A.bvpreset"),
               presetText ("PARAMETERS", "  <PARAM id=\"cutoff\" value=\"111\"/>\r\n"));
    writeText (legacy.getChildFile ("old b.bvpreset"),
               presetText ("PARAMETERS", "  <PARAM id=\"cutoff\" value=\"222\"/>\r\n"));
    writeText (legacy.getChildFile ("readme.txt"), "not a preset");
    writeText (legacy.getChildFile ("Sub.bvpreset/inner.bvpreset"), presetText ("PARAMETERS", ""));
    writeText (legacy.getChildFile ("Sub/deeper.bvpreset"), presetText ("PARAMETERS", ""));
    ASSERT_EQ (::symlink ("..", pathOf (legacy.getChildFile ("Sub/up")).c_str()), 0); // a folder loop
    ASSERT_EQ (::symlink ("Loop.bvpreset", pathOf (legacy.getChildFile ("Loop.bvpreset")).c_str()), 0);
    ASSERT_EQ (::symlink (pathOf (outside).c_str(), pathOf (legacy.getChildFile ("Link.bvpreset")).c_str()), 0);
    ASSERT_EQ (::mkfifo (pathOf (legacy.getChildFile ("Fifo.bvpreset")).c_str(), 0644), 0);
    writeText (legacy.getChildFile ("Huge.bvpreset"), "x");
    fs::resize_file (pathOf (legacy.getChildFile ("Huge.bvpreset")), 100u << 20);
    const auto legacyBefore = folderContents (legacy);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (PresetManager::getUserPresetFolder(), folder);
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count(),
               1000);

    EXPECT_EQ (fileNames (manager.listUserPresets()), juce::StringArray ({ "Old A.bvpreset", "old b.bvpreset" }));
    EXPECT_EQ (fileNames (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*")).size(), 2);
    EXPECT_EQ (folder.getChildFile ("Old A.bvpreset").loadFileAsString(),
               legacy.getChildFile ("Old A.bvpreset").loadFileAsString());
    EXPECT_TRUE (isRegularFile (folder.getChildFile ("old b.bvpreset"), false));
    EXPECT_EQ (folderContents (legacy), legacyBefore); // left in place, untouched
    // No staging folder left beside the preset folder.
    EXPECT_EQ (fileNames (folder.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*")),
               juce::StringArray ("Brevakin"));

    // Once only: presets removed afterwards, folder and all, do not come back.
    folder.deleteRecursively (false);
    EXPECT_EQ (PresetManager::getUserPresetFolder(), folder);
    EXPECT_FALSE (folder.exists());
}

TEST_F (UserPresetTest, LegacyPresetsAreNotCopiedIntoAnExistingFolder)
{
    writeText (legacy.getChildFile ("Old.bvpreset"), presetText ("PARAMETERS", ""));
    writeText (folder.getChildFile ("New.bvpreset"), presetText ("PARAMETERS", ""));

    EXPECT_EQ (PresetManager::getUserPresetFolder(), folder);
    EXPECT_EQ (fileNames (manager.listUserPresets()), juce::StringArray ({ "New.bvpreset" }));
}

TEST_F (UserPresetTest, FailedLegacyCopyIsNotMarkedDone)
{
    writeText (legacy.getChildFile ("Old.bvpreset"), presetText ("PARAMETERS", ""));
    const auto blocker = folder.getParentDirectory(); // "ZELPH Zorovaz" as a plain file
    writeText (blocker, "in the way");

    EXPECT_EQ (PresetManager::getUserPresetFolder(), folder);
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (manager.listUserPresets().isEmpty());

    blocker.deleteFile();
    PresetManager::getUserPresetFolder();
    EXPECT_EQ (fileNames (manager.listUserPresets()), juce::StringArray ({ "Old.bvpreset" }));
}

TEST_F (UserPresetTest, CopyIntoATargetThatAppearedMeanwhileKeepsThatTarget)
{
    writeText (legacy.getChildFile ("Old.bvpreset"), presetText ("PARAMETERS", ""));
    writeText (folder.getChildFile ("Theirs.bvpreset"), presetText ("PARAMETERS", ""));

    EXPECT_TRUE (copyLegacyPresets (legacy, folder));
    EXPECT_EQ (fileNames (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*")),
               juce::StringArray ("Theirs.bvpreset"));
}
