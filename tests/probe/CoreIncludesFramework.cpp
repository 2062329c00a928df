// Compiled by the test core_has_no_framework with the core library's own include
// paths, definitions and options: it must fail to compile at the framework include,
// which is not to be found there. Not part of any build.
#include "engine/core/voice/Voice.h"

#include <juce_core/juce_core.h>

int coreIncludesFramework()
{
    return juce::jmax (1, 2);
}
