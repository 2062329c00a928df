#include <gtest/gtest.h>

#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"

TEST (Parameters, Smoke)
{
    BrevakinAudioProcessor p;
    EXPECT_EQ (p.getParameters().size(), 69);
}
