#pragma once

#include "engine/Failure.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <optional>

class WorkerPool;

//==============================================================================
/** FFTW in single precision: the forward (real to complex) and, once
    planBackward() has run, the backward (complex to real, unscaled) transform
    of one size, in place on blocks from allocate(). Large sizes run FFTW's
    loops on every core, on threads that end with each loop; sizes of the
    form that goodSize() gives from 2^20 points on go through a
    SquareTransform, whose plans hold next to nothing beside the block.

    Planning is serialised inside (FFTW's planner is not thread-safe) and
    costs about as much as a transform, since it tabulates the twiddle factors:
    planBackward() may run on another thread while this one transforms. Plans
    are kept for the process and shared by every transform of their size, so
    only the first of a size pays for them; what they hold is let go when
    memory is short or newer sizes crowd them out. toSpectrum and toSignal may
    run on several threads at once on different blocks. The threads of the
    loops wait between them for the life of the object, which joins them.
*/
class FftwTransform
{
public:
    /** Plans the forward transform; throws std::bad_alloc when FFTW cannot
        plan the size. create() says so as a Failure instead. With maxThreads
        above 0 it runs on at most that many threads (one, for transforms that
        run side by side on threads of their own).
    */
    explicit FftwTransform (int fftSize, int maxThreads = 0);

    /** The forward transform of this size, or a notEnoughMemory Failure when
        its block or its plan cannot be had (the memory is asked for first, so
        FFTW's own allocator never fails inside the planner).
    */
    static Outcome<std::unique_ptr<FftwTransform>> create (int fftSize, int maxThreads = 0);

    /** Plans the backward transform; throws std::bad_alloc when FFTW cannot. */
    void planBackward();

    /** planBackward(), a failed plan as a notEnoughMemory Failure. */
    std::optional<Failure> tryPlanBackward() noexcept;
    ~FftwTransform();

    struct Free
    {
        void operator() (float* p) const;
    };

    /** fftSize + 2 floats: fftSize real samples, or fftSize / 2 + 1 complex bins. */
    using Block = std::unique_ptr<float[], Free>;

    /** Throws std::bad_alloc when there is no memory. The first call hands
        out the block the plans were made on. Any thread.
    */
    Block allocate();

    void toSpectrum (float* block) const;
    void toSignal (float* block) const;

    int getSize() const { return size; }
    int getNumBins() const { return size / 2 + 1; }

    /** A size of at least minimum that FFTW plans and runs fast: the smallest
        even one whose only prime factors are 2, 3 and 5, or the next power of
        two where that is hardly longer. Factors of 7 are left out: FFTW plans
        them several times slower. From 2^20 points on, the smallest that goes
        through a SquareTransform. 0 when none fits an int.
    */
    static int goodSize (juce::int64 minimum);

    /** The threads a transform of this size runs on: one below 2^18 samples. */
    static int threadsFor (int fftSize);

    /** Bytes the plans of this size take beside the blocks (twiddle tables),
        with what the threads of its loops may take (stacks, allocator arenas).
        0 while plans of the size are kept.
    */
    static juce::uint64 planBytes (int fftSize);

    /** Lets go of every kept plan that no transform uses. */
    static void releaseKeptPlans();

    struct Plans;

private:
    void execute (bool forward, float* block) const;

    int size = 0;
    std::mutex firstBlockLock;
    Block firstBlock;
    std::shared_ptr<Plans> plans;
    mutable std::once_flag poolStarted;
    mutable std::unique_ptr<WorkerPool> pool;

    JUCE_DECLARE_NON_COPYABLE (FftwTransform)
};
