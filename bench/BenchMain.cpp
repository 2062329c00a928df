// The benchmarks' entry point: the framework's GUI runtime is up for every benchmark.

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <dlfcn.h>

namespace
{
int ignoreXError (void*, void*) { return 0; }

// Without a window manager an X server answers some of the framework's window
// requests with errors, and Xlib's default handler would end the process.
void installQuietXErrorHandler()
{
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set (ignoreXError);
    }
}
} // namespace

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
