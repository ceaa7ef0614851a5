/*
 * Runs the worker pool, the loops that borrow it, the FFTW transform and its stored planning
 * knowledge, and checks both their results and the threads and memory they leave behind. Kept
 * plans and wisdom belong to the whole process, so tests that depend on them release or forget
 * them first instead of relying on test order. Spectra are compared bit by bit where the same plan
 * should have run, and within a tolerance against a directly summed DFT where correctness itself
 * is in question. Thread counts come from the process's own task folder, read before and during or
 * after the work.
 */
#include "engine/Deconvolver.h"
#include "engine/FftwTransform.h"
#include "engine/FftwWisdom.h"
#include "engine/ParallelRanges.h"
#include "engine/SweepGenerator.h"
#include "engine/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The seed fixes the sequence, so one size and seed give the same signal on each call within a
// run, and a difference between two spectra cannot come from the input.
std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> normal;
    std::vector<float> x ((size_t) n);

    for (auto& v : x)
        v = normal (random);

    return x;
}

/** The spectrum of x through t, as FFTW's interleaved bins. */
std::vector<float> spectrumOf (const FftwTransform& t, FftwTransform::Block& block, const std::vector<float>& x)
{
    // A real transform of N samples has N / 2 + 1 complex bins, hence N + 2 floats. The transform
    // works in place, so the whole block is cleared first: x may be shorter than N, and whatever
    // an earlier transform left would otherwise stand in for the zero padding.
    std::fill (block.get(), block.get() + t.getSize() + 2, 0.0f);
    std::copy (x.begin(), x.end(), block.get());
    t.toSpectrum (block.get());
    return { block.get(), block.get() + t.getSize() + 2 };
}

/** Bin k of x's DFT, summed directly in double precision. */
std::complex<double> directBin (const std::vector<float>& x, int size, int k)
{
    std::complex<double> sum;

    for (size_t n = 0; n < x.size(); ++n)
    {
        // The product is taken in 64 bits because k n reaches about 2.7e12 for the largest size
        // here, far beyond an int. Reducing it modulo the size keeps the angle within one turn, so
        // the cosine and sine do not lose digits to a huge argument.
        const auto phase = -2.0 * juce::MathConstants<double>::pi * (double) (((juce::int64) k * (juce::int64) n) % size) / size;
        sum += (double) x[n] * std::complex<double> (std::cos (phase), std::sin (phase));
    }

    return sum;
}

// Counts the entries of /proc/self/task, one for each live thread, the caller included. Returns -1
// where that folder cannot be read, so callers must check for a positive count before comparing
// two of them.
int threadsOfThisProcess()
{
    std::error_code error;
    int count = 0;

    // The error_code overloads report failure through error instead of throwing, and the loop
    // stops at the first one.
    for (auto it = std::filesystem::directory_iterator ("/proc/self/task", error); ! error && it != std::filesystem::directory_iterator(); it.increment (error))
        ++count;

    return error ? -1 : count;
}

//==============================================================================
TEST (WorkerPool, RunsEveryJobOnceRoundAfterRound)
{
    WorkerPool pool (4);
    EXPECT_EQ (pool.getNumThreads(), 4);

    // No jobs at all, fewer jobs than threads, and many more. The 7 after 5000 would show up
    // anything a large round left over for a smaller one.
    for (const auto count : { 0, 1, 3, 100, 5000, 7 })
    {
        SCOPED_TRACE (count);
        std::vector<std::atomic<int>> visits ((size_t) count);

        // The visits are read straight after this call, so it must not return before the last job
        // has finished.
        ASSERT_TRUE (pool.tryRun (count, [&visits] (int i)
                                  { ++visits[(size_t) i]; }));

        for (const auto& v : visits)
            ASSERT_EQ (v.load(), 1);
    }
}

TEST (WorkerPool, TurnsASecondCallerAwayWhileALoopRuns)
{
    WorkerPool pool (3);
    // -1 means the second caller never got an answer, 0 that it was turned away, 1 that its loop
    // ran.
    std::atomic<int> secondCaller { -1 };
    std::atomic<int> ran { 0 };

    ASSERT_TRUE (pool.tryRun (4, [&] (int i)
                              {
        ++ran;

        // Job 0 waits for the other thread, so the outer loop is certain to be running when the
        // second call arrives. A pool that made the second caller wait instead of refusing it
        // would hang here, each side waiting for the other.
        if (i == 0)
        {
            std::thread other ([&]
                               { secondCaller = pool.tryRun (2, [] (int) {}) ? 1 : 0; });
            other.join();
        } }));

    EXPECT_EQ (ran.load(), 4);
    EXPECT_EQ (secondCaller.load(), 0) << "a loop started while another had the pool";

    // And the pool takes loops again once the first is done.
    std::atomic<int> after { 0 };
    EXPECT_TRUE (pool.tryRun (5, [&after] (int)
                              { ++after; }));
    EXPECT_EQ (after.load(), 5);
}

TEST (WorkerPool, LentToLoopsItRunsTheirRangesAndNoThreadIsStarted)
{
    WorkerPool pool (4);
    const ParallelRanges::UsePool lent (pool);
    // Counted once the pool exists, so its own workers are part of the baseline.
    const auto threadsBefore = threadsOfThisProcess();
    ASSERT_GT (threadsBefore, 0);

    // Whole loops, covered once; narrower ones keep to their width on threads of their own.
    for (const auto width : { 4, 8, 2 })
    {
        SCOPED_TRACE (width);
        constexpr juce::int64 n = 100'000;
        std::vector<std::atomic<int>> visits ((size_t) n);
        std::atomic<int> running { 0 }, mostAtOnce { 0 }, mostThreads { 0 };

        ParallelRanges (width).run (n, 1000, [&] (juce::int64 begin, juce::int64 end)
                                    {
            const auto now = ++running;
            mostAtOnce = std::max (mostAtOnce.load(), now);
            mostThreads = std::max (mostThreads.load(), threadsOfThisProcess());

            for (auto i = begin; i < end; ++i)
                ++visits[(size_t) i];

            --running; });

        for (const auto& v : visits)
            ASSERT_EQ (v.load(), 1);

        // The pool caps a wide loop: width 8 may have at most 4 ranges running at once, width 2 at
        // most 2.
        EXPECT_LE (mostAtOnce.load(), std::min (width, 4));

        // Width 2 is left out because it uses threads of its own, which would raise the count.
        if (width >= 4)
        {
            EXPECT_EQ (mostThreads.load(), threadsBefore) << "a loop started threads beside the pool's";
        }
    }

    // A loop inside one of the pool's ranges finds no pool, and runs whole.
    std::atomic<int> inner { 0 };
    // Eight outer ranges each cover 64 inner indices. Adding e - b makes the sum 512 however the
    // inner loop is divided, and a lost or repeated range would change it.
    ParallelRanges (4).run (8, 1, [&inner] (juce::int64, juce::int64)
                            { ParallelRanges (4).run (64, 1, [&inner] (juce::int64 b, juce::int64 e)
                                                      { inner += (int) (e - b); }); });
    EXPECT_EQ (inner.load(), 8 * 64);
}

//==============================================================================
// Sizes on one thread and on several (their loops on the object's threads),
// mixed and a power of two.
class TransformSizes : public ::testing::TestWithParam<int>
{
};

// The first transform has to make its plans, the second finds them kept. Each lives in a scope of
// its own, so the second depends on plans that outlived the first transform.
TEST_P (TransformSizes, KeptPlansTransformAsNewOnesAndAsTheDirectSum)
{
    const auto size = GetParam();
    // Seventeen samples short of the size, so that the zero padding is tested too.
    const auto x = noise (size - 17, (unsigned) size);

    // An earlier test may have planned this size; without the release both spectra could come from
    // kept plans and the comparison would show nothing.
    FftwTransform::releaseKeptPlans();
    std::vector<float> fresh, kept;
    {
        auto made = FftwTransform::create (size);
        ASSERT_TRUE (made);
        auto block = (*made)->allocate();
        fresh = spectrumOf (**made, block, x);
    }
    {
        auto made = FftwTransform::create (size);
        ASSERT_TRUE (made);
        auto block = (*made)->allocate();
        kept = spectrumOf (**made, block, x);

        // Back again: N times the signal.
        ASSERT_FALSE ((*made)->tryPlanBackward().has_value());
        (*made)->toSignal (block.get());
        double worst = 0.0;

        // The backward transform is not normalised, hence the division by the size. The loop runs
        // past the end of x, where the padding must come back as zero.
        for (size_t n = 0; n < (size_t) size; ++n)
            worst = std::max (worst, std::abs ((double) block[n] / size - (n < x.size() ? (double) x[n] : 0.0)));

        EXPECT_LT (worst, 1.0e-4);
    }

    // Bits and not a tolerance: a different plan for the same size could round differently and
    // still pass a tolerance.
    ASSERT_EQ (std::memcmp (fresh.data(), kept.data(), fresh.size() * sizeof (float)), 0);

    // A few bins against the sum itself; float rounding grows as sqrt (N log N).
    const auto tolerance = 1.0e-6 * std::sqrt ((double) size) * std::log2 ((double) size) * std::sqrt ((double) x.size());

    // Both ends of the half spectrum, bins 0 and N / 2, and places between. For size 4096 the
    // tolerance is about 1e-6 * 64 * 12 * 63.9 = 0.05, where a typical bin of this noise has a
    // magnitude near 64.
    for (const auto k : { 0, 1, 7, size / 4 - 1, size / 4, size / 3, size / 2 - 1, size / 2 })
    {
        const auto expected = directBin (x, size, k);
        EXPECT_NEAR (fresh[2 * (size_t) k], expected.real(), tolerance) << "bin " << k;
        EXPECT_NEAR (fresh[2 * (size_t) k + 1], expected.imag(), tolerance) << "bin " << k;
    }
}

// The last three go through the square, of sides 750, 729 and 1080.
INSTANTIATE_TEST_SUITE_P (FftwTransform, TransformSizes, ::testing::Values (4096, 86400, 1 << 20, 1638400, 2 * 750 * 750, 2 * 729 * 729, 2 * 1080 * 1080));

TEST (FftwTransform, AsksForThePlansMemoryOnlyWhileTheyAreNotKept)
{
    constexpr int size = 1 << 16;
    FftwTransform::releaseKeptPlans();
    const auto unplanned = FftwTransform::planBytes (size);
    {
        auto made = FftwTransform::create (size);
        ASSERT_TRUE (made);
        // The optional carries a failure, so an empty one means the backward plan was made.
        ASSERT_FALSE ((*made)->tryPlanBackward().has_value());
        EXPECT_LT (FftwTransform::planBytes (size), unplanned);
    }

    // Kept after the transform has gone, and let go on request.
    EXPECT_LT (FftwTransform::planBytes (size), unplanned);
    FftwTransform::releaseKeptPlans();
    EXPECT_EQ (FftwTransform::planBytes (size), unplanned);
}

TEST (FftwTransform, TransformsOfOneSizeOnSeveralThreadsAgree)
{
    constexpr int size = 1 << 20;
    const auto x = noise (size / 2, 5);
    std::vector<float> reference;
    {
        auto made = FftwTransform::create (size);
        ASSERT_TRUE (made);
        auto block = (*made)->allocate();
        reference = spectrumOf (**made, block, x);
    }

    // Each thread its own transform on the shared plans; two of them also
    // share one transform, whose pool takes one loop at a time.
    auto shared = FftwTransform::create (size);
    ASSERT_TRUE (shared);
    std::vector<std::vector<float>> results (6);
    std::vector<std::thread> threads;

    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back ([&, t]
                              {
            // Even on the shared transform each thread allocates its own block, as the transform
            // overwrites the block it is given.
            if (t < 2)
            {
                auto block = (*shared)->allocate();
                results[t] = spectrumOf (**shared, block, x);
                return;
            }

            auto made = FftwTransform::create (size);

            // A failed creation leaves this thread's result empty, which the size check after the
            // joins reports.
            if (made)
            {
                auto block = (*made)->allocate();
                results[t] = spectrumOf (**made, block, x);
            } });

    for (auto& thread : threads)
        thread.join();

    for (size_t t = 0; t < results.size(); ++t)
    {
        // Has to come before the memcmp, which would read past the end of an empty result.
        ASSERT_EQ (results[t].size(), reference.size()) << "thread " << t;
        EXPECT_EQ (std::memcmp (results[t].data(), reference.data(), reference.size() * sizeof (float)), 0) << "thread " << t;
    }
}

TEST (FftwWisdom, PlansMadeFromItGiveTheBitsOfPlansMadeWithout)
{
    // Sizes this process has not planned: one thread and several.
    for (const auto size : { 2 * 3 * 3 * 5 * 5 * 5 * 128, 3 * 5 * 5 * (1 << 15) })
    {
        SCOPED_TRACE (size);
        const auto x = noise (size / 2, 9);
        auto spectrum = [&x, size]
        {
            // Without this the second call would reuse the first call's plans, and the loaded
            // wisdom would never be consulted.
            FftwTransform::releaseKeptPlans();
            auto made = FftwTransform::create (size);
            EXPECT_TRUE (made);
            auto block = (*made)->allocate();
            return spectrumOf (**made, block, x);
        };

        FftwWisdom::forget();
        const auto without = spectrum();
        const juce::TemporaryFile file;
        ASSERT_TRUE (FftwWisdom::save (file.getFile(), FftwWisdom::current()));

        // Planning the first spectrum gathered wisdom in memory; it is dropped so that the file is
        // the planner's only source.
        FftwWisdom::forget();
        ASSERT_TRUE (FftwWisdom::load (file.getFile()));
        const auto from = spectrum();
        EXPECT_EQ (std::memcmp (without.data(), from.data(), without.size() * sizeof (float)), 0);
    }
}

TEST (FftwWisdom, FilesThatHoldNoneAreRefusedAndLeaveThePlannerWhole)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    auto file = [&folder] (const char* name, const juce::MemoryBlock& content)
    {
        auto f = folder.getFile().getChildFile (name);
        f.replaceWithData (content.getData(), content.getSize());
        return f;
    };

    const juce::String garbage ("(fftw-3.3.10 fftwf_wisdom #x1 #x2 #x3 #x4\n  (fftwf_codelet_r2cf_32 0 #x1 #x2 #x3 #x4 #x5)");
    const juce::File cases[] = {
        folder.getFile().getChildFile ("missing"),
        file ("empty", {}),
        file ("garbage", juce::MemoryBlock (garbage.toRawUTF8(), garbage.getNumBytesAsUTF8())),
        file ("zeros", juce::MemoryBlock (4096, true)),
        file ("too large", juce::MemoryBlock ((size_t) FftwWisdom::maxBytes + 1, true)),
        folder.getFile(), // a folder where the file would be
    };

    for (const auto& f : cases)
    {
        SCOPED_TRACE (f.getFileName().toStdString());
        EXPECT_FALSE (FftwWisdom::load (f));
    }

    // Nothing written where no folder can be made, and nothing thrown.
    const auto blocked = cases[2].getChildFile ("tarnwell").getChildFile ("fftwf_wisdom");
    // cases[2] is the regular file "garbage", so no folder can be created beneath it.
    EXPECT_FALSE (FftwWisdom::save (blocked, FftwWisdom::current()));
    // This place can be written to; it is the empty wisdom that is refused.
    EXPECT_FALSE (FftwWisdom::save (folder.getFile().getChildFile ("w"), {}));

    // The planner still plans sizes it has not seen, and right.
    constexpr int size = 3 * 3 * 3 * 7 * 1024;
    const auto x = noise (size, 3);
    FftwTransform::releaseKeptPlans();
    auto made = FftwTransform::create (size);
    ASSERT_TRUE (made);
    auto block = (*made)->allocate();
    const auto spectrum = spectrumOf (**made, block, x);
    // Bin 1001 sits at floats 2002 and 2003 of the interleaved spectrum.
    const auto expected = directBin (x, size, 1001);
    const auto tolerance = 1.0e-6 * std::sqrt ((double) size) * std::log2 ((double) size) * std::sqrt ((double) size);
    EXPECT_NEAR (spectrum[2002], expected.real(), tolerance);
    EXPECT_NEAR (spectrum[2003], expected.imag(), tolerance);
}

TEST (FftwWisdom, LivesInTheUsersCacheFolder)
{
    // Puts an environment variable back when the test ends, whichever way it ends. The optional
    // tells a variable that was unset from one set to an empty string.
    struct Restore
    {
        std::string name;
        std::optional<std::string> value;

        ~Restore()
        {
            if (value)
                ::setenv (name.c_str(), value->c_str(), 1); // NOLINT(concurrency-mt-unsafe)
            else
                ::unsetenv (name.c_str()); // NOLINT(concurrency-mt-unsafe)
        }
    };

    // The Restore is built directly in the caller's variable, so its destructor runs once, at the
    // end of the test. Both variables must be saved before the first setenv.
    auto saved = [] (const char* name)
    {
        const auto* v = std::getenv (name); // NOLINT(concurrency-mt-unsafe)
        return Restore { name, v != nullptr ? std::optional<std::string> (v) : std::nullopt };
    };

    const auto xdg = saved ("XDG_CACHE_HOME");
    const auto home = saved ("HOME");
    ::setenv ("HOME", "/home/someone", 1); // NOLINT(concurrency-mt-unsafe)

    ::setenv ("XDG_CACHE_HOME", "/var/cache/someone", 1); // NOLINT(concurrency-mt-unsafe)
    EXPECT_EQ (FftwWisdom::defaultFile().getFullPathName(), "/var/cache/someone/tarnwell/fftwf_wisdom");

    // A relative one does not count, as the XDG rules say.
    ::setenv ("XDG_CACHE_HOME", "relative", 1); // NOLINT(concurrency-mt-unsafe)
    EXPECT_EQ (FftwWisdom::defaultFile().getFullPathName(), "/home/someone/.cache/tarnwell/fftwf_wisdom");

    ::unsetenv ("XDG_CACHE_HOME"); // NOLINT(concurrency-mt-unsafe)
    EXPECT_EQ (FftwWisdom::defaultFile().getFullPathName(), "/home/someone/.cache/tarnwell/fftwf_wisdom");
}

TEST (Deconvolver, LeavesNoThreadBehind)
{
    if (threadsOfThisProcess() < 1)
        GTEST_SKIP() << "no /proc/self/task here";

    // Long enough for threaded transforms, harmonics side by side and a layout on every core.
    SweepParameters p;
    p.sweepSeconds = 12.0;
    p.postSilenceSeconds = 1.0;
    const auto sweep = SweepGenerator::generate (p);
    // Counted after the sweep is generated, so that a difference can only come from the
    // deconvolution.
    const auto before = threadsOfThisProcess();
    const auto result = Deconvolver::deconvolve (sweep.sweep, p.sampleRate, sweep.sweep, sweep.inverse, p.sampleRate, {});
    ASSERT_FALSE (result.failure.has_value());
    EXPECT_EQ (threadsOfThisProcess(), before);
}
}
