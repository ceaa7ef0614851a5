#pragma once

#include <juce_core/juce_core.h>

#include <memory>

//==============================================================================
/** FFTW in single precision: the forward (real to complex) and backward
    (complex to real, unscaled) transforms of one size, in place on blocks from
    allocate(). Large sizes run FFTW's loops on every core, on threads that
    end with each loop.

    Planning is serialised inside (FFTW's planner is not thread-safe);
    toSpectrum and toSignal may run on several threads at once on different
    blocks.
*/
class FftwTransform
{
public:
    /** Throws std::bad_alloc when FFTW cannot plan the size. */
    explicit FftwTransform (int fftSize);
    ~FftwTransform();

    struct Free
    {
        void operator() (float* p) const;
    };

    /** fftSize + 2 floats: fftSize real samples, or fftSize / 2 + 1 complex bins. */
    using Block = std::unique_ptr<float[], Free>;

    /** Throws std::bad_alloc when there is no memory. */
    Block allocate() const;

    void toSpectrum (float* block) const;
    void toSignal (float* block) const;

    int getSize() const { return size; }
    int getNumBins() const { return size / 2 + 1; }

    /** The smallest even size of at least minimum whose only prime factors are
        2, 3, 5 and 7: FFTW is fast on all of them, and they lie far closer
        above any length than the next power of two. 0 when none fits an int.
    */
    static int goodSize (juce::int64 minimum);

private:
    int size = 0;
    void* forward = nullptr;
    void* backward = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FftwTransform)
};
