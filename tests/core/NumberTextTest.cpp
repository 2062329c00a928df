#include <gtest/gtest.h>

#include "engine/core/support/NumberText.h"

#include <cmath>
#include <limits>
#include <string>

// Numbers beyond a double's range, however they are written: a large one is
// infinite (refused by the strict reader), a tiny one is 0 (taken as 0 by both).
TEST (NumberText, OutOfRangeNumbersAreInfiniteWhenLargeAndZeroWhenTiny)
{
    const std::string zeros (400, '0');
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        std::string text;
        double value;
    };
    const Case cases[] = {
        { "1e999999999", inf },
        { "5e-999999999", 0.0 },
        { "0." + zeros + "1", 0.0 },   // tiny without an exponent
        { "0." + zeros + "1e5", 0.0 }, // tiny, the exponent positive
        { "-0." + zeros + "7", -0.0 },
        { "1" + zeros, inf },               // huge without an exponent
        { "1" + zeros + "e-50", inf },      // huge, the exponent negative
        { "0.00" + zeros + "1e420", 1e17 }, // 1e-403 x 1e420 is in range
        { "000" + zeros + ".5", 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substr (0, 12) + "... (" + std::to_string (c.text.size()) + " characters)");
        const std::string& text = c.text;
        EXPECT_DOUBLE_EQ (leadingNumber (text, NumberWords::no), c.value);
        double strict = -1.0;
        const bool read = parseStrictNumber (text, strict);
        EXPECT_EQ (read, ! std::isinf (c.value));
        if (read)
        {
            EXPECT_DOUBLE_EQ (strict, c.value);
        }
    }
}
