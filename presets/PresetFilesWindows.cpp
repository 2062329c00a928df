// The Windows file system for user presets: the wide-character API throughout, so
// that any path the profile can hold works, whatever the ANSI code page.
// The POSIX forms are in PresetFiles.cpp.

#include "presets/PresetFiles.h"
#include "presets/PresetFileSystem.h"

#if JUCE_WINDOWS

 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>

 #include <algorithm>

namespace
{
const wchar_t* pathOf (const juce::File& file)
{
    return file.getFullPathName().toWideCharPointer();
}

// The attributes of the path itself (a link or junction is not followed).
bool attributesOf (const juce::File& file, WIN32_FILE_ATTRIBUTE_DATA& data)
{
    return file != juce::File() && ::GetFileAttributesExW (pathOf (file), GetFileExInfoStandard, &data) != 0;
}

bool isReparsePoint (DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
bool isFolder (DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
bool isDevice (DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0;
}

uint64_t sizeOf (DWORD high, DWORD low)
{
    return ((uint64_t) high << 32) | low;
}

// Symbolic links, junctions and mount points (the reparse points that stand for
// another name) count as links. Other reparse points, such as the placeholders of
// cloud-synced folders, are the files and folders they hold. A reparse point whose
// kind cannot be read counts as a link.
bool isLink (const juce::File& file, DWORD attributes)
{
    if (! isReparsePoint (attributes))
        return false;
    WIN32_FIND_DATAW found {};
    const auto search = ::FindFirstFileW (pathOf (file), &found);
    if (search == INVALID_HANDLE_VALUE)
        return true;
    ::FindClose (search);
    return IsReparseTagNameSurrogate (found.dwReserved0);
}

bool isLink (HANDLE h, DWORD attributes)
{
    if (! isReparsePoint (attributes))
        return false;
    FILE_ATTRIBUTE_TAG_INFO tag {};
    return ! ::GetFileInformationByHandleEx (h, FileAttributeTagInfo, &tag, sizeof tag)
           || IsReparseTagNameSurrogate (tag.ReparseTag);
}

// A file itself: not a folder, device, link or junction.
bool isPlainFile (const juce::File& file, const WIN32_FILE_ATTRIBUTE_DATA& data)
{
    return ! isFolder (data.dwFileAttributes) && ! isDevice (data.dwFileAttributes)
           && ! isLink (file, data.dwFileAttributes);
}

class Handle
{
public:
    explicit Handle (HANDLE h) : handle (h) {}
    ~Handle() { close(); }
    bool isValid() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle; }
    bool close()
    {
        if (! isValid())
            return true;
        const bool ok = ::CloseHandle (handle) != 0;
        handle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE handle;
    JUCE_DECLARE_NON_COPYABLE (Handle)
};

// Opens the path for reading. With followLinks false a reparse point is opened
// itself (and a link then refused by the caller), never its target.
HANDLE openForReading (const juce::File& file, bool followLinks)
{
    if (file == juce::File())
        return INVALID_HANDLE_VALUE;
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return ::CreateFileW (pathOf (file), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, flags, nullptr);
}

// A file on a disk (not a pipe, console or device), not a folder, and with
// followLinks false not a reparse point; its size in `size`.
bool isRegularOpenFile (HANDLE h, bool followLinks, uint64_t& size)
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (::GetFileType (h) != FILE_TYPE_DISK || ! ::GetFileInformationByHandle (h, &info))
        return false;
    if (isFolder (info.dwFileAttributes) || isDevice (info.dwFileAttributes))
        return false;
    if (! followLinks && isLink (h, info.dwFileAttributes))
        return false;
    size = sizeOf (info.nFileSizeHigh, info.nFileSizeLow);
    return true;
}

bool writeAll (HANDLE h, const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto chunk = (DWORD) std::min<size_t> (numBytes, 1u << 20);
        DWORD written = 0;
        if (! ::WriteFile (h, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        numBytes -= written;
    }
    return true;
}

bool isNameTaken (DWORD error)
{
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}
} // namespace

//==============================================================================
bool presetfs::isRealFolder (const juce::File& folder)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    return attributesOf (folder, data) && isFolder (data.dwFileAttributes) && ! isLink (folder, data.dwFileAttributes);
}

bool presetfs::isPresetSizedRegularFile (const juce::File& file)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    return attributesOf (file, data) && isPlainFile (file, data)
           && sizeOf (data.nFileSizeHigh, data.nFileSizeLow) <= maxPresetFileBytes;
}

presetfs::NewFolder presetfs::makeNewFolder (const juce::File& folder)
{
    if (folder != juce::File() && ::CreateDirectoryW (pathOf (folder), nullptr))
        return NewFolder::made;
    return isNameTaken (::GetLastError()) ? NewFolder::exists : NewFolder::failed;
}

FileWriteResult presetfs::renameWithoutReplacing (const juce::File& from, const juce::File& to)
{
    // Without MOVEFILE_REPLACE_EXISTING the file system itself refuses a taken name.
    if (::MoveFileExW (pathOf (from), pathOf (to), MOVEFILE_WRITE_THROUGH))
        return FileWriteResult::written;
    return isNameTaken (::GetLastError()) ? FileWriteResult::targetExists : FileWriteResult::failed;
}

void presetfs::syncFolder (const juce::File&)
{
    // Nothing to do: the renames are made with MOVEFILE_WRITE_THROUGH, which returns
    // once the folder's new entry is on the disk.
}

//==============================================================================
// Names come from the system as UTF-16, which the framework converts soundly.
juce::Array<juce::File> findEntriesWithExtension (const juce::File& folder, const juce::String& extension)
{
    juce::Array<juce::File> found;
    if (folder == juce::File())
        return found;
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, "*" + extension, juce::File::findFilesAndDirectories))
        found.add (entry.getFile());
    return found;
}

juce::File findUserProfileFolder()
{
    // The framework asks the shell for the profile folder (CSIDL_PROFILE).
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    if (home == juce::File() || ! home.isDirectory())
        return {};
    return home;
}

bool isRegularFile (const juce::File& file, bool followLinks)
{
    if (! followLinks)
    {
        WIN32_FILE_ATTRIBUTE_DATA data {};
        return attributesOf (file, data) && isPlainFile (file, data);
    }

    Handle h (openForReading (file, true));
    uint64_t size = 0;
    return h.isValid() && isRegularOpenFile (h.get(), true, size);
}

bool pathExists (const juce::File& file)
{
    // A dangling link still has attributes of its own.
    WIN32_FILE_ATTRIBUTE_DATA data {};
    return attributesOf (file, data);
}

bool readPresetFile (const juce::File& file, juce::MemoryBlock& out, bool followLinks)
{
    Handle h (openForReading (file, followLinks));
    uint64_t size = 0;
    if (! h.isValid() || ! isRegularOpenFile (h.get(), followLinks, size) || size > maxPresetFileBytes)
        return false;

    // The size may change while we read: never take more than the cap.
    juce::MemoryBlock bytes ((size_t) size + 1);
    size_t total = 0;
    for (;;)
    {
        if (total == bytes.getSize())
        {
            if (total > maxPresetFileBytes)
                return false;
            bytes.setSize (std::min (total * 2 + 1, maxPresetFileBytes + 1));
        }
        DWORD n = 0;
        const auto room = (DWORD) (bytes.getSize() - total);
        if (! ::ReadFile (h.get(), static_cast<char*> (bytes.getData()) + total, room, &n, nullptr))
            return false;
        if (n == 0)
            break;
        total += n;
    }
    if (total > maxPresetFileBytes)
        return false;
    bytes.setSize (total);
    out = std::move (bytes);
    return true;
}

juce::File presetfs::writeTemporaryFile (const juce::File& folder, const void* data, size_t numBytes)
{
    juce::File temp;
    HANDLE raw = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 8 && raw == INVALID_HANDLE_VALUE; ++attempt)
    {
        temp = folder.getChildFile (".bvsave-" + randomHex() + ".tmp");
        // CREATE_NEW never opens what is already there, a link included.
        raw = ::CreateFileW (pathOf (temp), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
        if (raw == INVALID_HANDLE_VALUE && ! isNameTaken (::GetLastError()))
            return {};
    }
    if (raw == INVALID_HANDLE_VALUE)
        return {};

    Handle h (raw);
    bool ok = writeAll (h.get(), static_cast<const char*> (data), numBytes);
    ok = (::FlushFileBuffers (h.get()) != 0) && ok;
    ok = h.close() && ok;
    if (ok)
        return temp;
    ::DeleteFileW (pathOf (temp));
    return {};
}

bool presetfs::replaceFile (const juce::File& from, const juce::File& to)
{
    return ::MoveFileExW (pathOf (from), pathOf (to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void presetfs::removeFile (const juce::File& file)
{
    ::DeleteFileW (pathOf (file));
}

#endif // JUCE_WINDOWS
