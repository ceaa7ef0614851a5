#include "engine/FftwTransform.h"

#include <fftw3.h>

#if JUCE_LINUX
    #include <sched.h>
#endif

#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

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
    loop, so no worker outlives the call that needed it.
*/
void runParallelLoop (void* (*work) (char*), char* jobData, size_t elementSize, int numJobs, void*)
{
    // Nothing may throw back into FFTW: every failure falls back to this thread.
    std::vector<std::thread> helpers;

    try
    {
        helpers.reserve ((size_t) juce::jmax (0, numJobs - 1));
    }
    catch (...)
    {
    }

    for (int i = 1; i < numJobs; ++i)
    {
        auto* job = jobData + elementSize * (size_t) i;

        try
        {
            helpers.emplace_back ([work, job]
                                  { work (job); });
        }
        catch (...)
        {
            // No thread to be had: this one does the job itself.
            work (job);
        }
    }

    work (jobData);

    for (auto& helper : helpers)
        helper.join();
}

/** Below this size a transform is too short for threads to pay for themselves. */
constexpr int minimumThreadedSize = 1 << 18;

/** The cores this process may run on (fewer than the machine's under taskset
    or a container's CPU set), so that threads never outnumber them.
*/
int usableCores()
{
#if JUCE_LINUX
    cpu_set_t set;

    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return juce::jmax (1, CPU_COUNT (&set));
#endif

    return juce::jmax (1, (int) std::thread::hardware_concurrency());
}

int threadsFor (int fftSize)
{
    if (fftSize < minimumThreadedSize)
        return 1;

    return juce::jlimit (1, 16, usableCores());
}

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

    for (juce::int64 p7 = 1; p7 <= 2 * minimum; p7 *= 7)
        for (juce::int64 p5 = p7; p5 <= 2 * minimum; p5 *= 5)
            for (juce::int64 p3 = p5; p3 <= 2 * minimum; p3 *= 3)
            {
                auto candidate = p3 * 2;

                while (candidate < minimum)
                    candidate *= 2;

                best = juce::jmin (best, candidate);
            }

    return best <= limit ? (int) best : 0;
}

void FftwTransform::parallelFor (int numItems, const std::function<void (int, int)>& work)
{
    const auto numSlices = juce::jmin (threadsFor (numItems), juce::jmax (1, numItems));
    std::vector<std::thread> helpers;
    auto sliceStart = [numItems, numSlices] (int slice)
    { return (int) ((juce::int64) numItems * slice / numSlices); };

    for (int slice = 1; slice < numSlices; ++slice)
    {
        try
        {
            helpers.emplace_back ([&work, begin = sliceStart (slice), end = sliceStart (slice + 1)]
                                  { work (begin, end); });
        }
        catch (...)
        {
            work (sliceStart (slice), sliceStart (slice + 1));
        }
    }

    work (0, sliceStart (1));

    for (auto& helper : helpers)
        helper.join();
}
