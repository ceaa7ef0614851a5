#include "engine/SquareTransform.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace
{
/** Rows per job of the row step. */
constexpr int rowsPerJob = 8;

/** Rows transformed together. FFTW's loop over two runs 1.2 to 1.8 times as
    fast as one after the other; over more it gains nothing, and its buffers
    (which each thread's allocator keeps) grow.
*/
constexpr int rowsTogether = 2;

/** The side of the tiles the square is turned over in. */
constexpr int tile = 32;

/** Pairs of bins per job of the step that makes the transform real. */
constexpr int pairsPerJob = 1 << 15;

/** Sides with more factors of two than this put a column's samples on a few
    cache sets, which turning the square over then reads at half speed or less.
*/
constexpr int mostFactorsOfTwo = 7;

fftwf_complex* asComplex (float* p) { return reinterpret_cast<fftwf_complex*> (p); }

/** a·b in plain arithmetic: std::complex's operator checks every product
    for infinities, which keeps the loops from vectorising.
*/
inline std::complex<double> times (std::complex<double> a, std::complex<double> b) noexcept
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}

bool smooth (juce::int64 n) noexcept
{
    for (auto p : { 2, 3, 5 })
        while (n % p == 0)
            n /= p;

    return n == 1;
}

int factorsOfTwo (juce::int64 n) noexcept
{
    int count = 0;

    for (; n > 0 && n % 2 == 0; n /= 2)
        ++count;

    return count;
}

bool goodSide (juce::int64 s) noexcept { return s >= 2 && smooth (s) && factorsOfTwo (s) <= mostFactorsOfTwo; }

std::vector<std::complex<double>> roots (int count, double turnsPerStep)
{
    std::vector<std::complex<double>> table ((size_t) count);

    for (int i = 0; i < count; ++i)
        table[(size_t) i] = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * turnsPerStep * i);

    return table;
}

}

SquareTransform::SquareTransform (int sideToUse)
    : side (sideToUse)
{
    jassert (goodSide (side));
    const auto points = (double) side * side;
    squareLow = roots (side, 1.0 / points);
    squareHigh = roots (side, 1.0 / side);
    realLow = roots (side, 0.5 / points);
    realHigh = roots (side + 1, 0.5 / side);

    // Estimated plans never touch their arrays; unaligned ones run on any.
    auto* probe = static_cast<float*> (fftwf_malloc (sizeof (float) * 4));

    if (probe == nullptr)
        throw std::bad_alloc();

    fftwf_plan_with_nthreads (1);

    auto planRows = [this, probe] (int count, int sign) -> void*
    {
        const int n[] = { side };
        return fftwf_plan_many_dft (1, n, count, asComplex (probe), nullptr, 1, side, asComplex (probe), nullptr, 1, side, sign, FFTW_ESTIMATE | FFTW_UNALIGNED);
    };

    auto planned = true;

    for (int d = 0; d < 2; ++d)
    {
        const auto sign = d == 0 ? FFTW_FORWARD : FFTW_BACKWARD;
        rows[d] = planRows (rowsTogether, sign);
        lastRows[d] = planRows (1, sign);
        planned = planned && rows[d] != nullptr && lastRows[d] != nullptr;
    }

    fftwf_free (probe);

    if (! planned)
    {
        destroyPlans();
        throw std::bad_alloc();
    }
}

SquareTransform::~SquareTransform() { destroyPlans(); }

void SquareTransform::destroyPlans() noexcept
{
    for (auto* plans : { rows, lastRows })
    {
        for (int d = 0; d < 2; ++d)
        {
            if (plans[d] != nullptr)
                fftwf_destroy_plan (static_cast<fftwf_plan> (plans[d]));

            plans[d] = nullptr;
        }
    }
}

int SquareTransform::sideFor (juce::int64 fftSize) noexcept
{
    if (fftSize < 8 || fftSize % 2 != 0)
        return 0;

    const auto s = (juce::int64) std::llround (std::sqrt (0.5 * (double) fftSize));
    return s * s * 2 == fftSize && goodSide (s) && s <= std::numeric_limits<int>::max() ? (int) s : 0;
}

juce::int64 SquareTransform::sizeAtLeast (juce::int64 minimum) noexcept
{
    auto s = juce::jmax ((juce::int64) 2, (juce::int64) std::ceil (std::sqrt (0.5 * (double) juce::jmax ((juce::int64) 8, minimum))));

    while (2 * s * s < minimum)
        ++s;

    while (! goodSide (s))
        ++s;

    return 2 * s * s;
}

//==============================================================================
void SquareTransform::complexTransform (float* block, int sign, const Loop& loop) const
{
    const auto d = sign < 0 ? 0 : 1;
    const auto n = (size_t) side;
    const auto numJobs = (side + rowsPerJob - 1) / rowsPerJob;
    const auto turn = sign > 0 ? -1.0 : 1.0;

    // Along every row; with twiddles, each element (r, c) then times W^(r·c).
    auto alongRows = [&] (bool twiddle)
    {
        loop (numJobs, [&] (int job)
              {
            const auto begin = job * rowsPerJob, end = juce::jmin (side, begin + rowsPerJob);

            for (auto r = begin; r < end; r += rowsTogether)
            {
                auto* first = asComplex (block + 2 * n * (size_t) r);
                fftwf_execute_dft (static_cast<fftwf_plan> (r + rowsTogether <= end ? rows[d] : lastRows[d]), first, first);
            }

            if (! twiddle)
                return;

            for (auto r = begin; r < end; ++r)
            {
                auto* row = block + 2 * n * (size_t) r;

                // r·c as low + S·high, stepped without a division.
                size_t low = 0, high = 0;

                for (size_t c = 0; c < n; ++c)
                {
                    const auto w = times (squareLow[low], squareHigh[high]);
                    const auto t = times ({ row[2 * c], row[2 * c + 1] }, { w.real(), turn * w.imag() });
                    row[2 * c] = (float) t.real();
                    row[2 * c + 1] = (float) t.imag();
                    low += (size_t) r;

                    if (low >= n)
                    {
                        low -= n;
                        ++high;
                    }
                }
            } });
    };

    // Sample n1·S + n2 to (n2, n1); along n1 to (n2, k1), twiddled; over to
    // (k1, n2); along n2 to (k1, k2), bin k1 + S·k2; and over to its place.
    // Every transform runs along a row: a column's samples lie S apart, where
    // FFTW would copy them through buffers that each thread's allocator keeps.
    turnOver (block, loop);
    alongRows (true);
    turnOver (block, loop);
    alongRows (false);
    turnOver (block, loop);
}

void SquareTransform::turnOver (float* block, const Loop& loop) const
{
    auto* z = reinterpret_cast<std::complex<float>*> (block);
    const auto n = (size_t) side;
    const auto numTiles = (side + tile - 1) / tile;

    // Tile row i swaps its tiles right of the diagonal with those below it,
    // each pair through two tiles in the cache, so that rows are read and
    // written whole.
    loop (numTiles, [=] (int ti)
          {
        std::complex<float> upper[tile][tile], lower[tile][tile];
        const auto i0 = (size_t) ti * tile, i1 = juce::jmin (n, i0 + tile);

        for (auto i = i0; i < i1; ++i)
            for (auto j = i + 1; j < i1; ++j)
                std::swap (z[i * n + j], z[j * n + i]);

        for (auto j0 = i0 + tile; j0 < n; j0 += tile)
        {
            const auto j1 = juce::jmin (n, j0 + tile);

            for (auto i = i0; i < i1; ++i)
                std::copy (z + i * n + j0, z + i * n + j1, upper[i - i0]);

            for (auto j = j0; j < j1; ++j)
                std::copy (z + j * n + i0, z + j * n + i1, lower[j - j0]);

            for (auto i = i0; i < i1; ++i)
                for (auto j = j0; j < j1; ++j)
                    z[i * n + j] = lower[j - j0][i - i0];

            for (auto j = j0; j < j1; ++j)
                for (auto i = i0; i < i1; ++i)
                    z[j * n + i] = upper[i - i0][j - j0];
        } });
}

//==============================================================================
template <typename PairStep>
void SquareTransform::forEachPair (float* block, const Loop& loop, PairStep step) const
{
    const auto points = (juce::int64) side * side;
    const auto half = points / 2;
    const auto n = (juce::int64) side;
    auto* z = reinterpret_cast<std::complex<float>*> (block);

    loop ((int) ((half + pairsPerJob) / pairsPerJob), [&] (int job)
          {
        const auto from = juce::jmax ((juce::int64) 1, (juce::int64) job * pairsPerJob);
        const auto to = juce::jmin (half + 1, (juce::int64) (job + 1) * pairsPerJob);
        // k as low + S·high, stepped without a division.
        auto low = from % n, high = from / n;

        for (auto k = from; k < to; ++k)
        {
            const auto w = times (realLow[(size_t) low], realHigh[(size_t) high]);
            const auto [first, second] = step (std::complex<double> (z[k]), std::conj (std::complex<double> (z[points - k])), w);
            z[k] = std::complex<float> (first);
            z[points - k] = std::complex<float> (std::conj (second));

            if (++low == n)
            {
                low = 0;
                ++high;
            }
        } });
}

void SquareTransform::forward (float* block, const Loop& loop) const
{
    // The even samples as real parts, the odd ones as imaginary: Z = E + i·O.
    complexTransform (block, -1, loop);

    // Bins k and S² - k together: X[k] = E + W^k O, X[S² - k] = conj (E - W^k O).
    forEachPair (block, loop, [] (Complex a, Complex b, Complex w)
                 {
        const auto even = 0.5 * (a + b);
        const auto d = a - b;
        // W^k times O = -i (a - b) / 2.
        const auto t = times (w, { 0.5 * d.imag(), -0.5 * d.real() });
        return std::pair (even + t, even - t); });

    auto* z = reinterpret_cast<std::complex<float>*> (block);
    const auto points = (size_t) side * (size_t) side;
    const auto dc = std::complex<double> (z[0]);
    z[0] = std::complex<float> ((float) (dc.real() + dc.imag()), 0.0f);
    z[points] = std::complex<float> ((float) (dc.real() - dc.imag()), 0.0f);
}

void SquareTransform::backward (float* block, const Loop& loop) const
{
    // The inverse of forward's last step, doubled, so that the complex
    // transform's S² makes the real one's 2·S²: Z[k] = P + Q, Z[S² - k] =
    // conj (P - Q), P = X[k] + conj X[S² - k], Q = i·conj (W^k)·(X[k] - conj X[S² - k]).
    forEachPair (block, loop, [] (Complex a, Complex b, Complex w)
                 {
        const auto d = times (std::conj (w), a - b);
        const auto q = Complex (-d.imag(), d.real());
        return std::pair (a + b + q, a + b - q); });

    auto* z = reinterpret_cast<std::complex<float>*> (block);
    const auto points = (size_t) side * (size_t) side;
    const auto first = (double) z[0].real(), last = (double) z[points].real();
    z[0] = std::complex<float> ((float) (first + last), (float) (first - last));
    complexTransform (block, +1, loop);
}
