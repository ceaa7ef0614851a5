/*
 * Checks that splitting work over threads leaves no trace in the result. The first tests drive
 * ParallelRanges directly and record which range covered which items on which thread. The others
 * call SweepGenerator::generate with different thread counts and compare the outcome with a
 * reference, bit for bit. Cancellation is tested through a callback that counts how often it is
 * asked, and a final test generates a sweep whose length is close to the largest int.
 */
#include "engine/LogText.h"
#include "engine/ParallelRanges.h"
#include "engine/SweepGenerator.h"
#include "tests/TestMachine.h"
#include "tests/engine/SweepTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using SweepTestSupport::Change;
using SweepTestSupport::make;

// Stricter than comparing floats: 0.0f and -0.0f count as different. The sizes are compared first,
// so memcmp does not read past the shorter buffer.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    return a.getNumChannels() == b.getNumChannels() && a.getNumSamples() == b.getNumSamples()
           && std::memcmp (a.getReadPointer (0), b.getReadPointer (0), (size_t) a.getNumSamples() * sizeof (float)) == 0;
}

//==============================================================================
TEST (ParallelRanges, CoverTheLoopOnceInOrder)
{
    struct RangeCase
    {
        int maxThreads;
        juce::int64 n, rangeLength;
        int expectedRanges;
    };

    // The count is n / rangeLength rounded up: 1003 items in tens make 101 ranges, the last one
    // with 3 items. With one thread the loop is not split, and no items make no ranges.
    const RangeCase cases[] = {
        { 7, 1000, 10, 100 },
        { 7, 1003, 10, 101 },
        { 7, 9, 10, 1 }, // one range on the calling thread
        { 1, 100000, 10, 1 },
        { 16, 17, 1, 17 },
        { 4, 0, 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.maxThreads) + " threads, " + std::to_string (c.n) + " items");
        const ParallelRanges workers (c.maxThreads);
        ASSERT_EQ (workers.numRangesFor (c.n, c.rangeLength), c.expectedRanges);

        // Incremented without the lock, since ranges that do not overlap touch different elements.
        std::vector<int> visits ((size_t) c.n);
        // A range that is never run keeps its -1 and breaks the chain of bounds checked below.
        std::vector<std::pair<juce::int64, juce::int64>> ranges ((size_t) c.expectedRanges, { -1, -1 });
        std::set<std::thread::id> threads;
        std::mutex lock;

        workers.run (c.n, c.rangeLength, [&] (int range, juce::int64 begin, juce::int64 end)
                     {
                         for (auto i = begin; i < end; ++i)
                             ++visits[(size_t) i];

                         // The set of thread ids is shared by all workers, and inserting into it
                         // concurrently would be a data race.
                         const std::scoped_lock hold (lock);
                         ranges[(size_t) range] = { begin, end };
                         threads.insert (std::this_thread::get_id()); });

        // An item left out counts 0 and one done twice counts 2, so either lowers the number of
        // ones below n.
        EXPECT_EQ (std::count (visits.begin(), visits.end(), 1), c.n);
        // Just an upper bound, because a quick thread may take several ranges before the others
        // start.
        EXPECT_LE ((int) threads.size(), juce::jmin (c.maxThreads, c.expectedRanges));

        // Each range has to begin where the one before it ended, so there are no gaps or overlaps;
        // the check after the loop ties the last end to n.
        for (size_t r = 0; r < ranges.size(); ++r)
            EXPECT_EQ (ranges[r].first, r == 0 ? 0 : ranges[r - 1].second) << "range " << r;

        EXPECT_EQ (ranges.empty() ? 0 : ranges.back().second, c.n);
    }
}

// The calling thread holds its first range until another thread has finished
// one: that happens only if the work really runs on a second thread.
TEST (ParallelRanges, WorkRunsOnOtherThreadsToo)
{
    const ParallelRanges workers (4);
    std::atomic<int> finishedElsewhere { 0 };
    std::atomic<bool> waitedInVain { false };
    const auto caller = std::this_thread::get_id();

    workers.run (8, 1, [&] (juce::int64, juce::int64)
                 {
                     if (std::this_thread::get_id() != caller)
                     {
                         ++finishedElsewhere;
                         return;
                     }

                     // A deadline turns work that stays on the calling thread into a failed test
                     // instead of an endless wait.
                     const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

                     while (finishedElsewhere == 0 && std::chrono::steady_clock::now() < deadline)
                         std::this_thread::sleep_for (std::chrono::milliseconds (1));

                     // Stays true once set. Other threads have returned above, so the calling
                     // thread is the only writer and the separate read and write cannot lose an
                     // update.
                     waitedInVain = waitedInVain || finishedElsewhere == 0; });

    EXPECT_GT (finishedElsewhere.load(), 0);
    EXPECT_FALSE (waitedInVain.load());
}

//==============================================================================
struct ThreadCase
{
    const char* name;
    Change change;
    // The test asks for more trimmed samples than this, so -1 accepts any count, 0 included.
    int minTrimmed = -1;
};

void PrintTo (const ThreadCase& c, std::ostream* os) { *os << c.name; }

class Threads : public testing::TestWithParam<ThreadCase>
{
};

// Every sample's value comes from its index alone, so the split into ranges
// must not show in the output: sweep, inverse and every figure of the result.
TEST_P (Threads, GiveTheSameBitsAsOneThread)
{
    const auto p = make (GetParam().change);
    // The reference, made on one thread. It has to succeed and hold samples, otherwise the
    // comparisons below could pass on empty buffers.
    const auto single = SweepGenerator::generate (p, 1);
    ASSERT_TRUE (single.ok()) << single.failure->message;
    ASSERT_GT (single.sweep.getNumSamples(), 0);

    // 3 and 7 rarely divide a length evenly, and 16 may exceed the number of cores.
    for (auto numThreads : { 2, 3, 7, 16, ParallelRanges::availableCores() })
    {
        SCOPED_TRACE (numThreads);
        const auto threaded = SweepGenerator::generate (p, numThreads);

        EXPECT_TRUE (threaded.ok());
        EXPECT_EQ (threaded.preSilenceSamples, single.preSilenceSamples);
        EXPECT_EQ (threaded.activeSamples, single.activeSamples);
        EXPECT_EQ (threaded.postSilenceSamples, single.postSilenceSamples);
        EXPECT_EQ (threaded.trimmedSamples, single.trimmedSamples);
        EXPECT_GT (threaded.trimmedSamples, GetParam().minTrimmed);
        EXPECT_TRUE (sameSamples (threaded.sweep, single.sweep));
        EXPECT_TRUE (sameSamples (threaded.inverse, single.inverse));
    }
}

const ThreadCase threadCases[] = {
    { "Defaults", [] (SweepParameters&) {} },
    { "Linear", [] (SweepParameters& p)
      { p.type = SweepParameters::SweepType::Linear; } },
    // Lengths that no number of ranges divides, both fades, a trim.
    { "OddLengthsWithBothFades", [] (SweepParameters& p)
      {
          p.sampleRate = 44100.0;
          // 1.2345 * 44100 = 54441.45, so the sweep has 54441 samples before the trim.
          p.sweepSeconds = 1.2345;
          p.preSilenceSeconds = 0.0111;
          p.postSilenceSeconds = 0.777;
          p.fadeInSeconds = 0.3;
          p.fadeOutSeconds = 0.2;
          p.fadeShape = SweepParameters::FadeShape::Linear;
          p.levelDbfs = -0.5;
      } },
    { "LinearOddLengths", [] (SweepParameters& p)
      {
          p.type = SweepParameters::SweepType::Linear;
          p.sampleRate = 88200.0;
          p.startFrequency = 31.0;
          p.endFrequency = 40001.0;
          p.sweepSeconds = 3.33333;
          p.preSilenceSeconds = 0.123457;
          p.fadeOutSeconds = 0.05;
      } },
    // The peak far below a huge level: the scaling in double.
    { "WideGain", [] (SweepParameters& p)
      {
          p.bitDepth = SweepParameters::BitDepth::Float32;
          p.levelDbfs = 770.0;
          p.fadeInSeconds = 9.9999;
      } },
    // The last zero crossing 174000 samples before the end: the trim has to
    // search most of the sweep.
    { "CrossingFarBeforeTheEnd", [] (SweepParameters& p)
      {
          // The phase ends at 0.605 turns, so the only sign change is at half a turn, roughly 0.83
          // s into the sweep. The minimum of 100000 trimmed samples proves that the search went
          // that far back.
          p.type = SweepParameters::SweepType::Linear;
          p.sampleRate = 1000000.0;
          p.startFrequency = 0.6;
          p.endFrequency = 0.61;
          p.sweepSeconds = 1.0;
          p.fadeInSeconds = 0.0;
      },
      100000 },
    { "Long", [] (SweepParameters& p)
      {
          // 60 seconds at 96000 make 5760000 samples, two thirds of them silence.
          p.sampleRate = 96000.0;
          p.sweepSeconds = 20.0;
          p.preSilenceSeconds = 10.0;
          p.postSilenceSeconds = 30.0;
          p.endFrequency = 40000.0;
      } },
};

INSTANTIATE_TEST_SUITE_P (SweepGenerator,
                          Threads,
                          testing::ValuesIn (threadCases),
                          [] (const testing::TestParamInfo<ThreadCase>& paramInfo)
                          { return std::string (paramInfo.param.name); });

//==============================================================================
// Giving up: after a given number of looks at the flag, from whichever threads
// look, the result is a cancelled failure; a flag never raised changes nothing.
TEST (SweepGenerator, GivesUpWhenCancelledAndOnlyThen)
{
    const auto p = make ([] (SweepParameters& q)
                         {
                             q.sampleRate = 96000.0;
                             q.sweepSeconds = 20.0; });
    // Made with the same number of threads but no callback, as the reference for the run that is
    // never cancelled.
    const auto plain = SweepGenerator::generate (p, 4);
    ASSERT_TRUE (plain.ok());

    // With 0 the first look already cancels; with 1 the first look returns false and the second
    // true. The last value is meant to stay out of reach, so that run has to finish.
    for (const auto looksBeforeCancel : { 0, 1, 40, 100000000 })
    {
        SCOPED_TRACE (looksBeforeCancel);
        // Atomic because several threads may call the callback at once. The increment in it gives
        // each look its own number, and as the count only grows, every look after the first
        // cancelled one is cancelled too.
        std::atomic<int> looks { 0 };
        std::atomic<int> looksAfter { 0 };
        const auto result = SweepGenerator::generate (p, 4, [&]
                                                      {
                                                          const auto cancelled = looks++ >= looksBeforeCancel;
                                                          looksAfter += cancelled ? 1 : 0;
                                                          return cancelled; });
        if (looksBeforeCancel < 100000000)
        {
            ASSERT_FALSE (result.ok());
            EXPECT_EQ (result.failure->kind, Failure::Kind::cancelled);
            EXPECT_EQ (result.failure->message, LogText::generationCancelled());
            EXPECT_EQ (result.sweep.getNumSamples(), 0);
            // Shows that the generator was really told to stop, so the failure did not come from
            // elsewhere.
            EXPECT_GT (looksAfter.load(), 0);
        }
        else
        {
            EXPECT_TRUE (result.ok());
            EXPECT_TRUE (sameSamples (result.sweep, plain.sweep));
            EXPECT_TRUE (sameSamples (result.inverse, plain.inverse));
        }
    }
}

//==============================================================================

// The largest sweep validation allows is 2147483647 samples, and counts past
// 2147483392 overflowed an int that advanced in blocks of 256. This one is so
// slow and low that its phase never reaches pi: every sample after the first
// is positive, so the trim, which reads the whole sweep from its end, keeps a
// single active sample only if synthesis wrote every sample up to the last.
TEST (SweepGenerator, SweepOfNearlyTwoToTheThirtyOneSamples)
{
#if TARNWELL_UNDER_SANITIZER
    GTEST_SKIP() << "8.6 GB of samples is beyond a sanitizer's shadow memory";
#else
    SweepParameters p;
    p.type = SweepParameters::SweepType::Linear;
    // One second at this rate is 2147483400 samples, 247 below the largest int, so one more block
    // of 256 would overflow.
    p.sampleRate = 2147483400.0;
    p.bitDepth = SweepParameters::BitDepth::Pcm16;
    p.startFrequency = 0.1;
    // The frequency averages 0.15 Hz over one second, so the phase ends near 0.94 radians, well
    // below pi.
    p.endFrequency = 0.2;
    p.sweepSeconds = 1.0;
    p.fadeInSeconds = 0.0;
    // The total length has to fit an int as well, and there is hardly any room left for silence.
    p.postSilenceSeconds = 0.0;
    ASSERT_TRUE (p.isValid()) << p.validate().joinIntoString (" | ");

    // Computed in 64 bits: about 8.6e9 bytes, more than a 32-bit integer can hold.
    const juce::int64 needed = 2147483400LL * (juce::int64) sizeof (float);

    // Too little memory skips the test, as it says nothing about the generator.
    if (TestMachine::availableMemoryBytes() < needed + (2LL << 30))
        GTEST_SKIP() << "needs " << (needed >> 20) << " MiB of free memory and 2 GiB to spare";

    const auto result = SweepGenerator::generate (p);

    ASSERT_EQ (result.sweep.getNumSamples(), 2147483400);
    EXPECT_EQ (result.preSilenceSamples, 0);
    EXPECT_EQ (result.activeSamples, 1);
    // All samples but the first are trimmed and move to the post-silence, which was set to 0, so
    // both figures are 2147483400 - 1.
    EXPECT_EQ (result.trimmedSamples, 2147483399);
    EXPECT_EQ (result.postSilenceSamples, 2147483399);
    EXPECT_EQ (result.inverse.getNumSamples(), 1);
    // The one active sample is the 0 at the start of the sine, so the sweep is silent, yet the
    // buffers and figures are still returned.
    ASSERT_FALSE (result.ok());
    EXPECT_EQ (result.failure->message, LogText::silentSweep());
    EXPECT_EQ (result.failure->kind, Failure::Kind::badInput);

    // Synthesis filled the buffer with positive values, so a range of 0 to 0 shows that the
    // trimmed part was cleared right to its end.
    const auto range = juce::FloatVectorOperations::findMinAndMax (result.sweep.getReadPointer (0), result.sweep.getNumSamples());
    EXPECT_EQ (range.getStart(), 0.0f);
    EXPECT_EQ (range.getEnd(), 0.0f);
#endif
}
}
