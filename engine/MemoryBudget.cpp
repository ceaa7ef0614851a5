#include "engine/MemoryBudget.h"

#include <cstdlib>
#include <limits>

juce::uint64 MemoryBudget::physicalMemoryBytes()
{
    return (juce::uint64) juce::jmax (0, juce::SystemStats::getMemorySizeInMegabytes()) * 1024 * 1024;
}

juce::uint64 MemoryBudget::availableMemoryBytes()
{
    const auto physical = physicalMemoryBytes();

#if JUCE_LINUX
    // The kernel's estimate, page cache that can be dropped included.
    for (const auto& entry : juce::StringArray::fromLines (juce::File ("/proc/meminfo").loadFileAsString()))
    {
        if (entry.startsWith ("MemAvailable:"))
        {
            const auto kibibytes = entry.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

            if (kibibytes > 0)
                return juce::jmin (physical, (juce::uint64) kibibytes * 1024);
        }
    }
#endif

    return physical;
}

juce::uint64 MemoryBudget::bytesForSamples (juce::uint64 numChannels, juce::uint64 numSamples)
{
    constexpr auto limit = std::numeric_limits<juce::uint64>::max();

    // The channel table and alignment slack juce::AudioBuffer adds to the samples.
    const auto overhead = (numChannels + 1) * sizeof (float*) + 64;

    if (numChannels != 0 && numSamples > (limit - overhead) / sizeof (float) / numChannels)
        return limit;

    return numChannels * numSamples * sizeof (float) + overhead;
}

bool MemoryBudget::canAllocate (juce::uint64 bytes)
{
    // With the kernel's overcommit a huge probe can succeed and the pages fail
    // later, killing the process; so a block larger than what is free is
    // refused outright.
    if (bytes > availableMemoryBytes() || bytes > (juce::uint64) std::numeric_limits<size_t>::max())
        return false;

    auto* probe = std::malloc ((size_t) bytes);

    if (probe == nullptr)
        return false;

    std::free (probe);
    return true;
}
