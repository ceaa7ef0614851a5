#include "engine/FftwTransform.h"

#include <fftw3.h>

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
    std::vector<std::thread> helpers;
    helpers.reserve ((size_t) juce::jmax (0, numJobs - 1));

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

int threadsFor (int fftSize)
{
    if (fftSize < minimumThreadedSize)
        return 1;

    return juce::jlimit (1, 16, (int) std::thread::hardware_concurrency());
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

    // Estimated plans never touch the arrays they are made for.
    auto probe = allocate();
    const std::lock_guard<std::mutex> guard (plannerLock());
    fftwf_plan_with_nthreads (threadsFor (size));
    auto* f = fftwf_plan_dft_r2c_1d (size, probe.get(), asComplex (probe.get()), FFTW_ESTIMATE);
    auto* b = fftwf_plan_dft_c2r_1d (size, asComplex (probe.get()), probe.get(), FFTW_ESTIMATE);

    if (f == nullptr || b == nullptr)
    {
        if (f != nullptr)
            fftwf_destroy_plan (f);

        if (b != nullptr)
            fftwf_destroy_plan (b);

        throw std::bad_alloc();
    }

    forward = f;
    backward = b;
}

FftwTransform::~FftwTransform()
{
    const std::lock_guard<std::mutex> guard (plannerLock());
    fftwf_destroy_plan (static_cast<fftwf_plan> (forward));
    fftwf_destroy_plan (static_cast<fftwf_plan> (backward));
}

FftwTransform::Block FftwTransform::allocate() const
{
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
