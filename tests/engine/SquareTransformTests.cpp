#include "engine/ParallelRanges.h"
#include "engine/SquareTransform.h"

#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
/** Jobs on four threads, so that the steps' loops are split as on a machine. */
const SquareTransform::Loop fourThreads = [] (int numJobs, const std::function<void (int)>& job)
{
    ParallelRanges (4).run (numJobs, 1, [&job] (juce::int64 begin, juce::int64 end)
                            {
        for (auto i = begin; i < end; ++i)
            job ((int) i); });
};

std::vector<float> noiseBlock (int size, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> normal;
    std::vector<float> x ((size_t) size + 2, 0.0f);

    for (int i = 0; i < size; ++i)
        x[(size_t) i] = normal (random);

    return x;
}

/** FFTW's own plan of the size, the reference: forward or backward in place. */
std::vector<float> throughFftw (std::vector<float> block, int size, bool forward)
{
    auto* data = block.data();
    auto* bins = reinterpret_cast<fftwf_complex*> (data);
    auto plan = forward ? fftwf_plan_dft_r2c_1d (size, data, bins, FFTW_ESTIMATE | FFTW_UNALIGNED)
                        : fftwf_plan_dft_c2r_1d (size, bins, data, FFTW_ESTIMATE | FFTW_UNALIGNED);
    fftwf_execute (plan);
    fftwf_destroy_plan (plan);
    return block;
}

constexpr juce::int64 twiceSquare (juce::int64 side) { return 2 * side * side; }

double rms (const std::vector<float>& v, size_t count)
{
    double sum = 0.0;

    for (size_t i = 0; i < count; ++i)
        sum += (double) v[i] * v[i];

    return std::sqrt (sum / (double) count);
}
}

//==============================================================================
// Sides odd and even, in whole tiles of the turn-over and with part of one left.
TEST (SquareTransform, GivesFftwsBinsAndSamplesForSidesOfEveryKind)
{
    for (const auto side : { 2, 3, 5, 12, 16, 45, 64, 75, 120 })
    {
        SCOPED_TRACE (side);
        const auto size = 2 * side * side;
        ASSERT_EQ (SquareTransform::sideFor (size), side);
        SquareTransform square (side);
        ASSERT_EQ (square.getSize(), size);
        const auto x = noiseBlock (size, (unsigned) side);

        // Forward: every bin, DC and Nyquist with their zero imaginary parts.
        auto ours = x;
        square.forward (ours.data(), fourThreads);
        const auto reference = throughFftw (x, size, true);
        const auto scale = rms (reference, (size_t) size + 2);
        double worst = 0.0;

        for (size_t i = 0; i < (size_t) size + 2; ++i)
            worst = std::max (worst, std::abs ((double) ours[i] - reference[i]));

        EXPECT_LT (worst / scale, 1.0e-5);
        EXPECT_EQ (ours[1], 0.0f);
        EXPECT_EQ (ours[(size_t) size + 1], 0.0f);

        // Backward from FFTW's bins: N times the signal, as FFTW's c2r gives.
        auto back = reference;
        square.backward (back.data(), fourThreads);
        const auto fftwBack = throughFftw (reference, size, false);
        worst = 0.0;

        for (size_t i = 0; i < (size_t) size; ++i)
        {
            worst = std::max (worst, std::abs ((double) back[i] - fftwBack[i]));
            EXPECT_NEAR (back[i] / size, x[i], 1.0e-5) << "sample " << i;
        }

        EXPECT_LT (worst / rms (fftwBack, (size_t) size), 1.0e-5);
    }
}

TEST (SquareTransform, SizesAreTheSmallestSquaresOfGoodSides)
{
    struct Case
    {
        juce::int64 size;
        int side;
    };

    // 2·1024²: a column's samples 8 KiB apart, on a few cache sets; 2·3456² has 2^7 in its side.
    for (const auto& c : std::vector<Case> { { twiceSquare (45), 45 }, { twiceSquare (75), 75 }, { twiceSquare (2880), 2880 }, { twiceSquare (3456), 3456 }, { twiceSquare (1024), 0 }, { twiceSquare (1280), 0 }, { twiceSquare (7), 0 }, { twiceSquare (45) + 2, 0 }, { twiceSquare (45) / 2, 0 }, { 0, 0 } })
        EXPECT_EQ (SquareTransform::sideFor (c.size), c.side) << c.size;

    for (juce::int64 minimum = 1; minimum < 40000; minimum += 37)
    {
        const auto size = SquareTransform::sizeAtLeast (minimum);
        ASSERT_GE (size, minimum);
        ASSERT_GT (SquareTransform::sideFor (size), 0) << minimum;

        for (auto s = (juce::int64) SquareTransform::sideFor (size) - 1; s >= 2 && 2 * s * s >= minimum; --s)
            ASSERT_EQ (SquareTransform::sideFor (2 * s * s), 0) << "a smaller square for " << minimum;
    }
}
