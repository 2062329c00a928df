#include "engine/plugin/Parameters.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace
{
juce::StringArray choiceLabels (const ChoiceList& list)
{
    juce::StringArray labels;
    for (int i = 0; i < list.size; ++i)
        labels.add (list.entries[i].label);
    return labels;
}
} // namespace

//==============================================================================
namespace
{
juce::String integerText (float v)
{
    return juce::String (juce::roundToInt (v));
}
} // namespace

juce::String decimalText (double v, int decimals)
{
    char buffer[64];
    std::to_chars_result r;
    if (decimals > 0)
        r = std::to_chars (buffer, buffer + sizeof (buffer), v, std::chars_format::fixed, decimals);
    else
        r = std::to_chars (buffer, buffer + sizeof (buffer), v, std::chars_format::general, 6);

    if (r.ec != std::errc())
        return {};
    return juce::String (buffer, (size_t) (r.ptr - buffer));
}

namespace
{
juce::String percentToText (float v, int)
{
    return integerText (v * 100.0f) + " %";
}

juce::String signedPercentToText (float v, int)
{
    return juce::String (v > 0.0005f ? "+" : "") + integerText (v * 100.0f) + " %";
}

juce::String delayToneToText (float v, int)
{
    if (std::abs (v) < 0.01f)
        return "Flat";
    return juce::String (v < 0.0f ? "LP " : "HP ") + integerText (std::abs (v) * 100.0f) + " %";
}

juce::String oscMixToText (float v, int)
{
    return "A " + integerText ((1.0f - v) * 100.0f) + " / B " + integerText (v * 100.0f);
}

juce::String timeToText (float v, int)
{
    if (v >= 1000.0f)
        return decimalText (v / 1000.0f, 2) + " s";
    return decimalText (v, v < 10.0f ? 1 : 0) + " ms";
}

juce::String frequencyToText (float v, int)
{
    if (v >= 1000.0f)
        return decimalText (v / 1000.0f, 2) + " kHz";
    return decimalText (v, v < 10.0f ? 2 : 0) + " Hz";
}

juce::String twoDecimalsToText (float v, int)
{
    return decimalText (v, 2);
}

juce::String semitonesToText (float v, int)
{
    return juce::String (v > 0.05f ? "+" : "") + decimalText (v, 1) + " st";
}

juce::String centsToText (float v, int)
{
    return juce::String (v > 0.05f ? "+" : "") + integerText (v) + " ct";
}

juce::String decibelsToText (float v, int)
{
    return decimalText (v, 1) + " dB";
}

//==============================================================================
juce::NormalisableRange<float> makeSkewedRange (float start, float end, float centre, float interval)
{
    juce::NormalisableRange<float> range (start, end, interval);
    range.skew = std::log (0.5f) / std::log ((centre - start) / (end - start));
    range.symmetricSkew = false;
    return range;
}

juce::ParameterID makeParameterId (const char* id)
{
    return juce::ParameterID { id, 1 };
}

using StringFromValue = juce::String (*) (float, int);

juce::AudioParameterFloatAttributes makeTextAttributes (StringFromValue fn)
{
    return juce::AudioParameterFloatAttributes().withStringFromValueFunction ([fn] (float v, int n)
                                                                              { return fn (v, n); });
}

//==============================================================================
// What a user typed, made plain for reading: ASCII lower case, a decimal comma as
// a point, the minus sign U+2212 as a hyphen, no-break spaces and tabs as spaces.
// Any other character outside printable ASCII, or text longer than any value text
// could be, makes it unreadable. (At this length no number overflows a double.)
std::optional<std::string> plainText (const juce::String& text)
{
    constexpr int maxLength = 64;
    std::string s;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (c == 0x2212)
            c = '-';
        else if (c == 0xa0 || c == 0x202f || c == '\t')
            c = ' ';
        else if (c < 0x20 || c >= 0x7f)
            return {};
        if (c == ',')
            c = '.';
        if (s.size() >= (size_t) maxLength)
            return {};
        s += (char) std::tolower ((int) c);
    }
    return s;
}

// A cursor over plain text.
struct Scanner
{
    std::string_view s;
    size_t pos = 0;

    void skipSpaces() noexcept
    {
        while (pos < s.size() && s[pos] == ' ')
            ++pos;
    }

    // The word (after any spaces), consumed if it is there.
    bool eat (std::string_view word) noexcept
    {
        skipSpaces();
        if (s.substr (pos, word.size()) != word)
            return false;
        pos += word.size();
        return true;
    }

    // [sign] digits [. digits], at least one digit; spaces may follow the sign.
    std::optional<double> number (bool allowSign = true) noexcept
    {
        skipSpaces();
        double sign = 1.0;
        if (allowSign && pos < s.size() && (s[pos] == '-' || s[pos] == '+'))
        {
            sign = s[pos] == '-' ? -1.0 : 1.0;
            ++pos;
            skipSpaces();
        }

        const size_t first = pos;
        int digits = 0, points = 0;
        for (; pos < s.size(); ++pos)
        {
            if (s[pos] >= '0' && s[pos] <= '9')
                ++digits;
            else if (s[pos] == '.' && points == 0)
                ++points;
            else
                break;
        }
        if (digits == 0)
            return {};

        double value = 0.0;
        const auto r = std::from_chars (s.data() + first, s.data() + pos, value, std::chars_format::fixed);
        if (r.ec != std::errc() || r.ptr != s.data() + pos)
            return {};
        return sign * value;
    }

    // The rest of the text, without its surrounding spaces.
    std::string_view rest() noexcept
    {
        skipSpaces();
        auto r = s.substr (pos);
        while (! r.empty() && r.back() == ' ')
            r.remove_suffix (1);
        pos = s.size();
        return r;
    }
};

// A unit word a number may carry, and what it multiplies the number by to reach
// the parameter's unit. The empty word is the bare number.
struct Unit
{
    std::string_view word;
    double scale;
};

using Units = std::initializer_list<Unit>;

std::optional<double> withUnit (Scanner& scanner, std::optional<double> number, Units units)
{
    if (! number)
        return {};
    const auto rest = scanner.rest();
    for (const auto& u : units)
        if (rest == u.word)
            return *number * u.scale;
    return {};
}

std::optional<double> numberWithUnit (const juce::String& text, Units units)
{
    const auto s = plainText (text);
    if (! s)
        return {};
    Scanner scanner { *s };
    return withUnit (scanner, scanner.number(), units);
}

// A double as a float that stays finite (out-of-range values are limited later).
std::optional<float> finiteFloat (std::optional<double> v)
{
    if (! v || ! std::isfinite (*v))
        return {};
    constexpr double big = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-big, big, *v);
}

const Units percentUnits { { "", 0.01 }, { "%", 0.01 } };

std::optional<float> percentFromText (const juce::String& text)
{
    return finiteFloat (numberWithUnit (text, percentUnits));
}

std::optional<float> delayToneFromText (const juce::String& text)
{
    const auto s = plainText (text);
    if (! s)
        return {};
    Scanner scanner { *s };
    if (scanner.eat ("flat"))
        return scanner.rest().empty() ? std::optional<float> (0.0f) : std::nullopt;
    if (scanner.eat ("lp"))
        return finiteFloat (withUnit (scanner, scanner.number (false), { { "", -0.01 }, { "%", -0.01 } }));
    if (scanner.eat ("hp"))
        return finiteFloat (withUnit (scanner, scanner.number (false), percentUnits));
    return finiteFloat (withUnit (scanner, scanner.number(), percentUnits));
}

std::optional<float> oscMixFromText (const juce::String& text)
{
    const auto s = plainText (text);
    if (! s)
        return {};
    Scanner scanner { *s };

    // "A 75 / B 25", "A 75", "B 25" or a bare share of B.
    std::optional<double> a, b;
    if (scanner.eat ("a"))
    {
        a = scanner.number (false);
        if (! a)
            return {};
        scanner.eat ("%");
        scanner.eat ("/");
    }
    if (scanner.eat ("b"))
    {
        b = scanner.number (false);
        if (! b)
            return {};
        scanner.eat ("%");
    }
    if (! a && ! b)
        return finiteFloat (withUnit (scanner, scanner.number(), percentUnits));
    if (! scanner.rest().empty())
        return {};
    return finiteFloat (b ? *b * 0.01 : 1.0 - *a * 0.01);
}

std::optional<float> timeFromText (const juce::String& text)
{
    return finiteFloat (
        numberWithUnit (text, { { "", 1.0 }, { "ms", 1.0 }, { "msec", 1.0 }, { "s", 1000.0 }, { "sec", 1000.0 } }));
}

std::optional<float> frequencyFromText (const juce::String& text)
{
    return finiteFloat (numberWithUnit (text, { { "", 1.0 }, { "hz", 1.0 }, { "k", 1000.0 }, { "khz", 1000.0 } }));
}

std::optional<float> twoDecimalsFromText (const juce::String& text)
{
    return finiteFloat (numberWithUnit (text, { { "", 1.0 } }));
}

std::optional<float> semitonesFromText (const juce::String& text)
{
    return finiteFloat (numberWithUnit (text, { { "", 1.0 }, { "st", 1.0 }, { "semi", 1.0 }, { "semis", 1.0 } }));
}

std::optional<float> centsFromText (const juce::String& text)
{
    return finiteFloat (numberWithUnit (text, { { "", 1.0 }, { "ct", 1.0 }, { "cent", 1.0 }, { "cents", 1.0 } }));
}

std::optional<float> decibelsFromText (const juce::String& text)
{
    return finiteFloat (numberWithUnit (text, { { "", 1.0 }, { "db", 1.0 } }));
}

//==============================================================================
struct TextFunctions
{
    StringFromValue toText;
    std::optional<float> (*fromText) (const juce::String&);
};

TextFunctions textFunctions (ValueText kind)
{
    switch (kind)
    {
        case ValueText::percent: return { percentToText, percentFromText };
        case ValueText::signedPercent: return { signedPercentToText, percentFromText }; // a sign reads as itself
        case ValueText::delayTone: return { delayToneToText, delayToneFromText };
        case ValueText::oscMix: return { oscMixToText, oscMixFromText };
        case ValueText::time: return { timeToText, timeFromText };
        case ValueText::frequency: return { frequencyToText, frequencyFromText };
        case ValueText::twoDecimals: return { twoDecimalsToText, twoDecimalsFromText };
        case ValueText::semitones: return { semitonesToText, semitonesFromText };
        case ValueText::cents: return { centsToText, centsFromText };
        case ValueText::decibels: return { decibelsToText, decibelsFromText };
        case ValueText::framework: break;
    }
    return { nullptr, nullptr };
}

std::optional<float> toggleFromText (const juce::String& text)
{
    const auto s = plainText (text);
    if (! s)
        return {};
    const auto word = Scanner { *s }.rest();
    for (auto on : { "on", "yes", "true", "1" })
        if (word == on)
            return 1.0f;
    for (auto off : { "off", "no", "false", "0" })
        if (word == off)
            return 0.0f;
    return {};
}

// A list entry by its label, in any case and spacing; a numeric label (the ratios)
// also by its number ("2.0" is "2").
std::optional<float> choiceFromText (const ChoiceList& list, const juce::String& text)
{
    const auto s = plainText (text);
    if (! s)
        return {};
    auto squeeze = [] (std::string_view v)
    {
        std::string out;
        for (char c : v)
            if (c != ' ')
                out += (char) std::tolower ((unsigned char) c);
        return out;
    };
    const auto typed = squeeze (*s);
    const auto typedNumber = numberWithUnit (text, { { "", 1.0 } });

    for (int i = 0; i < list.size; ++i)
    {
        const std::string_view label = list.entries[i].label;
        if (squeeze (label) == typed)
            return (float) i;
        if (typedNumber)
        {
            Scanner scanner { label };
            const auto labelNumber = scanner.number();
            if (labelNumber && scanner.rest().empty() && *labelNumber == *typedNumber)
                return (float) i;
        }
    }
    return {};
}
} // namespace

juce::String valueToText (ValueText kind, float value)
{
    if (const auto toText = textFunctions (kind).toText)
        return toText (value, 0);
    return {};
}

std::optional<float> readParameterText (const ParameterRow& row, const juce::String& text)
{
    std::optional<float> value;
    switch (row.kind)
    {
        case ParamKind::toggle: value = toggleFromText (text); break;
        case ParamKind::choice: value = choiceFromText (row.choices, text); break;
        case ParamKind::integer:
            if (const auto v = finiteFloat (numberWithUnit (text, { { "", 1.0 } })))
                value = std::round (*v);
            break;
        case ParamKind::number:
            if (const auto fromText = textFunctions (row.text).fromText)
                value = fromText (text);
            break;
    }

    if (! value || ! std::isfinite (*value))
        return {};
    return juce::jlimit (row.start, row.end, *value);
}

//==============================================================================
namespace
{
// A switch: off or on and nothing between. A host's in-between value is on when
// above 0.5 (as the engine reads it); a NaN leaves the switch as it is. So the
// host reads back, and a saved state gives back, what the switch shows.
class SwitchParameter : public juce::RangedAudioParameter
{
public:
    SwitchParameter (const juce::ParameterID& id, const juce::String& parameterName, bool defaultOn)
        : RangedAudioParameter (id, parameterName),
          defaultValue (defaultOn ? 1.0f : 0.0f),
          value (defaultValue)
    {
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    float getValue() const override { return value.load (std::memory_order_relaxed); }

    void setValue (float newValue) override
    {
        if (! std::isnan (newValue))
            value.store (switchIsOn (newValue) ? 1.0f : 0.0f, std::memory_order_relaxed);
        if (! (newValue == value.load (std::memory_order_relaxed)))
            heldOtherThanSent.store (true, std::memory_order_relaxed);
    }

    // True once after a value was set that the switch does not hold as sent.
    bool takeHeldOtherThanSent() noexcept { return heldOtherThanSent.exchange (false, std::memory_order_relaxed); }

    float getDefaultValue() const override { return defaultValue; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }

    // The framework's own on/off texts.
    juce::String getText (float v, int) const override { return switchIsOn (v) ? TRANS ("On") : TRANS ("Off"); }

private:
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    const float defaultValue;
    std::atomic<float> value;
    std::atomic<bool> heldOtherThanSent { false };
};

// Every parameter reads typed text through the table: text that cannot be read
// leaves the value as it is (the framework would take it as 0 or its minimum).
template <typename Base>
class TableParameter final : public Base
{
public:
    template <typename... Args>
    explicit TableParameter (const ParameterRow& s, Args&&... args) : Base (std::forward<Args> (args)...),
                                                                      row (s)
    {
    }

    float getValueForText (const juce::String& text) const override
    {
        if (const auto v = readParameterText (row, text))
            return this->convertTo0to1 (*v);
        return static_cast<const juce::AudioProcessorParameter*> (this)->getValue();
    }

private:
    const ParameterRow& row;
};

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterRow& row)
{
    const auto id = makeParameterId (row.id);
    switch (row.kind)
    {
        case ParamKind::toggle:
            return std::make_unique<TableParameter<SwitchParameter>> (row, id, row.name, row.defaultValue > 0.5f);
        case ParamKind::integer:
            return std::make_unique<TableParameter<juce::AudioParameterInt>> (row, id, row.name, (int) row.start,
                                                                              (int) row.end, (int) row.defaultValue);
        case ParamKind::choice:
            return std::make_unique<TableParameter<juce::AudioParameterChoice>> (
                row, id, row.name, choiceLabels (row.choices), (int) row.defaultValue);
        case ParamKind::number: break;
    }

    const auto range = row.skewed ? makeSkewedRange (row.start, row.end, row.centre, row.interval)
                                  : juce::NormalisableRange<float> (row.start, row.end, row.interval);
    return std::make_unique<TableParameter<juce::AudioParameterFloat>> (
        row, id, row.name, range, row.defaultValue, makeTextAttributes (textFunctions (row.text).toText));
}
} // namespace

SwitchEcho::SwitchEcho (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        if (auto* s = dynamic_cast<SwitchParameter*> (parameter))
            switches.push_back (s);
    startTimerHz (10);
}

SwitchEcho::~SwitchEcho()
{
    stopTimer();
}

void SwitchEcho::echoNow()
{
    for (auto* parameter : switches)
        if (static_cast<SwitchParameter*> (parameter)->takeHeldOtherThanSent())
            parameter->setValueNotifyingHost (parameter->getValue());
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> p;
    for (const auto& row : parameterTable)
        p.push_back (makeParameter (row));
    return { p.begin(), p.end() };
}

const juce::StringArray& allParameterIds()
{
    static const juce::StringArray ids = []
    {
        juce::StringArray result;
        for (const auto& row : parameterTable)
            result.add (row.id);
        return result;
    }();
    return ids;
}

float defaultPlainValue (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return settledPlainValue (parameter,
                              range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
}

bool switchIsOn (float value) noexcept
{
    return value > 0.5f;
}

namespace
{
// The plain value a parameter holds, and its tree saves, once set to normalised
// `n`: the framework's float parameter keeps convertFrom0to1 (n) and reports it
// back through convertTo0to1, from which the tree takes the plain value again.
// (A whole-number parameter lands on its whole number either way.)
float heldPlainValue (const juce::RangedAudioParameter& parameter, float n)
{
    return parameter.convertFrom0to1 (parameter.convertTo0to1 (parameter.convertFrom0to1 (n)));
}
} // namespace

float settledNormalisedValue (const juce::RangedAudioParameter& parameter, float plain)
{
    const auto& range = parameter.getNormalisableRange();
    const float target =
        std::isnan (plain) ? range.start : range.snapToLegalValue (juce::jlimit (range.start, range.end, plain));

    // The framework's way in, from the plain value. Its trips in float arithmetic
    // can leave the held value a few steps beside the target, and a value held so
    // would move again on every later restore. So when the target is a value some
    // normalised value holds exactly (every value a state was saved with is), that
    // one is taken: the held value rises with the normalised one and lands within
    // a few floats of the way in, so a walk from there toward the target meets it
    // or passes it. Otherwise the way in stands: its held value is then one that
    // is held exactly, and settling it again gives it back.
    const float wayIn = parameter.convertTo0to1 (target);
    float held = heldPlainValue (parameter, wayIn);
    if (held == target)
        return wayIn;

    constexpr int maxSteps = 64;
    const bool up = held < target;
    float normalised = wayIn;
    for (int step = 0; step < maxSteps; ++step)
    {
        const float next = std::nextafter (normalised, up ? 1.0f : 0.0f);
        if (next == normalised)
            break;
        held = heldPlainValue (parameter, next);
        if (held == target)
            return next;
        if ((held < target) != up)
            break;
        normalised = next;
    }
    return wayIn;
}

float settledPlainValue (const juce::RangedAudioParameter& parameter, float plain)
{
    return heldPlainValue (parameter, settledNormalisedValue (parameter, plain));
}

void setParameterPlain (juce::RangedAudioParameter& parameter, float plainValue)
{
    if (std::isnan (plainValue))
        plainValue = 0.0f;

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (settledNormalisedValue (parameter, plainValue));
    parameter.endChangeGesture();
}
