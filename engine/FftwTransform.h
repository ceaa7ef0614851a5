#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

//==============================================================================
/** FFTW in single precision: the forward (real to complex) and, once
    planBackward() has run, the backward (complex to real, unscaled) transform
    of one size, in place on blocks from allocate(). Large sizes run FFTW's
    loops on every core, on threads that end with each loop.

    Planning is serialised inside (FFTW's planner is not thread-safe) and
    costs about as much as a transform, since it tabulates the twiddle factors:
    planBackward() may run on another thread while this one transforms.
    toSpectrum and toSignal may run on several threads at once on different
    blocks.
*/
class FftwTransform
{
public:
    /** Plans the forward transform; throws std::bad_alloc when FFTW cannot
        plan the size.
    */
    explicit FftwTransform (int fftSize);

    /** Plans the backward transform; throws std::bad_alloc when FFTW cannot. */
    void planBackward();
    ~FftwTransform();

    struct Free
    {
        void operator() (float* p) const;
    };

    /** fftSize + 2 floats: fftSize real samples, or fftSize / 2 + 1 complex bins. */
    using Block = std::unique_ptr<float[], Free>;

    /** Throws std::bad_alloc when there is no memory. The first call hands
        out the block the plans were made on.
    */
    Block allocate();

    void toSpectrum (float* block) const;
    void toSignal (float* block) const;

    int getSize() const { return size; }
    int getNumBins() const { return size / 2 + 1; }

    /** The smallest even size of at least minimum whose only prime factors are
        2, 3, 5 and 7: FFTW is fast on all of them, and they lie far closer
        above any length than the next power of two. 0 when none fits an int.
    */
    static int goodSize (juce::int64 minimum);

    /** Runs work (begin, end) over 0 .. numItems in slices on as many threads
        as a transform of that many items would use, ending them before it
        returns.
    */
    static void parallelFor (int numItems, const std::function<void (int begin, int end)>& work);

private:
    int size = 0;
    Block firstBlock;
    void* forward = nullptr;
    void* backward = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FftwTransform)
};
