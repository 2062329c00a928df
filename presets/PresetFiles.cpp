/*
 * Reads, writes and copies user preset files. A POSIX section builds the presetfs steps and the
 * readers from raw system calls that can refuse links, cap sizes at maxPresetFileBytes, and retry
 * interrupted reads and writes. The shared section builds the same operations for every platform
 * from those steps. writeFileAtomically first writes the bytes to a flushed temporary file beside
 * the target and only then renames it to the target name, either replacing an existing file or
 * not. copyLegacyPresets fills a hidden staging folder with copies made by writeFileAtomically and
 * renames that folder into place only when every copy succeeded.
 */
#include "presets/PresetFiles.h"
#include "presets/PresetFileSystem.h"

const juce::String presetFileExtension (".bvpreset");

juce::String presetfs::randomHex()
{
    // A 64-bit value in hex; callers retry with a new value when a name is taken.
    return juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
}

//==============================================================================
// The POSIX file system. Windows has its own forms in PresetFilesWindows.cpp.
#if ! JUCE_WINDOWS

 #include <algorithm>
 #include <cerrno>
 #include <cstdio>
 #include <cstdlib>
 #include <cstring>
 #include <dirent.h>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>

namespace
{
const char* pathOf (const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}

// An empty File fails without a system call. lstat describes a link itself rather than its target,
// so callers can refuse links.
bool statPath (const juce::File& file, struct stat& st, bool followLinks)
{
    if (file == juce::File())
        return false;
    const auto path = file.getFullPathName();
    return (followLinks ? ::stat (path.toRawUTF8(), &st) : ::lstat (path.toRawUTF8(), &st)) == 0;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. EINTR is
// retried and any other error gives false.
bool writeAll (int fd, const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto n = ::write (fd, data, numBytes);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        numBytes -= (size_t) n;
    }
    return true;
}

// Well-formed UTF-8: no overlong forms, surrogates or code points beyond U+10FFFF.
bool isStrictUtf8 (const char* text)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    while (*s != 0)
    {
        const unsigned c = *s;
        int extra = 0;
        // The lead byte narrows only the first continuation byte; the later ones are always
        // 80..BF.
        unsigned low = 0x80, high = 0xbf; // allowed range of the first continuation byte
        if (c < 0x80)
        {
            ++s;
            continue;
        }
        // C0 and C1 would start overlong two-byte forms, and F5 and above or a stray continuation
        // byte fall to the final else and give false.
        if (c >= 0xc2 && c <= 0xdf)
            extra = 1;
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            // After E0 the next byte must be A0 or more, which refuses overlong forms; after ED it
            // must be at most 9F, which refuses surrogates.
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            // After F0 the next byte must be 90 or more, which refuses overlong forms; after F4 it
            // must be at most 8F, which stops at U+10FFFF.
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;
        ++s;
        for (int k = 0; k < extra; ++k, ++s)
        {
            // A terminating NUL inside a sequence is below 0x80 and fails here, so the scan never
            // passes the end of the text.
            if (*s < (k == 0 ? low : 0x80u) || *s > (k == 0 ? high : 0xbfu))
                return false;
        }
    }
    return true;
}

} // namespace

bool presetfs::isRealFolder (const juce::File& file)
{
    struct stat st
    {
    };
    return statPath (file, st, false) && S_ISDIR (st.st_mode);
}

bool presetfs::isPresetSizedRegularFile (const juce::File& file)
{
    struct stat st
    {
    };
    // lstat is used, so a link to a regular file does not count, and the size cap is checked
    // before anything is read.
    return statPath (file, st, false) && S_ISREG (st.st_mode) && (uint64_t) st.st_size <= maxPresetFileBytes;
}

presetfs::NewFolder presetfs::makeNewFolder (const juce::File& folder)
{
    if (::mkdir (pathOf (folder), 0755) == 0)
        return NewFolder::made;
    // EEXIST is reported apart from other errors so that callers can retry with another name.
    return errno == EEXIST ? NewFolder::exists : NewFolder::failed;
}

// The folder's entry for a new or renamed file reaches the disk as well (best effort).
void presetfs::syncFolder (const juce::File& folder)
{
    const int fd = ::open (pathOf (folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        (void) ::fsync (fd);
        ::close (fd);
    }
}

// Renames `from` to `to` unless `to` exists at that moment, decided by the file
// system in one step where it can.
FileWriteResult presetfs::renameWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto source = from.getFullPathName();
    const auto destination = to.getFullPathName();

 #ifdef RENAME_NOREPLACE
    // RENAME_NOREPLACE is only defined where renameat2 exists; elsewhere the link and
    // look-then-rename steps below do the work.
    if (::renameat2 (AT_FDCWD, source.toRawUTF8(), AT_FDCWD, destination.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return FileWriteResult::written;
    if (errno == EEXIST)
        return FileWriteResult::targetExists;
    // These errors mean the kernel or file system lacks the flag, so the code falls back; any
    // other error is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return FileWriteResult::failed;
 #endif

    // File systems without that flag: a hard link refuses a taken name just as well.
    if (::link (source.toRawUTF8(), destination.toRawUTF8()) == 0)
    {
        ::unlink (source.toRawUTF8());
        // The link already gives the file its new name, and removing the old one completes the
        // move.
        return FileWriteResult::written;
    }
    if (errno == EEXIST)
        return FileWriteResult::targetExists;

    // Neither (no hard links, or a folder): look, then rename.
    if (pathExists (to))
        return FileWriteResult::targetExists;
    return ::rename (source.toRawUTF8(), destination.toRawUTF8()) == 0 ? FileWriteResult::written
                                                                       : FileWriteResult::failed;
}

juce::Array<juce::File> findEntriesWithExtension (const juce::File& folder, const juce::String& extension)
{
    juce::Array<juce::File> found;
    if (folder == juce::File())
        return found;
    DIR* dir = ::opendir (pathOf (folder));
    if (dir == nullptr)
        return found;

    const auto suffix = extension.toStdString();
    // Suffixes are compared exactly, so ".BVPRESET" is not found. Names that are not well-formed
    // UTF-8 are skipped before they are converted.
    while (const auto* entry = ::readdir (dir))
    {
        const char* name = entry->d_name;
        const auto length = std::strlen (name);
        if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0 || length < suffix.size()
            || std::strcmp (name + length - suffix.size(), suffix.c_str()) != 0 || ! isStrictUtf8 (name))
            continue;
        // Joined by hand: getChildFile would take a name starting with "~" for a home folder.
        found.add (juce::File (folder.getFullPathName() + "/" + juce::String::fromUTF8 (name, (int) length)));
    }
    ::closedir (dir);
    return found;
}

juce::File findUserProfileFolder()
{
    // A relative (or "~") home would be resolved against the working folder, or
    // expand into itself; only an absolute one is taken.
    if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] != '/')
        return {};

    // With HOME unset the framework's own lookup decides; the result must be an existing folder.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    if (home == juce::File() || ! home.isDirectory())
        return {};
    return home;
}

bool isRegularFile (const juce::File& file, bool followLinks)
{
    struct stat st
    {
    };
    return statPath (file, st, followLinks) && S_ISREG (st.st_mode);
}

bool pathExists (const juce::File& file)
{
    struct stat st
    {
    };
    // lstat is used, so a dangling link still counts as existing.
    return statPath (file, st, false);
}

bool readPresetFile (const juce::File& file, juce::MemoryBlock& out, bool followLinks)
{
    if (file == juce::File())
        return false;

    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    // Without followLinks, O_NOFOLLOW refuses a link as the last part of the path. fstat then
    // checks the file that was actually opened, not the path.
    const int fd = ::open (pathOf (file), flags);
    if (fd < 0)
        return false;

    struct stat st
    {
    };
    bool ok = ::fstat (fd, &st) == 0 && S_ISREG (st.st_mode) && st.st_size >= 0
              && (uint64_t) st.st_size <= maxPresetFileBytes;

    juce::MemoryBlock bytes;
    if (ok)
    {
        // The size may change while we read: never take more than the cap.
        bytes.setSize ((size_t) st.st_size + 1);
        // The buffer is one byte larger than the stated size, so a file that grew is noticed. For
        // a 100-byte file the buffer is 101 bytes, and a read of 100 followed by 0 ends with total
        // 100.
        size_t total = 0;
        for (;;)
        {
            if (total == bytes.getSize())
            {
                if (total > maxPresetFileBytes)
                {
                    ok = false;
                    break;
                }
                // If the file grew to 150 bytes, the first 101 bytes fill the buffer and it grows
                // to 203, capped at maxPresetFileBytes + 1. Filling that cap-sized buffer makes
                // total exceed the cap, and the file is refused.
                bytes.setSize (std::min (total * 2 + 1, maxPresetFileBytes + 1));
            }
            const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + total, bytes.getSize() - total);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            total += (size_t) n;
        }
        ok = ok && total <= maxPresetFileBytes;
        bytes.setSize (total);
    }
    ::close (fd);

    if (! ok)
        return false;
    // On failure `out` is left untouched.
    out = std::move (bytes);
    return true;
}

juce::File presetfs::writeTemporaryFile (const juce::File& folder, const void* data, size_t numBytes)
{
    juce::File temp;
    int fd = -1;
    // O_EXCL and O_NOFOLLOW make the open fail on any existing file or link at the name. Only that
    // case (EEXIST) is retried, at most 8 times, and every other error gives up.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        temp = folder.getChildFile (".bvsave-" + randomHex() + ".tmp");
        fd = ::open (pathOf (temp), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return {};
    }
    if (fd < 0)
        return {};

    bool ok = writeAll (fd, static_cast<const char*> (data), numBytes);
    // fsync and close are written first in each condition, so they run even when an earlier step
    // failed. A failure in either still counts against the result.
    ok = (::fsync (fd) == 0) && ok;
    ok = (::close (fd) == 0) && ok;
    if (ok)
        return temp;
    ::unlink (pathOf (temp));
    return {};
}

bool presetfs::replaceFile (const juce::File& from, const juce::File& to)
{
    // POSIX rename replaces an existing file in one step.
    return ::rename (pathOf (from), pathOf (to)) == 0;
}

void presetfs::removeFile (const juce::File& file)
{
    ::unlink (pathOf (file));
}

#endif // ! JUCE_WINDOWS

//==============================================================================
// Shared by every platform.

namespace
{
bool isReservedDeviceName (const juce::String& name)
{
    // The stem is everything before the first dot, with trailing spaces trimmed, in capitals, so
    // "com3 .bvpreset" gives "COM3".
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
#if JUCE_WINDOWS
    // Windows also opens the console and the ports numbered 0 and with superscript
    // digits under these names, whatever the folder.
    if (stem == "CONIN$" || stem == "CONOUT$")
        return true;
    if (stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT"))
        && (stem[3] == '0' || stem[3] == 0xb9 || stem[3] == 0xb2 || stem[3] == 0xb3))
        return true;
#endif
    // Only a single digit counts: "COM10" has five letters and is not reserved.
    return stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT")) && stem[3] >= '1'
           && stem[3] <= '9';
}

} // namespace

bool isControlCharacter (juce::juce_wchar c) noexcept
{
    // Covers the C0 controls, DEL and the C1 controls, and the Unicode line and paragraph
    // separators.
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
}

juce::String makeLegalPresetName (const juce::String& name)
{
    juce::String kept;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isControlCharacter (*p))
            kept += juce::String::charToString (*p);

    // Trimming again removes spaces that the legalising left at the ends. A name that is empty,
    // only dots such as "..", or a device name gives the empty string, meaning refused.
    const auto legal = juce::File::createLegalFileName (kept.trim()).trim();
    if (legal.isEmpty() || legal.containsOnly (".") || isReservedDeviceName (legal))
        return {};
    return legal;
}

FileWriteResult writeFileAtomically (const juce::File& target, const void* data, size_t numBytes, bool replaceExisting)
{
    if (target == juce::File())
        return FileWriteResult::failed;

    // The temporary file sits in the target's own folder, so the rename that follows never crosses
    // file systems.
    const auto folder = target.getParentDirectory();
    const auto temp = presetfs::writeTemporaryFile (folder, data, numBytes);
    if (temp == juce::File())
        return FileWriteResult::failed;

    auto result = FileWriteResult::failed;
    if (replaceExisting)
        result = presetfs::replaceFile (temp, target) ? FileWriteResult::written : FileWriteResult::failed;
    else
        result = presetfs::renameWithoutReplacing (temp, target);

    // The temporary file is removed for every result but written, including targetExists. The
    // folder is synced only when the new entry exists.
    if (result != FileWriteResult::written)
        presetfs::removeFile (temp);
    else
        presetfs::syncFolder (folder);
    return result;
}

bool copyLegacyPresets (const juce::File& legacyFolder, const juce::File& targetFolder)
{
    // Success here means there is nothing to copy.
    if (legacyFolder == juce::File() || targetFolder == juce::File())
        return true;
    // A legacy path that is a link is not copied. Any existing target path, whether file, folder
    // or link, is left alone and reported as success.
    if (! presetfs::isRealFolder (legacyFolder) || pathExists (targetFolder))
        return true;

    const auto parent = targetFolder.getParentDirectory();
    if (! parent.createDirectory().wasOk())
        return false;

    juce::File staging;
    bool made = false;
    // An existing staging name is retried with a new random part, up to 8 times, while any other
    // failure stops the copy.
    for (int attempt = 0; attempt < 8 && ! made; ++attempt)
    {
        staging = parent.getChildFile ("." + targetFolder.getFileName() + "-copy-" + presetfs::randomHex());
        const auto outcome = presetfs::makeNewFolder (staging);
        made = outcome == presetfs::NewFolder::made;
        if (outcome == presetfs::NewFolder::failed)
            return false;
    }
    if (! made)
        return false;

    bool ok = true;
    for (const auto& file : findEntriesWithExtension (legacyFolder, presetFileExtension))
    {
        if (! presetfs::isPresetSizedRegularFile (file))
            continue; // links, FIFOs, folders and files far too large for a preset

        juce::MemoryBlock bytes;
        // Files are read without following links and written into staging without replacing. The
        // first failure stops the whole copy.
        if (! readPresetFile (file, bytes, false)
            || writeFileAtomically (staging.getChildFile (file.getFileName()), bytes.getData(), bytes.getSize(), false)
                   != FileWriteResult::written)
        {
            ok = false;
            break;
        }
    }

    if (ok)
    {
        // Another process may have made the folder meanwhile: then that copy stands.
        ok = presetfs::renameWithoutReplacing (staging, targetFolder) != FileWriteResult::failed;
        if (ok)
            presetfs::syncFolder (parent);
    }

    // Staging is still there only when the copy failed or the target appeared first; after a
    // successful rename it no longer exists.
    if (presetfs::isRealFolder (staging))
        staging.deleteRecursively (false);
    return ok;
}
