#pragma once

#include <juce_core/juce_core.h>

// How many draws a generator makes between two of its states, or -1.
inline int drawsBetween (juce::int64 from, juce::int64 to)
{
    juce::Random probe (from);
    for (int n = 0; n < 1000; ++n)
    {
        if (probe.getSeed() == to)
            return n;
        probe.nextInt();
    }
    return -1;
}
