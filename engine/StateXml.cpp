/*
 * Vets XML and stored values that arrive from outside before any of it reaches the parameter
 * state. The text must be valid UTF-8 and must pass a cheap textual scan. That scan rejects
 * declarations and limits how deep the markup nests. Only then is the text parsed and its root tag
 * checked. Numbers are taken only when they also fit a 32-bit float.
 */
#include "engine/StateXml.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace
{
// A value that would not survive as a 32-bit float (nan, inf, 1e39) is not a number we take.
bool isFiniteFloat (double d)
{
    return std::isfinite (d) && std::abs (d) <= (double) std::numeric_limits<float>::max();
}
} // namespace

bool isAcceptableStateXml (const juce::String& text)
{
    // Declarations are rejected by a case-insensitive substring match, so the text "<!doctype"
    // anywhere, even inside a value, also fails.
    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        return false;

    constexpr int maxDepth = 32;
    int depth = 0;
    // Depth is estimated without parsing. Each '<' not followed by '/', '?' or '!' opens a level,
    // and each "</" or "/>" closes one. For "<A><B/></A>" the depth goes 1, 2, 1, 0.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p == '<')
        {
            const auto next = *(p + 1);
            if (next == '/')
                --depth;
            else if (next != '?' && next != '!' && ++depth > maxDepth)
                return false;
        }
        else if (*p == '/' && *(p + 1) == '>')
            --depth;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> parseStateXml (const void* utf8, size_t numBytes)
{
    // The byte count must fit the int that the JUCE string calls take.
    if (utf8 == nullptr || numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max())
        return {};

    const auto* bytes = static_cast<const char*> (utf8);
    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) numBytes))
        return {};

    const auto text = juce::String::fromUTF8 (bytes, (int) numBytes);
    if (! isAcceptableStateXml (text))
        return {};

    auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PARAMETERS"))
        return {};
    return xml;
}

bool parseStoredNumber (const juce::var& v, double& out)
{
    // Bools count as numbers here, so true reads as 1.0.
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        out = static_cast<double> (v);
        return isFiniteFloat (out);
    }
    if (! v.isString())
        return false;

    const auto text = v.toString().trim().toStdString();
    if (text.empty())
        return false;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // A leading '+' is skipped because std::from_chars accepts a minus sign but no plus.
    // from_chars also ignores the locale, so "1,5" fails instead of being read as 1.5.
    if (*begin == '+')
        ++begin;
    const auto r = std::from_chars (begin, end, out);
    // The whole trimmed text must be consumed, so "12abc" fails even though "12" parses.
    return r.ec == std::errc() && r.ptr == end && isFiniteFloat (out);
}
