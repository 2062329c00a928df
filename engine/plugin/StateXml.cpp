/*
 * Reads outside state documents with expat in one pass into a StateDocument. The Reader's
 * callbacks track element depth and take three things: the preset attributes of a root named like
 * stateNames::root, the first PARAM for each known id, and the step children of the first PATTERN.
 * Those steps go into a fixed array indexed by step number, and the pattern tree is built from
 * that array only after the parse succeeds. readStateDocument picks the encoding from a byte-order
 * mark or the first two bytes before it creates the parser. Any refusal stops the parser, so the
 * whole read gives nothing. stateTreeForSaving goes the other way: it copies the parameter tree,
 * replaces non-finite double values with defaults and puts the pattern in.
 */
#include "engine/plugin/StateXml.h"

#include "engine/core/StateNames.h"
#include "engine/core/support/NumberText.h"
#include "engine/plugin/Parameters.h"
#include "engine/plugin/PatternTree.h"
#include "presets/PresetFiles.h"

#include <expat.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>

namespace
{
const juce::Identifier patternType (stateNames::pattern), stepType (stateNames::step);

// A preset name or bank from a document (UTF-8 as the parser hands it over): its
// control characters dropped, at most maxPresetNameLength characters kept.
juce::String nameText (const char* utf8)
{
    juce::String kept;
    int length = 0;
    // The limit counts kept characters, not input ones, so a 300-character name holding 10 control
    // characters keeps its first 255 others.
    for (auto p = juce::CharPointer_UTF8 (utf8); ! p.isEmpty() && length < maxPresetNameLength; ++p)
        if (! isControlCharacter (*p))
        {
            kept += juce::String::charToString (*p);
            ++length;
        }
    return kept;
}

// Which encoding to tell the parser, and how many bytes of byte-order mark to skip.
// UTF-16 is told explicitly so that a declaration left saying "UTF-8" by the editor
// that converted the file does not refuse it.
struct Encoding
{
    const char* name = nullptr; // nullptr: as the document declares (UTF-8 by default)
    size_t skip = 0;
};

// Without a mark, a zero byte tells UTF-16 apart: "<" in UTF-16LE is the bytes 3C 00, giving
// UTF-16LE. A UTF-8 document starting "<P" has two non-zero bytes and falls through to the
// declared encoding, as does any input shorter than two bytes.
Encoding detectEncoding (const unsigned char* b, size_t n)
{
    if (n >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf)
        return { "UTF-8", 3 };
    if (n >= 2 && b[0] == 0xff && b[1] == 0xfe)
        return { "UTF-16LE", 2 };
    if (n >= 2 && b[0] == 0xfe && b[1] == 0xff)
        return { "UTF-16BE", 2 };
    if (n >= 2 && b[0] != 0 && b[1] == 0)
        return { "UTF-16LE", 0 };
    if (n >= 2 && b[0] == 0 && b[1] != 0)
        return { "UTF-16BE", 0 };
    return {};
}

class Reader
{
public:
    // Turning off parameter entity parsing and stopping at any doctype keeps the parser from ever
    // loading external text.
    Reader (XML_Parser p, const juce::StringArray& ids) : parser (p), knownIds (ids.begin(), ids.end())
    {
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetStartDoctypeDeclHandler (parser, refuseDoctype);
        XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    bool read (const char* text, size_t numBytes)
    {
        // The whole buffer goes in as the final chunk. A parser stopped by any handler reports an
        // error here, so every refusal in start or refuseDoctype ends in false.
        const bool parsed = XML_Parse (parser, text, (int) numBytes, XML_TRUE) == XML_STATUS_OK;
        if (! parsed || ! sawRoot)
            return false;

        // The tree is built only after a successful parse. Slots that no child filled stay invalid
        // and are skipped, so the steps come out in index order whatever order the document listed
        // them in.
        if (patternFound)
        {
            document.pattern = juce::ValueTree (patternType);
            for (auto& step : steps)
                if (step.isValid())
                    document.pattern.appendChild (step, nullptr);
        }
        return true;
    }

    StateDocument document;

private:
    // expat passes attributes as a null-terminated array of name/value pairs, hence the stride of
    // two.
    static const char* attribute (const XML_Char** atts, const char* name)
    {
        for (; atts[0] != nullptr; atts += 2)
            if (std::strcmp (atts[0], name) == 0)
                return atts[1];
        return nullptr;
    }

    static void XMLCALL startElement (void* self, const XML_Char* name, const XML_Char** atts)
    {
        static_cast<Reader*> (self)->start (name, atts);
    }

    static void XMLCALL endElement (void* self, const XML_Char*)
    {
        auto& r = *static_cast<Reader*> (self);
        // The depth goes back to 1 only on leaving a child of the root, which ends the pattern
        // section.
        if (--r.depth == 1)
            r.inPattern = false;
    }

    static void XMLCALL refuseDoctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        XML_StopParser (static_cast<Reader*> (self)->parser, XML_FALSE);
    }

    void start (const char* name, const XML_Char** atts)
    {
        // The depth is raised before the check so that the end handler's decrement stays paired
        // with it.
        if (++depth > maxStateDocumentDepth)
        {
            XML_StopParser (parser, XML_FALSE);
            return;
        }

        if (depth == 1)
        {
            // Only the root name ignores case; every other element and attribute name is matched
            // exactly with strcmp.
            if (! juce::String::fromUTF8 (name).equalsIgnoreCase (stateNames::root))
            {
                XML_StopParser (parser, XML_FALSE);
                return;
            }
            sawRoot = true;
            if (const auto* v = attribute (atts, stateNames::presetName))
                document.presetName = nameText (v);
            if (const auto* v = attribute (atts, stateNames::presetBank))
                document.presetBank = nameText (v);
        }
        else if (depth == 2)
        {
            // patternFound stays true after the first PATTERN, so the step children of later
            // PATTERN elements are never taken.
            if (std::strcmp (name, stateNames::parameter) == 0)
                takeParameter (atts);
            else if (std::strcmp (name, stateNames::pattern) == 0 && ! patternFound)
                patternFound = inPattern = true;
        }
        else if (depth == 3 && inPattern)
        {
            takeStep (atts);
        }
    }

    void takeParameter (const XML_Char** atts)
    {
        const auto* id = attribute (atts, stateNames::parameterId);
        if (id == nullptr)
            return;
        const auto key = juce::String::fromUTF8 (id);
        // The first PARAM for an id wins, and ids not passed in by the caller are dropped.
        if (document.parameters.count (key) != 0 || knownIds.count (key) == 0)
            return;

        // A PARAM without a value still stores an empty optional, so the id counts as seen and
        // later duplicates are ignored.
        std::optional<juce::String> value;
        if (const auto* v = attribute (atts, stateNames::parameterValue))
            value = juce::String::fromUTF8 (v);
        document.parameters.emplace (key, std::move (value));
    }

    void takeStep (const XML_Char** atts)
    {
        juce::ValueTree step (stepType);
        // Only attributes named by patternStepKeys are copied, as texts; any others are dropped.
        for (; atts[0] != nullptr; atts += 2)
            for (const auto& key : patternStepKeys())
                if (std::strcmp (key.getCharPointer().getAddress(), atts[0]) == 0)
                    step.setProperty (key, juce::String::fromUTF8 (atts[1]), nullptr);

        // A child that stepIndexOf gives a negative index for is dropped.
        const int index = stepIndexOf (step);
        if (index >= 0)
            steps[(size_t) index] = step; // a later child naming the same step wins
    }

    XML_Parser parser;
    const std::set<juce::String> knownIds;
    int depth = 0;
    bool sawRoot = false, patternFound = false, inPattern = false;
    std::array<juce::ValueTree, maxSteps> steps;
};

struct ParserDeleter
{
    void operator() (XML_Parser p) const { XML_ParserFree (p); }
};
} // namespace

std::optional<double> StateDocument::parameterValue (const juce::String& id) const
{
    const auto it = parameters.find (id);
    double value = 0.0;
    // A missing id, a PARAM with no value, and text that parseStrictNumber refuses all give
    // nothing.
    if (it == parameters.end() || ! it->second.has_value() || ! parseStrictNumber (it->second->toStdString(), value))
        return {};
    return value;
}

std::optional<StateDocument> readStateDocument (const void* bytes, size_t numBytes,
                                                const juce::StringArray& parameterIds)
{
    // Empty, null or oversized input is refused before any parser is created.
    if (bytes == nullptr || numBytes == 0 || numBytes > maxStateDocumentBytes)
        return {};

    const auto* b = static_cast<const unsigned char*> (bytes);
    const auto encoding = detectEncoding (b, numBytes);

    // The unique_ptr frees the parser on every return. Since it is declared before the reader, the
    // reader is destroyed first.
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser (XML_ParserCreate (encoding.name));
    if (parser == nullptr)
        return {};

    Reader reader (parser.get(), parameterIds);
    // The mark's bytes are skipped because the encoding is already told to the parser.
    if (! reader.read (reinterpret_cast<const char*> (b + encoding.skip), numBytes - encoding.skip))
        return {};
    return std::move (reader.document);
}

juce::ValueTree stateTreeForSaving (juce::AudioProcessorValueTreeState& apvts, const Pattern& pattern)
{
    static const juce::Identifier paramType (stateNames::parameter), idKey (stateNames::parameterId),
        valueKey (stateNames::parameterValue);

    auto tree = apvts.copyState();
    for (auto child : tree)
    {
        const auto& value = child[valueKey];
        // Only PARAM children whose value is a non-finite double are replaced; finite values and
        // non-double values stay as they are.
        if (! child.hasType (paramType) || ! value.isDouble() || std::isfinite ((double) value))
            continue;
        // An id the apvts does not know keeps its value.
        if (auto* parameter = apvts.getParameter (child[idKey].toString()))
            child.setProperty (valueKey, (double) defaultPlainValue (*parameter), nullptr);
    }
    replacePatternChild (tree, pattern);
    return tree;
}
