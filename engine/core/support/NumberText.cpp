#include "engine/core/support/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>
#include <string>

namespace
{
bool isFiniteFloat (double d)
{
    return std::isfinite (d) && std::abs (d) <= (double) std::numeric_limits<float>::max();
}

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}
bool isBlank (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool startsWithWord (const char* p, const char* end, const char* word)
{
    for (; *word != 0; ++p, ++word)
        if (p == end || (*p | 0x20) != *word)
            return false;
    return true;
}

// A UTF-8 text, read from after its leading blanks and an optional sign.
struct SignedText
{
    explicit SignedText (std::string_view text) : p (text.data()), end (text.data() + text.size())
    {
        while (p != end && isBlank (*p))
            ++p;
        if (p != end && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
    }
    SignedText (const SignedText&) = delete;
    SignedText& operator= (const SignedText&) = delete;

    const char* p;
    const char* end;
    bool negative = false;
};

// Reads [digits][.digits][e[+-]digits] at p; returns the end of what was taken
// (p itself when no digit was found).
const char* scanDecimal (const char* p, const char* end)
{
    const char* q = p;
    bool digits = false;
    while (q != end && isDigit (*q))
    {
        ++q;
        digits = true;
    }
    if (q != end && *q == '.')
    {
        const char* r = q + 1;
        bool fraction = false;
        while (r != end && isDigit (*r))
        {
            ++r;
            fraction = true;
        }
        if (fraction || digits)
            q = r;
        digits = digits || fraction;
    }
    if (! digits)
        return p;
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

// The power of ten of the first non-zero digit of the decimal number in [p, end),
// which scanDecimal took whole (exponents saturate far beyond any double).
int64_t leadingPowerOfTen (const char* p, const char* end)
{
    const char* e = p;
    while (e != end && *e != 'e' && *e != 'E')
        ++e;
    int64_t exponent = 0;
    if (e != end)
    {
        const char* q = e + 1;
        const bool negative = q != end && *q == '-';
        if (q != end && (*q == '+' || *q == '-'))
            ++q;
        for (; q != end; ++q)
            exponent = std::min<int64_t> (exponent * 10 + (*q - '0'), 1000000000);
        exponent = negative ? -exponent : exponent;
    }
    int64_t power = -1; // of the digit just before the point, counted below
    const char* point = p;
    while (point != e && *point != '.')
        ++point;
    power = point - p - 1;
    for (const char* q = p; q != e; ++q)
    {
        if (*q == '.')
            continue;
        if (*q != '0')
            return power + exponent;
        --power;
    }
    return std::numeric_limits<int64_t>::min(); // all zeros
}

// The decimal number in [p, end), which scanDecimal took whole. Out of range:
// +inf when it is too large for a double, 0 when too small.
double decimalValue (const char* p, const char* end)
{
    double value = 0.0;
    const auto r = std::from_chars (p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        return leadingPowerOfTen (p, end) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return r.ec == std::errc() ? value : 0.0;
}
} // namespace

bool parseStrictNumber (std::string_view text, double& out)
{
    SignedText t (text);
    const char* p = t.p;
    const char* end = t.end;
    while (end != p && isBlank (end[-1]))
        --end;
    const bool negative = t.negative;

    const char* q = scanDecimal (p, end);
    if (q == p || q != end)
        return false;
    const double d = decimalValue (p, q);
    out = negative ? -d : d;
    return isFiniteFloat (out);
}

double leadingNumber (std::string_view text, NumberWords words)
{
    SignedText t (text);
    const char *p = t.p, *end = t.end;
    const bool negative = t.negative;

    double d = 0.0;
    const char* q = scanDecimal (p, end);
    if (q != p)
        d = decimalValue (p, q);
    else if (words == NumberWords::yes && startsWithWord (p, end, "inf"))
        d = std::numeric_limits<double>::infinity();
    else if (words == NumberWords::yes && startsWithWord (p, end, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    return negative ? -d : d;
}

int leadingInteger (std::string_view text)
{
    SignedText t (text);
    const char *p = t.p, *end = t.end;
    const bool negative = t.negative;

    constexpr int64_t limit = (int64_t) std::numeric_limits<int>::max() + 1;
    int64_t magnitude = 0;
    for (; p != end && isDigit (*p); ++p)
        magnitude = std::min (magnitude * 10 + (*p - '0'), limit);

    const int64_t value = negative ? -magnitude : magnitude;
    return (int) std::clamp<int64_t> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}
