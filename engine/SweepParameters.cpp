#include "engine/SweepParameters.h"

#include <cmath>
#include <limits>

namespace
{
// juce::roundToInt sends halves to even, so this is the smallest product
// whose count no longer fits in an int. It must be tested before rounding:
// roundToInt of anything larger returns garbage.
constexpr double firstCountBeyondInt = 2147483647.5;

bool fitsInInt (double numSamples) { return numSamples < firstCountBeyondInt; }
}

juce::StringArray SweepParameters::validate() const
{
    juce::StringArray messages;

    if (startFrequency <= 0.0)
        messages.add ("Start frequency must be > 0 Hz.");

    if (startFrequency >= endFrequency)
        messages.add ("End frequency must be greater than start frequency.");

    if (endFrequency >= sampleRate * 0.5)
        messages.add ("End frequency must be below Nyquist (" + juce::String (sampleRate * 0.5, 0, false) + " Hz).");

    if (sweepSeconds <= 0.0)
        messages.add ("Sweep time must be > 0 seconds.");

    if (preSilenceSeconds < 0.0)
        messages.add ("Pre-silence cannot be negative.");

    if (postSilenceSeconds < 0.0)
        messages.add ("Post-silence cannot be negative.");

    if (fadeInSeconds < 0.0 || fadeOutSeconds < 0.0)
        messages.add ("Fade times cannot be negative.");

    if (fadeInSeconds + fadeOutSeconds > sweepSeconds)
        messages.add ("Fade-in + fade-out cannot exceed sweep time.");

    if (sampleRate <= 0.0)
        messages.add ("Sample rate must be > 0.");

    // NaN passes every comparison above, so it needs a check of its own; and
    // nothing below may run on a non-finite number.
    for (auto value : { startFrequency, endFrequency, sweepSeconds, preSilenceSeconds, postSilenceSeconds, fadeInSeconds, fadeOutSeconds, levelDbfs, sampleRate })
    {
        if (! std::isfinite (value))
        {
            messages.add ("All numeric settings must be finite numbers.");
            return messages;
        }
    }

    // The constants of the sweep laws and of the inverse's envelope, computed as
    // the generator computes them: absurd magnitudes overflow them, and the
    // samples would come out NaN.
    if (startFrequency > 0.0 && endFrequency > startFrequency && sweepSeconds > 0.0 && sampleRate > 0.0)
    {
        const auto lambda = std::log (endFrequency / startFrequency);
        const auto l = sweepSeconds / lambda;
        const auto computable = type == SweepType::Exponential
                                    ? std::isfinite (lambda) && l > 0.0 && std::isfinite ((startFrequency * 6.283185307179586) * l)
                                    : std::isfinite (lambda) && std::isfinite (((endFrequency - startFrequency) / sweepSeconds) * 0.5);

        if (! computable)
            messages.add ("Frequencies and timing are too extreme to compute the sweep.");
    }

    // The sample counts, as the generator will round them. Only meaningful once
    // the rate and the durations have passed their own checks.
    if (sampleRate > 0.0 && sweepSeconds > 0.0)
    {
        const auto sweepSamples = sampleRate * sweepSeconds;

        if (sweepSamples <= 0.5)
            messages.add ("Sweep time must be at least one sample long.");

        if (preSilenceSeconds >= 0.0 && postSilenceSeconds >= 0.0)
        {
            const auto preSamples = sampleRate * preSilenceSeconds;
            const auto postSamples = sampleRate * postSilenceSeconds;

            const auto tooLong = ! fitsInInt (sweepSamples)
                                 || ! fitsInInt (preSamples)
                                 || ! fitsInInt (postSamples)
                                 || (juce::int64) juce::roundToInt (preSamples)
                                            + (juce::int64) juce::roundToInt (sweepSamples)
                                            + (juce::int64) juce::roundToInt (postSamples)
                                        > (juce::int64) std::numeric_limits<int>::max();

            if (tooLong)
                messages.add ("Sweep and silences must total at most 2147483647 samples.");
        }
    }

    // The peak the sweep is scaled to, as the generator rounds it to float.
    if (! std::isfinite ((float) std::pow (10.0, levelDbfs / 20.0)))
        messages.add ("Level is too high for 32-bit float samples.");

    return messages;
}

bool SweepParameters::isValid() const { return validate().isEmpty(); }
