#pragma once

#include <juce_core/juce_core.h>

#include <complex>
#include <functional>
#include <vector>

//==============================================================================
/** The real transform of 2·S² points, in FFTW's in-place layout (forward:
    real to complex, backward: complex to real and unscaled), as a complex
    transform of S² points seen as an S × S square: transforms of length S down
    its columns and along its rows (each as rows, the square turned over in
    place between them), with the twiddle factors between them made as they
    are needed.

    FFTW's own plan of a size of millions tabulates a complex twiddle factor
    for nearly every point, which holds about as much memory as the block
    itself, again for the other direction. Here the plans are of length S and
    the tables hold 4·S values, so a transform needs little beyond its block.

    Its plans are made and destroyed with FFTW's planner lock held, by the
    owner; forward and backward may then run on several threads at once, on
    different blocks.
*/
class SquareTransform
{
public:
    /** Runs job (i) for every i in [0, numJobs), on as many threads as it has,
        and returns when all have.
    */
    using Loop = std::function<void (int numJobs, const std::function<void (int)>& job)>;

    /** Plans both directions for 2·side² points; throws std::bad_alloc when
        FFTW cannot. The planner's lock must be held.
    */
    explicit SquareTransform (int side);

    /** The planner's lock must be held. */
    ~SquareTransform();

    /** S when fftSize is 2·S² with S free of primes above 5 and of the large
        powers of two whose columns would fall on the same cache sets; else 0.
    */
    static int sideFor (juce::int64 fftSize) noexcept;

    /** The smallest size 2·S² of at least minimum that sideFor() accepts. */
    static juce::int64 sizeAtLeast (juce::int64 minimum) noexcept;

    void forward (float* block, const Loop& loop) const;
    void backward (float* block, const Loop& loop) const;

    int getSize() const noexcept { return 2 * side * side; }

private:
    using Complex = std::complex<double>;

    /** The complex transform of the square in place, natural order in and
        out; sign -1 forward, +1 backward.
    */
    void complexTransform (float* block, int sign, const Loop& loop) const;
    void turnOver (float* block, const Loop& loop) const;

    /** Bins k and S² - k for k in 1 .. S² / 2: step (Z[k], conj Z[S² - k],
        W^k of the real transform) gives the new Z[k] and conj of the new Z[S² - k].
    */
    template <typename PairStep>
    void forEachPair (float* block, const Loop& loop, PairStep step) const;
    void destroyPlans() noexcept;

    int side = 0;
    /** Along two rows at once, forward and backward, and along one. */
    void* rows[2] {};
    void* lastRows[2] {};

    /** W^a of the square's S² points and W^(S·b), a and b below S: together
        every W^(k1·n2) of the twiddle step. And W^a of the real transform's
        2·S² points and W^(S·b), b up to S, for the step that makes it real.
    */
    std::vector<Complex> squareLow, squareHigh, realLow, realHigh;

    JUCE_DECLARE_NON_COPYABLE (SquareTransform)
};
