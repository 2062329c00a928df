#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// Reading parameter-state XML that comes from outside: the host's state blocks
// and user preset files. The same checks for both.

// True when the text may be handed to the XML parser: no document type or entity
// declaration (the parser would expand recursive entities without bound) and no
// nesting far deeper than anything we write (the parser descends recursively).
bool isAcceptableStateXml (const juce::String& text);

// The document in `numBytes` bytes of UTF-8, or nullptr when the bytes are not
// valid UTF-8, the text is not acceptable, does not parse, or its root tag is not
// "PARAMETERS" (compared without regard to case). Never reads any other file.
std::unique_ptr<juce::XmlElement> parseStateXml (const void* utf8, size_t numBytes);

// Strict, locale-independent reading of a stored number: true with `out` set when
// the value is a number, or a text that is entirely one, and finite as a 32-bit
// float. "nan", "inf", "1e39", "", "12abc" all fail.
bool parseStoredNumber (const juce::var& value, double& out);
