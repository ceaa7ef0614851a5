/*
 * Computes a spectrogram of one channel and converts between its indices and physical units.
 * framingFor picks window and hop from the rate; compute slides the window over the range, gathers
 * powers and the loudest of them, and turns them into dB in a second pass. The result is filled
 * only at the end, so an early return hands back an empty map. The nearest-index lookups answer -1
 * for such a map; frameMs and binHz need a filled one.
 */
#include "engine/TimeFrequencyMap.h"

#include "engine/FftwTransform.h"

#include <cmath>
#include <limits>

TimeFrequencyMap::Framing TimeFrequencyMap::framingFor (double sampleRate)
{
    const auto hundredth = juce::jmax (16.0, sampleRate / 100.0);
    // At 48 kHz, 480 rounds up to 512 and stays; at 32 kHz, 320 also gives 512, but 512/320 = 1.6
    // exceeds 2 × 320/512 = 1.25, so 256 is taken.
    auto length = juce::nextPowerOfTwo ((int) std::ceil (hundredth));

    // The nearer of the two powers of two round it.
    if ((double) length / hundredth > 2.0 * hundredth / (double) length)
        length /= 2;

    return { length, length / 8 };
}

TimeFrequencyMap TimeFrequencyMap::compute (const juce::AudioBuffer<float>& ir,
                                            int channel,
                                            double sampleRate,
                                            juce::int64 firstSample,
                                            juce::int64 endSample,
                                            Framing framing,
                                            double floorDb,
                                            const std::function<bool()>& isCancelled)
{
    TimeFrequencyMap result;
    const auto length = framing.windowLength;

    if (! juce::isPositiveAndBelow (channel, ir.getNumChannels()) || endSample <= firstSample || length < 2 || framing.hop < 1
        || ! (sampleRate > 0.0))
        return result;

    auto transform = FftwTransform::create (length);

    if (! transform)
        return result;

    auto& fft = **transform;
    auto block = fft.allocate();
    // Rounded up, so a partial last hop still gets a frame: 100 samples at hop 64 give 2.
    const auto frames = (endSample - firstSample + framing.hop - 1) / framing.hop;
    const auto bins = fft.getNumBins();

    // Keeps frames × bins, and with it every index into levels, within an int.
    if (frames > std::numeric_limits<int>::max() / bins)
        return result;

    std::vector<float> window ((size_t) length);

    for (int n = 0; n < length; ++n)
        window[(size_t) n] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * n / length));

    std::vector<float> levels ((size_t) frames * (size_t) bins);
    const auto* samples = ir.getReadPointer (channel);
    const auto numSamples = (juce::int64) ir.getNumSamples();
    auto loudest = 0.0f;

    for (juce::int64 frame = 0; frame < frames; ++frame)
    {
        if (isCancelled != nullptr && (frame % 64) == 0 && isCancelled())
            return result;

        // Half a window back, so that the Hann peak at n = length / 2 falls on the frame's own
        // time; early frames can start below sample 0.
        const auto start = firstSample + frame * framing.hop - length / 2;

        for (int n = 0; n < length; ++n)
        {
            const auto s = start + n;
            block[(size_t) n] = s >= 0 && s < numSamples ? window[(size_t) n] * samples[s] : 0.0f;
        }

        fft.toSpectrum (block.get());
        auto* row = levels.data() + (size_t) frame * (size_t) bins;

        for (int k = 0; k < bins; ++k)
        {
            const auto re = block[2 * (size_t) k], im = block[2 * (size_t) k + 1];
            row[k] = re * re + im * im;
            loudest = juce::jmax (loudest, row[k]);
        }
    }

    // Powers until here: one logarithm per bin, re the loudest.
    const auto floor = (float) floorDb;

    // Levels are squared magnitudes, hence 10 and not 20 times the logarithm. Silence goes
    // straight to the floor, which avoids the logarithm of zero.
    for (auto& level : levels)
        level = loudest > 0.0f && level > 0.0f ? juce::jmax (floor, 10.0f * std::log10 (level / loudest)) : floor;

    result.sampleRate = sampleRate;
    result.framing = framing;
    result.firstSample = firstSample;
    result.floorDb = floorDb;
    result.numFrames = (int) frames;
    result.numBins = bins;
    result.levelsDb = std::move (levels);
    return result;
}

double TimeFrequencyMap::frameMs (int frame) const noexcept
{
    return 1000.0 * (double) (firstSample + (juce::int64) frame * framing.hop) / sampleRate;
}

double TimeFrequencyMap::binHz (int bin) const noexcept
{
    return bin * sampleRate / framing.windowLength;
}

int TimeFrequencyMap::nearestFrame (double ms) const noexcept
{
    if (isEmpty())
        return -1;

    const auto frame = (ms * sampleRate / 1000.0 - (double) firstSample) / framing.hop;
    return juce::jlimit (0, numFrames - 1, (int) std::lround (frame));
}

int TimeFrequencyMap::nearestBin (double hz) const noexcept
{
    if (isEmpty())
        return -1;

    // 1000 Hz at 48 kHz with a window of 512 gives 10.67, so bin 11, whose binHz is 1031.25.
    return juce::jlimit (0, numBins - 1, (int) std::lround (hz * framing.windowLength / sampleRate));
}
