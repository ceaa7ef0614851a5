#include "engine/Deconvolver.h"
#include "engine/FftwTransform.h"
#include "engine/SweepGenerator.h"

#include <juce_core/juce_core.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

// One deconvolution of an exponential sweep of SECONDS (20 Hz .. 20 kHz, 2 s
// of trailing silence, RATE) against its own file as the recording, beside
// the bare transforms it needs (the same sizes, planned beforehand: two
// forward, one backward). Prints one line:
//   seconds rate fftSize totalMs transformsMs inputsAndOutputsMiB peakRssMiB firstMs deconvolutionPeakMiB fftwMs
// totalMs is the median of the runs, firstMs the first of them (the plans
// made then; later calls of the process find them made),
// deconvolutionPeakMiB the process's peak counted from the inputs made
// (their generation left out), and fftwMs the same three transforms through
// FFTW's own plans of the size (which large sizes no longer use).
// scripts/bench-deconvolve-lengths.sh runs it for every length, on all cores
// and on one, with SciPy's fftconvolve beside it.
//
//   tarnwell_deconvolve_lengths SECONDS RATE [RUNS] [NPY_FOLDER]
namespace
{
double medianOf (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

/** The process's peak resident memory in MiB, from /proc (0 where there is none). */
double peakMiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;

    return 0.0;
}

/** Starts the peak again from what the process holds now (Linux). */
void resetPeak()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

void writeRaw (const std::string& path, const float* samples, int numSamples)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (samples), (std::streamsize) (sizeof (float) * (size_t) numSamples));
}
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: tarnwell_deconvolve_lengths SECONDS RATE [RUNS] [RAW_FOLDER]\n");
        return 2;
    }

    SweepParameters parameters;
    parameters.sweepSeconds = std::stod (argv[1]);
    parameters.sampleRate = std::stod (argv[2]);
    parameters.preSilenceSeconds = 0.0;
    parameters.postSilenceSeconds = 2.0;
    const auto runs = argc > 3 ? juce::jmax (1, std::stoi (argv[3])) : 3;
    const auto generated = SweepGenerator::generate (parameters);
    const auto& sweep = generated.sweep;

    if (argc > 4)
    {
        // For SciPy: the recording (the sweep file) and the inverse, float32.
        writeRaw (std::string (argv[4]) + "/recording.f32", sweep.getReadPointer (0), sweep.getNumSamples());
        writeRaw (std::string (argv[4]) + "/inverse.f32", generated.inverse.getReadPointer (0), generated.inverse.getNumSamples());
    }

    std::vector<double> totals;
    int numIr = 0;
    int fftSize = 0;
    resetPeak();

    for (int run = 0; run < runs; ++run)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto result = Deconvolver::deconvolve (sweep, parameters.sampleRate, sweep, generated.inverse, parameters.sampleRate, {});
        totals.push_back (juce::Time::getMillisecondCounterHiRes() - start);

        if (result.failure)
        {
            std::fprintf (stderr, "%s\n", result.failure->message.toRawUTF8());
            return 1;
        }

        numIr = result.impulseResponse.getNumSamples();
        fftSize = result.transformSize;
    }

    const auto first = totals.front();
    const auto deconvolutionPeak = peakMiB();

    // The transforms alone, of the size the deconvolver chose.
    auto transform = FftwTransform::create (fftSize);

    if (! transform)
        return 1;

    auto& plans = **transform;
    plans.planBackward();
    auto a = plans.allocate();
    auto b = plans.allocate();
    std::vector<double> bare;

    for (int run = 0; run < runs; ++run)
    {
        std::fill (a.get(), a.get() + fftSize + 2, 0.0f);
        std::fill (b.get(), b.get() + fftSize + 2, 0.0f);
        std::copy (sweep.getReadPointer (0), sweep.getReadPointer (0) + sweep.getNumSamples(), a.get());
        std::copy (sweep.getReadPointer (0), sweep.getReadPointer (0) + sweep.getNumSamples(), b.get());
        const auto start = juce::Time::getMillisecondCounterHiRes();
        plans.toSpectrum (a.get());
        plans.toSpectrum (b.get());
        plans.toSignal (b.get());
        bare.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }

    // FFTW's own plans of that size, as the transforms ran before they went
    // through the square: the same three, on as many threads.
    std::vector<double> fftw;
    {
        auto* block = a.get();
        auto* bins = reinterpret_cast<fftwf_complex*> (block);
        fftwf_plan_with_nthreads (FftwTransform::threadsFor (fftSize));
        auto forward = fftwf_plan_dft_r2c_1d (fftSize, block, bins, FFTW_ESTIMATE);
        auto backward = fftwf_plan_dft_c2r_1d (fftSize, bins, block, FFTW_ESTIMATE);

        for (int run = 0; run < runs; ++run)
        {
            std::fill (block, block + fftSize + 2, 0.0f);
            std::copy (sweep.getReadPointer (0), sweep.getReadPointer (0) + sweep.getNumSamples(), block);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            fftwf_execute (forward);
            fftwf_execute (forward);
            fftwf_execute (backward);
            fftw.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        }

        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (backward);
    }

    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto mib = 1024.0 * 1024.0;
    const auto inputsAndOutputs = (double) sizeof (float) * (2.0 * sweep.getNumSamples() + generated.inverse.getNumSamples() + numIr) / mib;
    std::printf ("%g %g %d %.1f %.1f %.0f %.0f %.1f %.0f %.1f\n",
                 parameters.sweepSeconds,
                 parameters.sampleRate,
                 fftSize,
                 medianOf (totals),
                 medianOf (bare),
                 inputsAndOutputs,
                 (double) usage.ru_maxrss / 1024.0,
                 first,
                 deconvolutionPeak,
                 medianOf (fftw));
    return 0;
}
