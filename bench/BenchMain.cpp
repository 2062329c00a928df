// The benchmarks' entry point: the framework's GUI runtime is up for every benchmark.

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include "tools/QuietX11.h"

int main (int argc, char** argv)
{
    installQuietXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
