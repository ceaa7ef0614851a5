/*
 * Checks the two ways choices enter a MeasurementSetup: validate lists the problems of a filled-in
 * setup, and the parsers turn typed channel numbers into indices. Users count channels from one,
 * while the setup counts from zero.
 */
#include "engine/MeasurementSetup.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// change is applied to a default setup, so a case states only what differs; problems is an exact
// count, not a minimum.
struct SetupCase
{
    const char* name;
    std::function<void (MeasurementSetup&)> change;
    int problems;
};
}

TEST (MeasurementSetup, NamesEveryProblemOfTheChoices)
{
    // Each bad case breaks a single rule. The reference on output 0, for one, also names an input,
    // or the missing input would count as a second problem. Repeats are tried on both sides of
    // their limits: 16 passes, 0 and 17 do not.
    const SetupCase cases[] = {
        { "the defaults", [] (MeasurementSetup&) {}, 0 },
        { "inputs and a reference of their own", [] (MeasurementSetup& s)
          { s.inputChannels = { 0, 1 }; s.referenceOutput = 1; s.referenceInput = 2; s.repeats = 16; },
          0 },
        { "an input named twice", [] (MeasurementSetup& s)
          { s.inputChannels = { 2, 2 }; },
          1 },
        { "a reference without its input", [] (MeasurementSetup& s)
          { s.referenceOutput = 1; },
          1 },
        { "a reference on the sweep's own output", [] (MeasurementSetup& s)
          { s.referenceOutput = 0; s.referenceInput = 3; },
          1 },
        { "a reference on a measured input", [] (MeasurementSetup& s)
          { s.inputChannels = { 0, 1 }; s.referenceOutput = 1; s.referenceInput = 1; },
          1 },
        { "no repeat", [] (MeasurementSetup& s)
          { s.repeats = 0; },
          1 },
        { "seventeen repeats", [] (MeasurementSetup& s)
          { s.repeats = 17; },
          1 },
        { "a negative output", [] (MeasurementSetup& s)
          { s.outputChannel = -1; },
          1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MeasurementSetup setup;
        c.change (setup);
        EXPECT_EQ (setup.validate().size(), c.problems) << setup.validate().joinIntoString (" | ");
    }
}

TEST (MeasurementSetup, ReadsChannelsCountedFromOne)
{
    const auto list = MeasurementSetup::parseChannelList ("1,3, 4");
    ASSERT_TRUE (list.ok());
    EXPECT_EQ (*list, (juce::Array<int> { 0, 2, 3 }));

    const auto pair = MeasurementSetup::parseReference ("2:3");
    ASSERT_TRUE (pair.ok());
    EXPECT_EQ (pair->first, 1);
    EXPECT_EQ (pair->second, 2);

    // One bad entry refuses the whole list, as in "1,x". Reading only the leading digits would
    // wrongly take "1.5" as 1.
    for (const auto* bad : { "", "0", "1,x", "-1", "1.5", "0x2", "99999" })
    {
        SCOPED_TRACE (bad);
        const auto parsed = MeasurementSetup::parseChannelList (bad);
        ASSERT_FALSE (parsed.ok());
        EXPECT_EQ (parsed.failure().kind, Failure::Kind::badInput);
    }

    // Both numbers are required, with exactly one colon between them, and each counts from one.
    for (const auto* bad : { "2", "2:", ":3", "0:1", "a:b", "2:3:4" })
    {
        SCOPED_TRACE (bad);
        EXPECT_FALSE (MeasurementSetup::parseReference (bad).ok());
    }
}
