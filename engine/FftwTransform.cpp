#include "engine/FftwTransform.h"

#include "engine/FftwWisdom.h"
#include "engine/MemoryBudget.h"
#include "engine/ParallelRanges.h"
#include "engine/SquareTransform.h"
#include "engine/WorkerPool.h"

#include <fftw3.h>

#include <atomic>
#include <functional>
#include <limits>
#include <new>
#include <utility>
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

/** The planner's wisdom: read from the user's cache once, before the first
    plan; written back when a plan added to it. Under the planner's lock.
*/
bool wisdomRead = false;
bool wisdomAdded = false;

/** The wisdom as last read or written: a call whose plans all came from it writes nothing. */
juce::String& wisdomKept()
{
    static juce::String wisdom;
    return wisdom;
}

/** Plans with the planner's lock held: the wisdom read first, and forgotten
    when it made the plan impossible (a file that is wrong but well formed).
*/
template <typename MakePlan>
void* planWithWisdom (int threads, MakePlan makePlan)
{
    if (! wisdomRead)
    {
        wisdomRead = true;

        if (FftwWisdom::load (FftwWisdom::defaultFile()))
            wisdomKept() = FftwWisdom::current();
    }

    fftwf_plan_with_nthreads (threads);
    auto plan = makePlan();

    if (plan == nullptr)
    {
        FftwWisdom::forget();
        plan = makePlan();
    }

    wisdomAdded = wisdomAdded || plan != nullptr;
    return plan;
}

/** The pool of the transform this thread is executing, if it has one. */
thread_local WorkerPool* loopPool = nullptr;

/** job (i) for every i below numJobs, on pool while no other loop has it, or
    else on at most maxThreads threads of our own that end with the loop, so
    no worker outlives the object or the call that needed it. A thread that
    cannot be had leaves its jobs to the others: nothing throws.
*/
void runJobs (WorkerPool* pool, int maxThreads, int numJobs, const std::function<void (int)>& job)
{
    if (pool != nullptr && pool->tryRun (numJobs, job))
        return;

    ParallelRanges (maxThreads).run (numJobs, 1, [&job] (juce::int64 begin, juce::int64 end)
                                     {
        for (auto i = begin; i < end; ++i)
            job ((int) i); });
}

/** FFTW's parallel loops run on the executing transform's pool. */
void runParallelLoop (void* (*work) (char*), char* jobData, size_t elementSize, int numJobs, void*)
{
    // A loop inside one of the pool's jobs has no pool of its own.
    auto* pool = std::exchange (loopPool, nullptr);
    runJobs (pool, numJobs, numJobs, [=] (int i)
             { work (jobData + elementSize * (size_t) i); });
    loopPool = pool;
}

/** Below this size a transform is too short for threads to pay for themselves. */
constexpr int minimumThreadedSize = 1 << 19;

fftwf_complex* asComplex (float* p) { return reinterpret_cast<fftwf_complex*> (p); }

/** From this size on, transforms go through the square: FFTW's own plans
    would hold twice the block in twiddle factors.
*/
constexpr juce::int64 squareFrom = 1 << 20;

bool throughSquare (int fftSize) { return fftSize >= squareFrom && SquareTransform::sideFor (fftSize) > 0; }

/** What the twiddle tables of one direction take, about: a complex float per
    point, or next to nothing through the square.
*/
juce::uint64 tableBytes (int fftSize)
{
    if (throughSquare (fftSize))
        return (juce::uint64) SquareTransform::sideFor (fftSize) * 64;

    return (juce::uint64) juce::jmax (0, fftSize) * 2 * sizeof (float);
}
}

//==============================================================================
/** Both plans of one size; the backward one once asked for. */
struct FftwTransform::Plans
{
    int size = 0;
    int threads = 1;
    void* forward = nullptr;
    std::atomic<void*> backward { nullptr };
    /** Both directions, for the sizes that go through the square. */
    std::unique_ptr<SquareTransform> square;

    bool hasBackward() const { return square != nullptr || backward.load() != nullptr; }

    ~Plans()
    {
        const std::lock_guard<std::mutex> guard (plannerLock());
        square.reset();

        if (forward != nullptr)
            fftwf_destroy_plan (static_cast<fftwf_plan> (forward));

        if (auto* b = backward.load())
            fftwf_destroy_plan (static_cast<fftwf_plan> (b));
    }
};

namespace
{
/** The plans made in this process, the latest used last. A size of plans
    costs as long as a transform to make; keeping a few saves that for every
    transform after the first, within a share of the memory.
*/
class KeptPlans
{
public:
    // Plans let go at exit take the planner's lock, which must outlive them.
    KeptPlans()
    {
        plannerLock();
        wisdomKept();
    }

    std::shared_ptr<FftwTransform::Plans> find (int size, int threads)
    {
        const std::lock_guard<std::mutex> hold (lock);

        for (auto it = kept.begin(); it != kept.end(); ++it)
        {
            if ((*it)->size == size && (*it)->threads == threads)
            {
                auto found = *it;
                kept.erase (it);
                kept.push_back (found);
                return found;
            }
        }

        return nullptr;
    }

    void keep (std::shared_ptr<FftwTransform::Plans> plans)
    {
        std::vector<std::shared_ptr<FftwTransform::Plans>> dropped;
        const std::lock_guard<std::mutex> hold (lock);
        kept.push_back (std::move (plans));
        auto limit = juce::jmax ((juce::uint64) 64 << 20, MemoryBudget::physicalMemoryBytes() / 32);

        // Oldest first, until what is kept fits.
        while (! kept.empty() && (kept.size() > maxSizes || bytes() > limit))
        {
            dropped.push_back (kept.front());
            kept.erase (kept.begin());
        }
    }

    void releaseUnused()
    {
        std::vector<std::shared_ptr<FftwTransform::Plans>> dropped;
        const std::lock_guard<std::mutex> hold (lock);
        dropped.swap (kept);
    }

    bool has (int size, int threads)
    {
        const std::lock_guard<std::mutex> hold (lock);

        for (const auto& p : kept)
            if (p->size == size && p->threads == threads && p->hasBackward())
                return true;

        return false;
    }

private:
    juce::uint64 bytes() const
    {
        juce::uint64 total = 0;

        for (const auto& p : kept)
            total += 2 * tableBytes (p->size);

        return total;
    }

    // An analysis in third-octave bands runs about seven sizes, and a
    // deconvolution two or three beside it.
    static constexpr size_t maxSizes = 16;
    std::mutex lock;
    std::vector<std::shared_ptr<FftwTransform::Plans>> kept;
};

KeptPlans& keptPlans()
{
    static KeptPlans plans;
    return plans;
}
}

//==============================================================================
void FftwTransform::Free::operator() (float* p) const { fftwf_free (p); }

FftwTransform::FftwTransform (int fftSize, int maxThreads)
    : size (fftSize)
{
    static std::once_flag threadsReady;
    std::call_once (threadsReady, []
                    {
        if (fftwf_init_threads() != 0)
            fftwf_threads_set_callback (runParallelLoop, nullptr); });

    firstBlock = allocate();
    const auto threads = maxThreads > 0 ? juce::jmin (maxThreads, threadsFor (size)) : threadsFor (size);
    plans = keptPlans().find (size, threads);

    if (plans != nullptr)
        return;

    // Estimated plans never touch the array they are made for.
    auto made = std::make_shared<Plans>();
    made->size = size;
    made->threads = threads;
    auto* probe = firstBlock.get();

    if (throughSquare (size))
    {
        const std::lock_guard<std::mutex> guard (plannerLock());
        made->square = std::make_unique<SquareTransform> (SquareTransform::sideFor (size));
    }
    else
    {
        {
            const std::lock_guard<std::mutex> guard (plannerLock());
            made->forward = planWithWisdom (threads, [this, probe]
                                            { return fftwf_plan_dft_r2c_1d (size, probe, asComplex (probe), FFTW_ESTIMATE); });
        }

        if (made->forward == nullptr)
            throw std::bad_alloc();
    }

    plans = made;
    keptPlans().keep (std::move (made));
}

void FftwTransform::planBackward()
{
    if (plans->hasBackward())
        return;

    // Any block of the size will do: the plan is estimated, and the one it
    // is made on might be in use.
    auto probe = static_cast<float*> (fftwf_malloc (sizeof (float) * 4));

    if (probe == nullptr)
        throw std::bad_alloc();

    const std::lock_guard<std::mutex> guard (plannerLock());

    if (plans->backward.load() == nullptr)
        plans->backward = planWithWisdom (plans->threads, [this, probe]
                                          { return fftwf_plan_dft_c2r_1d (size, asComplex (probe), probe, FFTW_ESTIMATE); });

    fftwf_free (probe);

    if (plans->backward.load() == nullptr)
        throw std::bad_alloc();
}

FftwTransform::~FftwTransform()
{
    // Once per call that planned something new, not once per plan.
    const std::lock_guard<std::mutex> guard (plannerLock());

    if (wisdomAdded)
    {
        wisdomAdded = false;

        if (auto wisdom = FftwWisdom::current(); wisdom != wisdomKept())
        {
            FftwWisdom::save (FftwWisdom::defaultFile(), wisdom);
            wisdomKept() = wisdom;
        }
    }
}

FftwTransform::Block FftwTransform::allocate()
{
    {
        const std::lock_guard<std::mutex> hold (firstBlockLock);

        if (firstBlock != nullptr)
            return std::move (firstBlock);
    }

    auto* p = static_cast<float*> (fftwf_malloc (sizeof (float) * ((size_t) size + 2)));

    if (p == nullptr)
        throw std::bad_alloc();

    return Block (p);
}

void FftwTransform::execute (bool forward, float* block) const
{
    // A pool of as many threads that this thread's caller lent its loops
    // serves as well as one of this object's own, without starting another.
    auto* threads = ParallelRanges::UsePool::current();

    if (threads == nullptr || threads->getNumThreads() != plans->threads)
    {
        if (plans->threads > 1)
            std::call_once (poolStarted, [this]
                            { pool = std::make_unique<WorkerPool> (plans->threads); });

        threads = pool.get();
    }

    if (plans->square != nullptr)
    {
        const SquareTransform::Loop loop = [this, threads] (int numJobs, const std::function<void (int)>& job)
        { runJobs (threads, plans->threads, numJobs, job); };

        if (forward)
            plans->square->forward (block, loop);
        else
            plans->square->backward (block, loop);

        return;
    }

    // The loops of this thread's transform go to those threads.
    auto* outer = loopPool;
    loopPool = threads;

    if (forward)
        fftwf_execute_dft_r2c (static_cast<fftwf_plan> (plans->forward), block, asComplex (block));
    else
        fftwf_execute_dft_c2r (static_cast<fftwf_plan> (plans->backward.load()), asComplex (block), block);

    loopPool = outer;
}

void FftwTransform::toSpectrum (float* block) const
{
    execute (true, block);
}

void FftwTransform::toSignal (float* block) const
{
    jassert (plans->hasBackward());
    execute (false, block);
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

    // Large ones go through the square, which holds no table of twiddles
    // (and runs faster on many cores): a few percent longer at most.
    if (best >= squareFrom)
        best = SquareTransform::sizeAtLeast (minimum);

    return best <= limit ? (int) best : 0;
}

int FftwTransform::threadsFor (int fftSize)
{
    if (fftSize < minimumThreadedSize)
        return 1;

    // More threads than a size has work for wait on each other: a few to
    // 2^21 points, eight to 2^23, then all (measured on 15 cores).
    const auto most = fftSize < (1 << 21) ? 4 : (fftSize < (1 << 23) ? 8 : 16);
    return juce::jlimit (1, most, ParallelRanges::availableCores());
}

juce::uint64 FftwTransform::planBytes (int fftSize)
{
    // Twiddles of both plans and FFTW's scratch, with room to spare; and for
    // each thread of the loops its stack and the allocator's arena it may
    // open. FFTW aborts when an allocation of its own fails, so whatever it
    // may ask for must be there before it plans, address space included.
    constexpr juce::uint64 stack = 8u << 20, arena = 64u << 20;
    const auto threads = (juce::uint64) threadsFor (fftSize);
    const auto threadBytes = threads > 1 ? threads * stack + arena : 0;

    if (keptPlans().has (fftSize, (int) threads))
        return threadBytes;

    if (throughSquare (fftSize))
        return tableBytes (fftSize) + (1u << 20) + threadBytes;

    return (juce::uint64) juce::jmax (0, fftSize) * sizeof (float) * 8 + (1u << 20) + threadBytes;
}

void FftwTransform::releaseKeptPlans() { keptPlans().releaseUnused(); }

Outcome<std::unique_ptr<FftwTransform>> FftwTransform::create (int fftSize, int maxThreads)
{
    const auto blockBytes = ((juce::uint64) juce::jmax (0, fftSize) + 2) * sizeof (float);
    auto fits = [&]
    { return MemoryBudget::canAllocate (blockBytes + planBytes (fftSize)); };

    // Kept plans of other sizes go before a transform is refused for them.
    if (fftSize >= 2 && ! fits())
        releaseKeptPlans();

    if (fftSize < 2 || ! fits())
        return Failure::notEnoughMemory ("Not enough memory for a transform of " + juce::String (fftSize) + " samples.");

    try
    {
        return std::make_unique<FftwTransform> (fftSize, maxThreads);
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
