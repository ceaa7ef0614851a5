#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** Whether a block of memory can be had before it is allocated.

    A failed allocation throws std::bad_alloc (juce::AudioBuffer's included),
    and on Linux a large one may instead succeed and be killed later when it is
    touched. Whoever sizes a buffer from user input (a sample rate, a duration,
    a file's header) asks here first.

    Stateless; any thread.
*/
struct MemoryBudget
{
    /** True when this many bytes fit in the memory the machine has free for
        programs (all of its physical memory where that cannot be told) and a
        block of that size can be allocated right now. The probe block is freed
        again before this returns.
    */
    static bool canAllocate (juce::uint64 bytes);

    /** The bytes of float samples of a buffer, with its channel table; the
        largest uint64 when the product overflows.
    */
    static juce::uint64 bytesForSamples (juce::uint64 numChannels, juce::uint64 numSamples);

    /** The machine's physical memory in bytes. */
    static juce::uint64 physicalMemoryBytes();

    /** What the system says programs can still have without swapping, in bytes;
        the physical memory where it does not say.
    */
    static juce::uint64 availableMemoryBytes();
};
