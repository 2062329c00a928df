#pragma once

// The framework's VST3 wrapper appends its own data to the plug-in's state block:
//
//   [plug-in block][u64 0][private data][u64 size of the private data]"JUCEPrivateData"
//
// (u64 little-endian, the tag without a terminator). The private data is a binary
// value tree "JUCEPrivateData" with one property, "Bypass", a bool: 29 bytes. The
// framework's own reader of it trusts every count it finds there (a property or
// child count of 2^31 - 1 hangs or crashes the host), so the wrapper is compiled to
// split the block with this reader instead (cmake/Vst3WrapperGuard.cmake). Plain
// C++: no framework, no allocation, one pass over the bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace wrapperPrivateData
{
constexpr std::string_view tag { "JUCEPrivateData" };

// A binary value tree's compressed int: one byte holding the number of bytes that
// follow (at most 4, little-endian) and the sign in its top bit. Every count read
// is checked against the bytes left after it: a count of things that cannot fit
// in what is left is refused before anything is done with it.
class Reader
{
public:
    Reader (const unsigned char* d, size_t n) noexcept : data (d), size (n) {}

    size_t left() const noexcept { return size - pos; }

    std::optional<size_t> count() noexcept
    {
        if (left() < 1)
            return std::nullopt;
        const unsigned head = data[pos++];
        const unsigned numBytes = head & 0x7fu;
        if (numBytes > 4 || numBytes > left())
            return std::nullopt;
        uint32_t value = 0;
        for (unsigned i = 0; i < numBytes; ++i)
            value |= (uint32_t) data[pos++] << (8 * i);
        if (((head & 0x80u) != 0 && value != 0) || value > 0x7fffffffu || value > left())
            return std::nullopt;
        return (size_t) value;
    }

    // A string ended by a zero byte inside the data (the zero is passed over).
    std::optional<std::string_view> string() noexcept
    {
        const auto* start = data + pos;
        const auto* zero = static_cast<const unsigned char*> (std::memchr (start, 0, left()));
        if (zero == nullptr)
            return std::nullopt;
        pos += (size_t) (zero - start) + 1;
        return std::string_view (reinterpret_cast<const char*> (start), (size_t) (zero - start));
    }

    const unsigned char* skip (size_t n) noexcept
    {
        if (n > left())
            return nullptr;
        pos += n;
        return data + pos - n;
    }

private:
    const unsigned char* data;
    size_t size;
    size_t pos = 0;
};

// The bypass flag from the private data, or nothing when the data is not what the
// wrapper writes: a tree of that type whose properties each fit in the bytes left,
// a "Bypass" that is a bool, no children and nothing after the tree. Other
// properties are passed over by their stored size; a tree without "Bypass" is not
// bypassed, as the framework reads it.
inline std::optional<bool> readPrivateData (const void* bytes, size_t numBytes) noexcept
{
    Reader in (static_cast<const unsigned char*> (bytes), numBytes);
    if (in.string() != tag)
        return std::nullopt;

    const auto numProperties = in.count();
    if (! numProperties)
        return std::nullopt;

    bool bypassed = false;
    for (size_t i = 0; i < *numProperties; ++i)
    {
        const auto name = in.string();
        if (! name || name->empty())
            return std::nullopt;
        const auto valueBytes = in.count();
        if (! valueBytes)
            return std::nullopt;
        const auto* value = in.skip (*valueBytes);
        if (value == nullptr)
            return std::nullopt;

        if (*name == "Bypass")
        {
            constexpr unsigned char boolTrue = 2, boolFalse = 3; // the framework's type markers
            if (*valueBytes != 1 || (value[0] != boolTrue && value[0] != boolFalse))
                return std::nullopt;
            bypassed = value[0] == boolTrue;
        }
    }

    const auto numChildren = in.count();
    if (numChildren != size_t (0) || in.left() != 0)
        return std::nullopt;
    return bypassed;
}

struct Split
{
    size_t pluginBytes = 0;     // the plug-in's own block: the first pluginBytes bytes
    std::optional<bool> bypass; // the wrapper's bypass flag, when the block carries one
};

// Splits a state block as the wrapper stores it. A block that does not end with
// the tag is the plug-in's own block in full. One that does is refused (nothing)
// unless the size, the zero before the private data and the private data itself
// are what the wrapper writes; an empty private data carries no bypass flag.
inline std::optional<Split> splitStateBlock (const void* block, size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (block);
    constexpr size_t word = sizeof (uint64_t);
    // As the framework tells a block with private data from one without.
    if (bytes == nullptr || numBytes < tag.size() + word
        || std::memcmp (bytes + numBytes - tag.size(), tag.data(), tag.size()) != 0)
        return Split { bytes == nullptr ? 0 : numBytes, std::nullopt };

    auto readWord = [bytes] (size_t at)
    {
        uint64_t value = 0;
        for (size_t i = 0; i < word; ++i)
            value |= (uint64_t) bytes[at + i] << (8 * i);
        return value;
    };

    const size_t framing = tag.size() + 2 * word;
    if (numBytes < framing)
        return std::nullopt;
    const uint64_t privateBytes = readWord (numBytes - tag.size() - word);
    if (privateBytes > numBytes - framing)
        return std::nullopt;

    Split split;
    split.pluginBytes = numBytes - framing - (size_t) privateBytes;
    if (readWord (split.pluginBytes) != 0)
        return std::nullopt;
    if (privateBytes > 0)
    {
        split.bypass = readPrivateData (bytes + split.pluginBytes + word, (size_t) privateBytes);
        if (! split.bypass)
            return std::nullopt;
    }
    return split;
}
} // namespace wrapperPrivateData
