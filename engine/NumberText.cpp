/*
 * Turns text and var values into numbers by scanning ASCII digits by hand and passing only the
 * scanned span to std::from_chars, so "." is the decimal point whatever the locale. scanDecimal
 * finds where a decimal ends and decimalValue converts that span. Each public reader first skips
 * blanks and takes an optional sign. parseStrictNumber wants the whole text to be one number that
 * fits a float, while leadingNumber and leadingInteger read a leading number and ignore what
 * follows.
 */
#include "engine/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace
{
bool isFiniteFloat (double d)
{
    // Finite and small enough to cast to float: 1e39 fails here although it is a finite double.
    return std::isfinite (d) && std::abs (d) <= (double) std::numeric_limits<float>::max();
}

bool isDigit (char c) { return c >= '0' && c <= '9'; }
bool isBlank (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool startsWithWord (const char* p, const char* end, const char* word)
{
    // OR-ing 0x20 lowers an ASCII capital, so word must be given in lower case; the match is a
    // prefix, so "Infinity" matches "inf".
    for (; *word != 0; ++p, ++word)
        if (p == end || (*p | 0x20) != *word)
            return false;
    return true;
}

// Reads [digits][.digits][e[+-]digits] at p; returns the end of what was taken
// (p itself when no digit was found).
const char* scanDecimal (const char* p, const char* end)
{
    const char* q = p;
    bool digits = false;
    while (q != end && isDigit (*q)) { ++q; digits = true; }
    if (q != end && *q == '.')
    {
        const char* r = q + 1;
        bool fraction = false;
        while (r != end && isDigit (*r)) { ++r; fraction = true; }
        // The dot is taken only with a digit on at least one side: "5." and ".5" count, a lone "."
        // does not.
        if (fraction || digits)
            q = r;
        digits = digits || fraction;
    }
    if (! digits)
        return p;
    // The exponent is taken only when a digit follows it, so "2e+" scans as "2".
    if (q != end && (*q == 'e' || *q == 'E'))
    {
        const char* r = q + 1;
        if (r != end && (*r == '+' || *r == '-'))
            ++r;
        if (r != end && isDigit (*r))
        {
            while (r != end && isDigit (*r))
                ++r;
            q = r;
        }
    }
    return q;
}

// The decimal number in [p, end), which scanDecimal took whole. Out of range:
// +inf when the exponent is positive, 0 when it is negative.
double decimalValue (const char* p, const char* end)
{
    double value = 0.0;
    const auto r = std::from_chars (p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
    {
        const std::string text (p, end);
        const auto e = text.find_first_of ("eE");
        const bool negativeExponent = e != std::string::npos && e + 1 < text.size() && text[e + 1] == '-';
        return negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return r.ec == std::errc() ? value : 0.0;
}
} // namespace

bool parseStrictNumber (const juce::var& v, double& out)
{
    // Numeric and bool vars convert directly (true gives 1.0); any other non-string type is
    // rejected.
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        out = static_cast<double> (v);
        return isFiniteFloat (out);
    }
    if (! v.isString())
        return false;

    const auto text = v.toString().toStdString();
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end && isBlank (*p)) ++p;
    while (end != p && isBlank (end[-1])) --end;

    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    const char* q = scanDecimal (p, end);
    // Leftover text rejects the whole value: "1e5x", "inf" and "0x10" fail, while " -2.5e1 " gives
    // -25.
    if (q == p || q != end)
        return false;
    const double d = decimalValue (p, q);
    out = negative ? -d : d;
    return isFiniteFloat (out);
}

double leadingNumber (const juce::String& text, NumberWords words)
{
    const auto utf8 = text.toStdString();
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p != end && isBlank (*p)) ++p;

    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';

    double d = 0.0;
    const char* q = scanDecimal (p, end);
    // Text with no digits gives 0, negated after a sign. With words set to yes, "inf" or "nan" in
    // any case may stand in; NaN returns before the sign, so "-nan" is plain NaN while "-inf" is
    // negative infinity.
    if (q != p)
        d = decimalValue (p, q);
    else if (words == NumberWords::yes && startsWithWord (p, end, "inf"))
        d = std::numeric_limits<double>::infinity();
    else if (words == NumberWords::yes && startsWithWord (p, end, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    return negative ? -d : d;
}

int leadingInteger (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p != end && isBlank (*p)) ++p;

    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';

    // Digits saturate at INT_MAX + 1 so the int64 cannot overflow; the clamp then turns
    // "-2147483648" into INT_MIN and "99999999999" into INT_MAX, and "3.9" stops at the dot,
    // giving 3.
    constexpr int64_t limit = (int64_t) std::numeric_limits<int>::max() + 1;
    int64_t magnitude = 0;
    for (; p != end && isDigit (*p); ++p)
        magnitude = std::min (magnitude * 10 + (*p - '0'), limit);

    const int64_t value = negative ? -magnitude : magnitude;
    return (int) std::clamp<int64_t> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}
