#include "presets/PatternNotation.h"

#include "engine/core/support/NumberText.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace
{
namespace f = stepFields;

// A number read for a field, pulled into the field's range.
template <typename T>
float limit (float value, const StepField<T>& field)
{
    const auto low = (float) field.low, high = (float) field.high;
    return value < low ? low : std::min (value, high);
}

float percent (float n)
{
    return n / 100.0f;
}

// Reads the run of digits, "." and "-" at `pos` as a number (0 when it holds none)
// and moves `pos` past it.
float readNumber (const juce::String& token, int& pos)
{
    const int start = pos;
    while (pos < token.length())
    {
        const auto c = token[pos];
        if (! (juce::CharacterFunctions::isDigit (c) || c == '.' || c == '-'))
            break;
        ++pos;
    }
    return (float) leadingNumber (token.substring (start, pos).toStdString(), NumberWords::no);
}

// Splits the pitch into a note 0..11 and an octave -2..2. Digit runs of any length
// are handled: the note comes from the exact value modulo 12, the octave saturates.
void setPitch (Step& step, bool negative, int64_t magnitude, int magnitudeMod12)
{
    const int64_t pitch = negative ? -magnitude : magnitude;
    const int note = negative ? (12 - magnitudeMod12) % 12 : magnitudeMod12;
    const int64_t octave = (pitch - note) / 12; // floor (pitch / 12) below the cap
    step.note = note;
    step.oct = (int32_t) std::clamp<int64_t> (octave, f::octave.low, f::octave.high);
}

void parseActiveStep (const juce::String& token, Step& step)
{
    step.on = true;

    int pos = 0;
    const bool negative = token.length() > 0 && token[0] == '-';
    if (negative)
        ++pos;

    int64_t magnitude = 0;
    int mod12 = 0;
    constexpr int64_t magnitudeCap = 1000000; // far beyond any octave the step can hold
    while (pos < token.length() && juce::CharacterFunctions::isDigit (token[pos]))
    {
        const int digit = (int) (token[pos] - '0');
        magnitude = std::min (magnitude * 10 + digit, magnitudeCap);
        mod12 = (mod12 * 10 + digit) % 12;
        ++pos;
    }

    setPitch (step, negative, magnitude, mod12);

    while (pos < token.length())
    {
        const auto c = token[pos++];
        switch (c)
        {
            case '!': step.acc = true; break;
            case '~': step.slide = true; break;
            case '?': step.prob = limit (percent (readNumber (token, pos)), f::probability); break;
            case 'v': step.vel = limit (percent (readNumber (token, pos)), f::velocity); break;
            case 'g': step.gate = limit (percent (readNumber (token, pos)), f::gate); break;
            case 'x': step.rat = (int32_t) limit (readNumber (token, pos), f::ratchets); break;
            case 'i': step.lkIdx = limit (readNumber (token, pos), f::indexLock); break;
            case 'c': step.lkCut = limit (readNumber (token, pos), f::cutoffLock); break;
            default: break;
        }
    }
}
} // namespace

int parsePatternText (const juce::String& text, Pattern& pattern)
{
    juce::StringArray tokens;
    tokens.addTokens (text, " \t\n", "");
    tokens.removeEmptyStrings();

    float defaultGate = f::gate.initial;
    float defaultVelocity = f::velocity.initial;
    int filled = 0;

    for (const auto& token : tokens)
    {
        if (token[0] == '@')
        {
            // Taken without limit, but always a float: a number beyond the float range gives its end.
            constexpr double largest = std::numeric_limits<float>::max();
            const auto number = percent ((float) juce::jlimit (
                -largest, largest, leadingNumber (token.substring (2).toStdString(), NumberWords::no)));
            if (token.startsWith ("@g"))
                defaultGate = number;
            if (token.startsWith ("@v"))
                defaultVelocity = number;
            continue;
        }

        if (filled == maxSteps)
            break;

        auto& step = pattern.steps[(size_t) filled++];
        step = Step();
        step.gate = defaultGate;
        step.vel = defaultVelocity;

        if (token != ".")
            parseActiveStep (token, step);
    }

    for (int i = filled; i < maxSteps; ++i)
    {
        auto& step = pattern.steps[(size_t) i];
        step = Step();
        step.gate = defaultGate;
        step.vel = defaultVelocity;
    }

    return filled;
}

int parseModLaneText (const juce::String& text, Pattern& pattern)
{
    juce::StringArray tokens;
    tokens.addTokens (text, " ", "");
    tokens.removeEmptyStrings();

    const int count = std::min (tokens.size(), maxSteps);
    for (int i = 0; i < count; ++i)
        pattern.mod[(size_t) i] = limit ((float) leadingNumber (tokens[i].toStdString(), NumberWords::no), f::modLane);

    return count;
}

namespace
{
// The notation is ASCII: every byte beyond it stands for one character that the
// notation skips. The text is never decoded as UTF-8, whose decoding in the
// framework reads and writes past the end of broken or overlong sequences.
juce::String notationText (const char* text)
{
    std::string ascii (text);
    for (auto& c : ascii)
        if ((unsigned char) c >= 0x80)
            c = '\x1a';
    return juce::String (ascii.c_str());
}
} // namespace

Pattern patternFromNotation (const char* patternText, const char* modLaneText)
{
    Pattern pattern;
    parsePatternText (notationText (patternText), pattern);
    if (modLaneText != nullptr)
        parseModLaneText (notationText (modLaneText), pattern);
    return pattern;
}
