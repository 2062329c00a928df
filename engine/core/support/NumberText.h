#pragma once

#include <string_view>

// Numbers read from text that comes from outside (state blocks, preset files,
// notation). Locale-independent, linear in the text, and defined for any input:
// exponents of any length saturate instead of overflowing.

// Texts are UTF-8 (what juce::String::toRawUTF8 gives).

// Strict: true with `out` set when the text is entirely a number (blanks around it
// allowed) and finite as a 32-bit float. "nan", "inf", "1e39", "", "12abc" all fail.
bool parseStrictNumber (std::string_view text, double& out);

// Lenient, as the framework's own conversions read a text: leading blanks are
// skipped, the longest leading decimal number ([+-]digits[.digits][e[+-]digits])
// is taken and the rest ignored; no number gives 0. A number too large for a
// double gives +-inf, one too small gives 0. With `words`, "inf", "infinity" and
// "nan" (any case, after an optional sign) are read as those values; without,
// they are no number.
enum class NumberWords
{
    no,
    yes
};
double leadingNumber (std::string_view text, NumberWords words);

// The leading integer ([+-]digits, after blanks) saturated to the int range; 0 when none.
int leadingInteger (std::string_view text);
