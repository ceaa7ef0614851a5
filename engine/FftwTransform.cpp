#include "engine/FftwTransform.h"

#include "engine/MemoryBudget.h"
#include "engine/ParallelRanges.h"

#include <fftw3.h>

#include <limits>
#include <mutex>
#include <new>

namespace
{
// The planner keeps global state (the thread count included): planning and
// destroying plans go through one lock; executing plans needs none.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

/** FFTW's parallel loops run here, on threads of our own that end with the
    loop, so no worker outlives the call that needed it. A thread that cannot
    be had leaves its jobs to the others: nothing throws back into FFTW.
*/
void runParallelLoop (void* (*work) (char*), char* jobData, size_t elementSize, int numJobs, void*)
{
    ParallelRanges (numJobs).run (numJobs, 1, [=] (juce::int64 begin, juce::int64 end)
                                  {
        for (auto i = begin; i < end; ++i)
            work (jobData + elementSize * (size_t) i); });
}

/** Below this size a transform is too short for threads to pay for themselves. */
constexpr int minimumThreadedSize = 1 << 18;

fftwf_complex* asComplex (float* p) { return reinterpret_cast<fftwf_complex*> (p); }
}

//==============================================================================
void FftwTransform::Free::operator() (float* p) const { fftwf_free (p); }

FftwTransform::FftwTransform (int fftSize)
    : size (fftSize)
{
    static std::once_flag threadsReady;
    std::call_once (threadsReady, []
                    {
        if (fftwf_init_threads() != 0)
            fftwf_threads_set_callback (runParallelLoop, nullptr); });

    // Estimated plans never touch the array they are made for.
    firstBlock = allocate();
    auto* probe = firstBlock.get();
    const std::lock_guard<std::mutex> guard (plannerLock());
    fftwf_plan_with_nthreads (threadsFor (size));
    forward = fftwf_plan_dft_r2c_1d (size, probe, asComplex (probe), FFTW_ESTIMATE);

    if (forward == nullptr)
        throw std::bad_alloc();
}

void FftwTransform::planBackward()
{
    // Any block of the size will do: the plan is estimated, and the one it
    // is made on might be in use.
    auto probe = static_cast<float*> (fftwf_malloc (sizeof (float) * 4));

    if (probe == nullptr)
        throw std::bad_alloc();

    const std::lock_guard<std::mutex> guard (plannerLock());
    fftwf_plan_with_nthreads (threadsFor (size));
    backward = fftwf_plan_dft_c2r_1d (size, asComplex (probe), probe, FFTW_ESTIMATE);
    fftwf_free (probe);

    if (backward == nullptr)
        throw std::bad_alloc();
}

FftwTransform::~FftwTransform()
{
    const std::lock_guard<std::mutex> guard (plannerLock());
    fftwf_destroy_plan (static_cast<fftwf_plan> (forward));

    if (backward != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (backward));
}

FftwTransform::Block FftwTransform::allocate()
{
    if (firstBlock != nullptr)
        return std::move (firstBlock);

    auto* p = static_cast<float*> (fftwf_malloc (sizeof (float) * ((size_t) size + 2)));

    if (p == nullptr)
        throw std::bad_alloc();

    return Block (p);
}

void FftwTransform::toSpectrum (float* block) const
{
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forward), block, asComplex (block));
}

void FftwTransform::toSignal (float* block) const
{
    jassert (backward != nullptr);
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (backward), asComplex (block), block);
}

int FftwTransform::goodSize (juce::int64 minimum)
{
    const juce::int64 limit = std::numeric_limits<int>::max();
    minimum = juce::jmax ((juce::int64) 2, minimum);

    if (minimum > limit)
        return 0;

    auto best = std::numeric_limits<juce::int64>::max();

    for (juce::int64 p5 = 1; p5 <= 2 * minimum; p5 *= 5)
        for (juce::int64 p3 = p5; p3 <= 2 * minimum; p3 *= 3)
        {
            auto candidate = p3 * 2;

            while (candidate < minimum)
                candidate *= 2;

            best = juce::jmin (best, candidate);
        }

    juce::int64 power = 2;

    while (power < minimum)
        power *= 2;

    // A power of two runs about a fifth faster than a mixed size.
    if ((double) power <= 1.2 * (double) best)
        best = power;

    return best <= limit ? (int) best : 0;
}

int FftwTransform::threadsFor (int fftSize)
{
    if (fftSize < minimumThreadedSize)
        return 1;

    return juce::jlimit (1, 16, ParallelRanges::availableCores());
}

juce::uint64 FftwTransform::planBytes (int fftSize)
{
    // Twiddles of both plans and FFTW's scratch, with room to spare; and for
    // each thread of the loops its stack and the allocator's arena it may
    // open. FFTW aborts when an allocation of its own fails, so whatever it
    // may ask for must be there before it plans, address space included.
    constexpr juce::uint64 stack = 8u << 20, arena = 64u << 20;
    const auto threads = (juce::uint64) threadsFor (fftSize);
    return (juce::uint64) juce::jmax (0, fftSize) * sizeof (float) * 8 + (1u << 20) + (threads > 1 ? threads * stack + arena : 0);
}

Outcome<std::unique_ptr<FftwTransform>> FftwTransform::create (int fftSize)
{
    const auto blockBytes = ((juce::uint64) juce::jmax (0, fftSize) + 2) * sizeof (float);

    if (fftSize < 2 || ! MemoryBudget::canAllocate (blockBytes + planBytes (fftSize)))
        return Failure::notEnoughMemory ("Not enough memory for a transform of " + juce::String (fftSize) + " samples.");

    try
    {
        return std::make_unique<FftwTransform> (fftSize);
    }
    catch (const std::bad_alloc&)
    {
        return Failure::notEnoughMemory ("Not enough memory for a transform of " + juce::String (fftSize) + " samples.");
    }
}

std::optional<Failure> FftwTransform::tryPlanBackward() noexcept
{
    try
    {
        planBackward();
        return std::nullopt;
    }
    catch (const std::bad_alloc&)
    {
        return Failure::notEnoughMemory ("Not enough memory for a transform of " + juce::String (size) + " samples.");
    }
}
