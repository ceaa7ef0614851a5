#include "engine/SweepParameters.h"

#include "engine/SweepLaw.h"
#include "engine/SweepTiming.h"

#include <cmath>
#include <cstring>

namespace
{
// The largest value of a WAV header's 32-bit fields: the sample rate and the
// byte rate (sample rate × bytes per sample, for one channel).
constexpr double largestHeaderField = 4294967295.0;

bool isListed (SweepParameters::SweepType type)
{
    return type == SweepParameters::SweepType::Exponential || type == SweepParameters::SweepType::Linear;
}

bool isListed (SweepParameters::FadeShape shape)
{
    return shape == SweepParameters::FadeShape::Linear || shape == SweepParameters::FadeShape::Tukey;
}

bool isListed (SweepParameters::BitDepth depth)
{
    return depth == SweepParameters::BitDepth::Pcm16 || depth == SweepParameters::BitDepth::Pcm24 || depth == SweepParameters::BitDepth::Float32;
}

bool isListed (SweepParameters::ExistingFilePolicy policy)
{
    return policy == SweepParameters::ExistingFilePolicy::AppendNumber;
}

int bytesPerSample (SweepParameters::BitDepth depth)
{
    if (depth == SweepParameters::BitDepth::Pcm16)
        return 2;

    return depth == SweepParameters::BitDepth::Pcm24 ? 3 : 4;
}

juce::String formatName (SweepParameters::BitDepth depth)
{
    if (depth == SweepParameters::BitDepth::Pcm16)
        return "16-bit";

    return depth == SweepParameters::BitDepth::Pcm24 ? "24-bit" : "32-bit float";
}

bool isInteger (SweepParameters::BitDepth depth)
{
    return depth == SweepParameters::BitDepth::Pcm16 || depth == SweepParameters::BitDepth::Pcm24;
}

/** True when every sample written in this format would be 0: the peak rounds
    to float zero, or in an integer format lies below half a step, which the
    writer rounds (× 2^(bits − 1), to nearest) to 0.
*/
bool levelRoundsToSilence (double levelDbfs, SweepParameters::BitDepth depth)
{
    const auto peak = SweepLaw::peakLevel (levelDbfs);

    if (peak == 0.0f)
        return true;

    if (! isInteger (depth))
        return false;

    const auto fullScale = depth == SweepParameters::BitDepth::Pcm16 ? 32768.0 : 8388608.0;
    return (double) peak * fullScale < 0.5;
}

/** The longest file name most file systems take, in bytes. */
constexpr int longestFileName = 255;

/** The longer of the two suffixes the exporter appends to the name. */
constexpr const char* longestSuffix = "_inverse.wav";

/** The name becomes part of a file name inside the output folder, never a
    path: each check here is one way it could leave that folder or make a
    name no file can have.
*/
void validateOutputName (const juce::String& name, juce::StringArray& messages)
{
    if (name.trim().isEmpty())
    {
        messages.add ("Output name cannot be empty.");
        return;
    }

    // Both separators, so that the same settings name a file on every system.
    if (name.containsAnyOf ("/\\"))
        messages.add ("Output name cannot contain / or \\: it names files inside the output folder.");

    const auto bytes = (int) (name.getNumBytesAsUTF8() + std::strlen (longestSuffix));

    if (bytes > longestFileName)
        messages.add ("Output name is too long: at most " + juce::String (longestFileName - (int) std::strlen (longestSuffix))
                      + " bytes (as UTF-8).");
}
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
    // no check of the numbers below may run on a non-finite one.
    auto allFinite = true;

    for (auto value : { startFrequency, endFrequency, sweepSeconds, preSilenceSeconds, postSilenceSeconds, fadeInSeconds, fadeOutSeconds, levelDbfs, sampleRate })
        allFinite = allFinite && std::isfinite (value);

    if (! allFinite)
        messages.add ("All numeric settings must be finite numbers.");

    if (allFinite)
    {
        // Absurd magnitudes overflow the constants of the sweep laws or of the
        // inverse's decay, and the samples would come out NaN.
        if (startFrequency > 0.0 && endFrequency > startFrequency && sweepSeconds > 0.0 && sampleRate > 0.0
            && ! SweepLaw (*this).isComputable())
            messages.add ("Frequencies and timing are too extreme to compute the sweep.");

        // The counts, as generation rounds them; only meaningful once the rate
        // and the durations have passed their own checks.
        if (sampleRate > 0.0 && sweepSeconds > 0.0)
        {
            if (SweepTiming::isCountable (sampleRate, sweepSeconds) && SweepTiming::toSamples (sampleRate, sweepSeconds) < 1)
                messages.add ("Sweep time must be at least one sample long.");

            if (preSilenceSeconds >= 0.0 && postSilenceSeconds >= 0.0 && ! SweepTiming::fitsInInt (*this))
                messages.add ("Sweep and silences must total at most 2147483647 samples.");
        }

        if (! std::isfinite (SweepLaw::peakLevel (levelDbfs)))
            messages.add ("Level is too high for 32-bit float samples.");
    }

    // What the files could not hold truthfully. The settings panel never gets
    // here: it offers only listed values, whole rates and levels up to 0 dBFS.
    if (! isListed (type))
        messages.add ("Sweep type must be exponential (0) or linear (1).");

    if (! isListed (fadeShape))
        messages.add ("Fade shape must be linear (0) or Tukey (1).");

    if (! isListed (bitDepth))
        messages.add ("Bit depth must be 16-bit (0), 24-bit (1) or 32-bit float (2).");

    if (! isListed (existingFilePolicy))
        messages.add ("Existing-file policy must be append-number (1).");

    if (std::isfinite (sampleRate) && sampleRate > 0.0)
    {
        if (sampleRate != std::floor (sampleRate))
            messages.add ("Sample rate must be a whole number of hertz.");

        if (isListed (bitDepth))
        {
            const auto largestRate = std::floor (largestHeaderField / bytesPerSample (bitDepth));

            if (sampleRate > largestRate)
                messages.add ("Sample rate must be at most " + juce::String ((juce::int64) largestRate) + " Hz in a "
                              + formatName (bitDepth) + " WAV file.");
        }
    }

    if (std::isfinite (levelDbfs) && isListed (bitDepth))
    {
        if (levelDbfs > 0.0 && isInteger (bitDepth))
            messages.add ("Level above 0 dBFS would clip " + formatName (bitDepth) + " samples; choose 32-bit float or a level of at most 0 dBFS.");

        if (levelRoundsToSilence (levelDbfs, bitDepth))
            messages.add ("Level is too low for " + formatName (bitDepth) + " samples: every sample would be 0.");
    }

    validateOutputName (outputName, messages);
    return messages;
}

bool SweepParameters::isValid() const { return validate().isEmpty(); }
