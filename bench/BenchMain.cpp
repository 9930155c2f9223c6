// Entry point of the benchmark programs: JUCE's message manager exists for the
// whole run, as in a host.

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

/** Registers the benchmarks that need JUCE running; a program defines it if it has any. */
void registerBenchmarks() __attribute__ ((weak));

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);

    if (registerBenchmarks != nullptr)
        registerBenchmarks();

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
