/*
 * Divides a recording's spectrum by a sweep's in place, with a denominator that grows outside the
 * sweep's band, and reports how much of an impulse that limit keeps. The constructor fixes the
 * band edges and ramps once; divide() then takes the gain from both spectra, derives the
 * out-of-band term and the ceiling from it, and works through the bins in parallel ranges. Bins of
 * zero weight take a shorter path that must give the same result as the full formula. The object
 * is not modified by its methods, so the spectra and one locked sum are all that the ranges share.
 */
#include "engine/RegularisedDivision.h"

#include <cmath>
#include <mutex>

namespace
{
/** ε's out-of-band part at full strength, times the noise power over g²: a
    bin of noise alone keeps |H| below g / 200.
*/
constexpr double unexplainedStrength = 1.0e4;

/** Where ε reaches full strength: a twelfth of an octave above the band
    (short of Nyquist), so that the products of a nonlinearity above it are
    kept out of the harmonics' windows; an octave below it, where a band
    limit rings long.
*/
const double highRampRatio = std::pow (2.0, 1.0 / 12.0);
constexpr double lowRampRatio = 2.0;

// Raised cosine from 0 to 1, flat at both ends and clamped beyond them: x = 0.5 gives 0.5.
double rise (double x)
{
    if (x <= 0.0)
        return 0.0;

    return x >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * x);
}
}

// A band of 20 to 20000 Hz at 48000 Hz gets lowFull = 10 and highFull of about 21189.
RegularisedDivision::RegularisedDivision (double start, double end, double sampleRate, int fftSize) noexcept
    : startHz (start)
    , endHz (end)
    , binHz (sampleRate / juce::jmax (1, fftSize))
    , lowFull (start / lowRampRatio)
    , highFull (juce::jmin (end * highRampRatio, 0.5 * sampleRate))
    , numBins (juce::jmax (1, fftSize) / 2 + 1)
{
}

double RegularisedDivision::outsideWeight (double hz) const noexcept
{
    // With startHz = 20, 15 Hz gives rise (5 / 10) = 0.5. A startHz of 0 never divides by zero
    // here, as no bin lies below it.
    if (hz < startHz)
        return rise ((startHz - hz) / (startHz - lowFull));

    // A band that ends at or above Nyquist leaves no ramp, so the weight steps straight to 1
    // instead of dividing by zero or less.
    if (hz > endHz)
        return highFull > endHz ? rise ((hz - endHz) / (highFull - endHz)) : 1.0;

    return 0.0;
}

double RegularisedDivision::powerGain (const float* y, const float* x) const noexcept
{
    const auto wide = 4.0 * startHz < endHz;
    const auto low = wide ? 2.0 * startHz : startHz;
    const auto high = wide ? 0.5 * endHz : endHz;
    const auto first = juce::jlimit (0, numBins - 1, (int) std::ceil (low / binHz));
    // Limited from below by first, so at least one bin is summed even when the band falls between
    // two bins.
    const auto last = juce::jlimit (first, numBins - 1, (int) std::floor (high / binHz));
    double recorded = 0.0, swept = 0.0;

    for (auto k = 2 * (size_t) first; k <= 2 * (size_t) last; k += 2)
    {
        recorded += (double) y[k] * y[k] + (double) y[k + 1] * y[k + 1];
        swept += (double) x[k] * x[k] + (double) x[k + 1] * x[k + 1];
    }

    return swept > 0.0 ? recorded / swept : 0.0;
}

double RegularisedDivision::limitAt (const float* x, juce::int64 k, double floorTerm, double unexplained) const noexcept
{
    const auto xRe = (double) x[2 * (size_t) k], xIm = (double) x[2 * (size_t) k + 1];
    const auto swept = xRe * xRe + xIm * xIm;
    const auto denominator = swept + floorTerm + outsideWeight ((double) k * binHz) * unexplained;
    return denominator > 0.0 ? swept / denominator : 0.0;
}

double RegularisedDivision::divide (float* y, const float* x, double noisePower, double floorTerm, double scale, const ParallelRanges& cores) const
{
    // Must come before the loop, which overwrites y.
    const auto gain = powerGain (y, x);
    // Carries scale because it is compared with values already scaled.
    const auto ceiling = std::sqrt (gain) * scale;
    const auto unexplained = gain > 0.0 ? unexplainedStrength * noisePower / gain : 0.0;
    const auto lastBin = (juce::int64) numBins - 1;
    std::mutex keptLock;
    double kept = 0.0;

    // The bins whose outside weight is exactly 0 (the band, its edges included).
    auto firstInside = (juce::int64) std::ceil (startHz / binHz);
    auto lastInside = (juce::int64) std::floor (endHz / binHz);

    // The rounded quotients can land a bin just outside the edge, so both ends are trimmed with
    // the very test the full formula uses.
    while (firstInside <= lastInside && outsideWeight ((double) firstInside * binHz) != 0.0)
        ++firstInside;

    while (lastInside >= firstInside && outsideWeight ((double) lastInside * binHz) != 0.0)
        --lastInside;

    // Infinity or NaN times a weight of 0 is NaN, which the short path would miss; an empty band
    // sends every bin through the full formula.
    if (! (unexplained >= 0.0) || ! std::isfinite (unexplained))
        lastInside = firstInside - 1;

    cores.run (numBins, 1 << 16, [&] (juce::int64 begin, juce::int64 end)
               {
        double keptHere = 0.0;

        // Inside the band ε has no outside part and |H| no ceiling: the
        // same sums as below, without the weight and the test.
        auto inBand = [&] (juce::int64 from, juce::int64 to)
        {
            for (auto k = from; k < to; ++k)
            {
                const auto re = 2 * (size_t) k, im = re + 1;
                const auto xRe = (double) x[re], xIm = (double) x[im];
                const auto yRe = (double) y[re], yIm = (double) y[im];
                const auto swept = xRe * xRe + xIm * xIm;
                const auto denominator = swept + floorTerm;
                // An empty denominator yields 0 for the bin, not NaN.
                const auto reciprocal = denominator > 0.0 ? 1.0 / denominator : 0.0;
                const auto factor = scale * reciprocal;
                keptHere += swept * reciprocal;
                y[re] = (float) ((yRe * xRe + yIm * xIm) * factor);
                y[im] = (float) ((yIm * xRe - yRe * xIm) * factor);
            }
        };

        const auto bandBegin = juce::jlimit (begin, end, firstInside);
        const auto bandEnd = juce::jlimit (bandBegin, end, lastInside + 1);

        for (auto k = begin; k < end; ++k)
        {
            if (k == bandBegin && bandEnd > bandBegin)
            {
                inBand (bandBegin, bandEnd);
                // The loop's own increment then moves on to bandEnd.
                k = bandEnd - 1;
                continue;
            }

            const auto re = 2 * (size_t) k, im = re + 1;
            const auto xRe = (double) x[re], xIm = (double) x[im];
            const auto yRe = (double) y[re], yIm = (double) y[im];
            const auto outside = outsideWeight ((double) k * binHz);
            const auto swept = xRe * xRe + xIm * xIm;
            // With swept = 4, no floor, outside = 0.5 and unexplained = 12, the denominator is 10
            // and the bin keeps 0.4.
            const auto denominator = swept + floorTerm + outside * unexplained;
            const auto reciprocal = denominator > 0.0 ? 1.0 / denominator : 0.0;
            const auto factor = scale * reciprocal;
            keptHere += swept * reciprocal;
            auto hRe = (yRe * xRe + yIm * xIm) * factor;
            auto hIm = (yIm * xRe - yRe * xIm) * factor;

            if (outside > 0.0 && unexplained > 0.0)
            {
                const auto magnitude = std::sqrt (hRe * hRe + hIm * hIm);

                if (magnitude > ceiling)
                {
                    // Both parts shrink alike, so the phase stays.
                    hRe *= ceiling / magnitude;
                    hIm *= ceiling / magnitude;
                }
            }

            y[re] = (float) hRe;
            y[im] = (float) hIm;
        }

        const std::lock_guard<std::mutex> hold (keptLock);
        kept += keptHere; });

    // Bins other than DC and Nyquist stand for two of the circle's.
    const auto circle = 2.0 * (double) lastBin;
    // For fftSize = 8 with nothing limited, five bins give 2 · 5 - 1 - 1 = 8, and 8 / 8 = 1.
    kept = 2.0 * kept - limitAt (x, 0, floorTerm, unexplained) - limitAt (x, lastBin, floorTerm, unexplained);
    return circle > 0.0 ? kept / circle : 1.0;
}
