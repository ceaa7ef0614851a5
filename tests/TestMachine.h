#pragma once

#include <juce_core/juce_core.h>

#include <fstream>
#include <string>

//==============================================================================
// What a test may ask of the machine it runs on: whether a sanitizer's shadow
// memory is in the way of a large allocation, and how much memory is free.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define TARNWELL_UNDER_SANITIZER 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define TARNWELL_UNDER_SANITIZER 1
    #endif
#endif

namespace TestMachine
{
/** The kernel's estimate of the memory available without swapping, in bytes; 0 when unknown. */
inline juce::int64 availableMemoryBytes()
{
    std::ifstream meminfo ("/proc/meminfo");
    std::string key;
    juce::int64 kilobytes = 0;
    std::string unit;

    while (meminfo >> key >> kilobytes >> unit)
        if (key == "MemAvailable:")
            return kilobytes * 1024;

    return 0;
}
} // namespace TestMachine
