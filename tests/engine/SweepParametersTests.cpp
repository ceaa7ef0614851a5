/*
 * Pins down what SweepParameters::validate answers, word for word and in order, along with the
 * default settings and the numbers behind the enumerations. A row of the table names a change to a
 * default record and the full list of messages expected; one parameterised test applies the
 * change, compares the lists and checks that isValid agrees. Small helpers set up the rates and
 * bit depths that several rows share, and rows call them first because they overwrite fields that
 * the row may then set itself. Separate tests sweep NaN and the infinities through the double
 * fields and check the defaults, on which the rows depend. The enumeration numbers are checked at
 * compile time.
 */
#include "engine/SweepParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
// These texts are compared whole, so a change of wording in validate fails the rows that expect it
// until the text here is changed too.
const char* const startMessage = "Start frequency must be > 0 Hz.";
const char* const orderMessage = "End frequency must be greater than start frequency.";
const char* const sweepTimeMessage = "Sweep time must be > 0 seconds.";
const char* const preMessage = "Pre-silence cannot be negative.";
const char* const postMessage = "Post-silence cannot be negative.";
// One message covers both fades: with fade-in and fade-out both at -1 it is expected once, not
// twice.
const char* const fadeSignMessage = "Fade times cannot be negative.";
const char* const fadeSumMessage = "Fade-in + fade-out cannot exceed sweep time.";
const char* const rateMessage = "Sample rate must be > 0.";
// Comes after the nine messages for signs, order and Nyquist. An infinite end frequency therefore
// gives the Nyquist message first and this one second, while a NaN start frequency gives this one
// alone.
const char* const finiteMessage = "All numeric settings must be finite numbers.";
// The length is judged after rounding to whole samples, halves to even. At 1 Hz a sweep of 0.5 s
// rounds to 0 samples and is refused, while the next double above 0.5 rounds to 1 and passes.
const char* const oneSampleMessage = "Sweep time must be at least one sample long.";
// The limit is the largest 32-bit signed int and applies to the sum, not just to the parts. At
// 192000 Hz, two silences of 5600 s are 1075200000 samples each and fit, but with a 60 s sweep the
// total is 2161920000 and does not.
const char* const lengthMessage = "Sweep and silences must total at most 2147483647 samples.";
const char* const extremeMessage = "Frequencies and timing are too extreme to compute the sweep.";
// The limit is the largest finite float, about 3.403e38. 770 dBFS is a gain of 10^38.5, about
// 3.16e38, and fits; 771 dBFS is about 3.55e38 and does not.
const char* const levelMessage = "Level is too high for 32-bit float samples.";
const char* const typeMessage = "Sweep type must be exponential (0) or linear (1).";
const char* const fadeShapeMessage = "Fade shape must be linear (0) or Tukey (1).";
const char* const bitDepthMessage = "Bit depth must be 16-bit (0), 24-bit (1) or 32-bit float (2).";
const char* const policyMessage = "Existing-file policy must be append-number (1).";
const char* const wholeRateMessage = "Sample rate must be a whole number of hertz.";
// A WAV header holds the bytes per second in 32 unsigned bits, at most 4294967295. With 2 bytes a
// sample and one channel that allows 4294967295 / 2, rounded down to 2147483647 Hz.
const char* const rateFor16BitMessage = "Sample rate must be at most 2147483647 Hz in a 16-bit WAV file.";
// The same header field with 3 bytes a sample: 4294967295 / 3 is exactly 1431655765, so that rate
// passes and 1431655766 is refused.
const char* const rateFor24BitMessage = "Sample rate must be at most 1431655765 Hz in a 24-bit WAV file.";
// With 4 bytes a sample, 4294967295 / 4 rounds down to 1073741823.
const char* const rateForFloatMessage = "Sample rate must be at most 1073741823 Hz in a 32-bit float WAV file.";
// The bound is strict: 0 dBFS passes and 0.01 dBFS is refused. In 32-bit float a level of 6 dBFS
// gives no message, so the check depends on the bit depth.
const char* const clip16Message = "Level above 0 dBFS would clip 16-bit samples; choose 32-bit float or a level of at most 0 dBFS.";
const char* const clip24Message = "Level above 0 dBFS would clip 24-bit samples; choose 32-bit float or a level of at most 0 dBFS.";
const char* const silent16Message = "Level is too low for 16-bit samples: every sample would be 0.";
// Half a 24-bit step is 2^-24 of full scale, about -144.49 dBFS. The row at -144.6 lies just below
// it and would round to 0 throughout.
const char* const silent24Message = "Level is too low for 24-bit samples: every sample would be 0.";
// Denormal floats still count as sound: -800 dBFS is a gain of 1e-40, which a denormal can hold,
// while -1000 dBFS is 1e-50 and becomes 0.
const char* const silentFloatMessage = "Level is too low for 32-bit float samples: every sample would be 0.";
// A name of nothing but spaces and tabs counts as empty too.
const char* const emptyNameMessage = "Output name cannot be empty.";
// Both separators are refused, whichever one the platform uses. The doubled backslash is an
// escape, so the message shows a single one. Dots alone are no offence: "..~take" passes.
const char* const separatorMessage = "Output name cannot contain / or \\: it names files inside the output folder.";
const char* const longNameMessage = "Output name is too long: at most 243 bytes (as UTF-8).";

// Takes the number as text so that a row also fixes how it is printed: "24000" without a decimal
// point for a rate of 48000, but "22050.5" for 44101.
std::string nyquistMessage (const char* number)
{
    return std::string ("End frequency must be below Nyquist (") + number + " Hz).";
}

// Inside this namespace the name hides the C library's function nan, which may also be visible
// globally. Code moved out of the namespace would lose these constants.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// A row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters and digits. The change starts from the defaults, and an empty expected list means that
// the settings must be valid.
struct ValidationCase
{
    const char* name;
    std::function<void (SweepParameters&)> change;
    std::vector<std::string> expected;
};

// The defaults are an exponential sweep in 24 bits, so rows that call none of these three setters
// expect the 24-bit forms of the rate, clipping and silence messages.
void linear (SweepParameters& p) { p.type = SweepParameters::SweepType::Linear; }
void pcm16 (SweepParameters& p) { p.bitDepth = SweepParameters::BitDepth::Pcm16; }
void float32 (SweepParameters& p) { p.bitDepth = SweepParameters::BitDepth::Float32; }

/** A sweep of a few thousand samples whatever the (high) rate. */
void useHighRate (SweepParameters& p, double rate)
{
    p.sampleRate = rate;
    // At 2147483647 Hz this is about 2147 samples and at 5 GHz it is 5000, well inside both the
    // one-sample and the total limits.
    p.sweepSeconds = 1.0e-6;
    // The default fade-in of 0.05 s is longer than this sweep and would add the fade-sum message.
    p.fadeInSeconds = 0.0;
    // The default 3 s of silence would be about 6.4e9 samples at 2147483647 Hz, so the length
    // message would join the one about the rate.
    p.postSilenceSeconds = 0.0;
}

/** A short sweep at a 1 Hz rate, where sample counts equal seconds. */
void useOneHertzRate (SweepParameters& p)
{
    p.sampleRate = 1.0;
    // Nyquist is 0.5 Hz at this rate. The default 20 Hz to 20 kHz would lie above it, so both
    // frequencies move below.
    p.startFrequency = 0.1;
    p.endFrequency = 0.2;
    p.fadeInSeconds = 0.0;
    // The default 3 s would add three samples to the total, and a sweep of exactly 2147483647
    // samples would no longer fit. Rows that need silence set it after this call.
    p.postSilenceSeconds = 0.0;
}

// Turns the list into standard strings, so that a failed comparison prints the texts of both
// lists.
std::vector<std::string> toVector (const juce::StringArray& messages)
{
    std::vector<std::string> result;

    for (const auto& m : messages)
        result.push_back (m.toStdString());

    return result;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ValidationCase. Without it a failure would show the raw bytes of the row instead of its name.
void PrintTo (const ValidationCase& c, std::ostream* os) { *os << c.name; }

class Validation : public testing::TestWithParam<ValidationCase>
{
};

TEST_P (Validation, GivesExactlyTheseMessagesInOrder)
{
    // A fresh record for each row, so no change leaks from one row into the next.
    SweepParameters p;
    GetParam().change (p);

    // Compares the whole list: a missing, extra, repeated or misplaced message fails the row.
    EXPECT_EQ (toVector (p.validate()), GetParam().expected);
    // Both calls look at the same record, so isValid cannot drift away from validate: it must be
    // true exactly when no message is expected.
    EXPECT_EQ (p.isValid(), GetParam().expected.empty());
}

// Rows lean on the defaults for the fields they leave alone. Fades of 6 s and 4 s exactly fill the
// sweep only because it lasts 10 s, and Nyquist is 24000 because the rate is 48000. A changed
// default can thus break many rows at once.
const ValidationCase validationCases[] = {
    { "Defaults", [] (SweepParameters&) {}, {} },
    { "StartFrequencyZero", [] (SweepParameters& p)
      { p.startFrequency = 0.0; },
      { startMessage } },
    { "StartFrequencyNegative", [] (SweepParameters& p)
      { p.startFrequency = -5.0; },
      { startMessage } },
    { "EqualFrequencies", [] (SweepParameters& p)
      { p.startFrequency = p.endFrequency = 1000.0; },
      { orderMessage } },
    { "StartAboveEnd", [] (SweepParameters& p)
      { p.startFrequency = 2000.0; p.endFrequency = 1000.0; },
      { orderMessage } },
    { "EndAtNyquist", [] (SweepParameters& p)
      { p.endFrequency = 24000.0; },
      { nyquistMessage ("24000") } },
    { "EndOneHertzBelowNyquist", [] (SweepParameters& p)
      { p.endFrequency = 23999.0; },
      {} },
    { "NyquistOf44100", [] (SweepParameters& p)
      { p.sampleRate = 44100.0; p.endFrequency = 22050.0; },
      { nyquistMessage ("22050") } },
    { "NyquistOf192000", [] (SweepParameters& p)
      { p.sampleRate = 192000.0; p.endFrequency = 100000.0; },
      { nyquistMessage ("96000") } },
    { "HalfHertzNyquistKeepsItsDecimal", [] (SweepParameters& p)
      { p.sampleRate = 44101.0; p.endFrequency = 30000.0; },
      { nyquistMessage ("22050.5") } },
    { "SweepTimeZero", [] (SweepParameters& p)
      { p.sweepSeconds = 0.0; p.fadeInSeconds = 0.0; },
      { sweepTimeMessage } },
    { "PreSilenceNegative", [] (SweepParameters& p)
      { p.preSilenceSeconds = -0.1; },
      { preMessage } },
    { "PostSilenceNegative", [] (SweepParameters& p)
      { p.postSilenceSeconds = -0.1; },
      { postMessage } },
    { "FadeInNegative", [] (SweepParameters& p)
      { p.fadeInSeconds = -0.1; },
      { fadeSignMessage } },
    { "BothFadesNegativeGiveOneMessage", [] (SweepParameters& p)
      { p.fadeInSeconds = p.fadeOutSeconds = -1.0; },
      { fadeSignMessage } },
    { "FadesExactlyFillTheSweep", [] (SweepParameters& p)
      { p.fadeInSeconds = 6.0; p.fadeOutSeconds = 4.0; },
      {} },
    { "FadesOneMillisecondTooLong", [] (SweepParameters& p)
      { p.fadeInSeconds = 6.0; p.fadeOutSeconds = 4.001; },
      { fadeSumMessage } },
    { "SampleRateZero", [] (SweepParameters& p)
      { p.sampleRate = 0.0; },
      { nyquistMessage ("0"), rateMessage } },
    { "StartAndSweepTimeZero", [] (SweepParameters& p)
      { p.startFrequency = 0.0; p.sweepSeconds = 0.0; },
      { startMessage, sweepTimeMessage, fadeSumMessage } },
    { "AllNineInOrder", [] (SweepParameters& p)
      {
          // One pair of zeros breaks three rules: the start is not above 0, the end is not above
          // the start, and the end is not below the Nyquist of 0 that the next line gives.
          p.startFrequency = p.endFrequency = 0.0;
          p.sampleRate = 0.0;
          p.sweepSeconds = p.preSilenceSeconds = p.postSilenceSeconds = p.fadeInSeconds = -1.0;
          // Needed for the fade-sum message: -1 + 0.5 is -0.5, which exceeds the sweep time of -1.
          // With the default fade-out of 0 the sum would equal the sweep time and the message
          // would not be due.
          p.fadeOutSeconds = 0.5;
      },
      { startMessage, orderMessage, nyquistMessage ("0"), sweepTimeMessage, preMessage, postMessage, fadeSignMessage, fadeSumMessage, rateMessage } },
    { "LevelAboveFullScaleInFloat", [] (SweepParameters& p)
      { float32 (p); p.levelDbfs = 6.0; },
      {} },
    // The name is part of a file name in the output folder, never a path.
    { "OutputNameEmpty", [] (SweepParameters& p)
      { p.outputName = {}; },
      { emptyNameMessage } },
    { "OutputNameOnlySpaces", [] (SweepParameters& p)
      { p.outputName = "  \t"; },
      { emptyNameMessage } },
    { "OutputNameToTheParentFolder", [] (SweepParameters& p)
      { p.outputName = "../evil"; },
      { separatorMessage } },
    { "OutputNameAbsolute", [] (SweepParameters& p)
      { p.outputName = "/etc/evil"; },
      { separatorMessage } },
    { "OutputNameIntoASubfolder", [] (SweepParameters& p)
      { p.outputName = "takes/one"; },
      { separatorMessage } },
    { "OutputNameWithABackslash", [] (SweepParameters& p)
      { p.outputName = "..\\evil"; },
      { separatorMessage } },
    { "OutputNameLongestThatFits", [] (SweepParameters& p)
      { p.outputName = juce::String::repeatedString ("x", 243); },
      {} },
    { "OutputNameOneByteTooLong", [] (SweepParameters& p)
      { p.outputName = juce::String::repeatedString ("x", 244); },
      { longNameMessage } },
    // Counted in bytes: 122 two-byte letters are 244 bytes.
    { "OutputNameTooLongInUtf8", [] (SweepParameters& p)
      { p.outputName = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), 122); },
      { longNameMessage } },
    { "OutputNameDotsAndTildeArePlainNames", [] (SweepParameters& p)
      { p.outputName = "..~take"; },
      {} },
    { "OutputNameAfterTheNumbers", [] (SweepParameters& p)
      { p.preSilenceSeconds = -1.0; p.outputName = "a/b"; },
      { preMessage, separatorMessage } },

    // Non-finite numbers: the comparisons above cannot see NaN.
    { "StartFrequencyNaN", [] (SweepParameters& p)
      { p.startFrequency = nan; },
      { finiteMessage } },
    { "SampleRateNaN", [] (SweepParameters& p)
      { p.sampleRate = nan; },
      { finiteMessage } },
    { "SweepTimeInfinite", [] (SweepParameters& p)
      { p.sweepSeconds = inf; },
      { finiteMessage } },
    { "EndFrequencyInfinite", [] (SweepParameters& p)
      { p.endFrequency = inf; },
      { nyquistMessage ("24000"), finiteMessage } },
    { "LevelMinusInfinity", [] (SweepParameters& p)
      { p.levelDbfs = -inf; },
      { finiteMessage } },
    { "NaNAfterTheNine", [] (SweepParameters& p)
      { p.startFrequency = 0.0; p.fadeOutSeconds = nan; },
      { startMessage, finiteMessage } },

    // Sample counts, as generate rounds them (halves to even).
    { "OneSampleSweep", [] (SweepParameters& p)
      { p.sweepSeconds = 1.0 / 48000.0; p.fadeInSeconds = 0.0; },
      {} },
    { "SweepOfHalfASampleRoundsToNone", [] (SweepParameters& p)
      { useOneHertzRate (p); p.sweepSeconds = 0.5; },
      { oneSampleMessage } },
    { "SweepJustOverHalfASample", [] (SweepParameters& p)
      { useOneHertzRate (p); p.sweepSeconds = std::nextafter (0.5, 1.0); },
      {} },
    { "SweepFarBelowOneSample", [] (SweepParameters& p)
      { p.sweepSeconds = 1.0e-6; p.fadeInSeconds = 0.0; },
      { oneSampleMessage } },
    { "SweepOfIntMaxSamples", [] (SweepParameters& p)
      { useOneHertzRate (p); p.sweepSeconds = 2147483647.0; },
      {} },
    { "SweepRoundingBeyondIntMax", [] (SweepParameters& p)
      { useOneHertzRate (p); p.sweepSeconds = 2147483647.5; },
      { lengthMessage } },
    { "HugeSweep", [] (SweepParameters& p)
      { p.sweepSeconds = 1.0e300; },
      { lengthMessage } },
    { "HugePreSilence", [] (SweepParameters& p)
      { p.preSilenceSeconds = 1.0e12; },
      { lengthMessage } },
    { "HugePostSilence", [] (SweepParameters& p)
      { p.postSilenceSeconds = 1.0e12; },
      { lengthMessage } },
    { "TotalOfIntMaxSamples", [] (SweepParameters& p)
      { useOneHertzRate (p); p.sweepSeconds = 2147483645.0; p.preSilenceSeconds = p.postSilenceSeconds = 1.0; },
      {} },
    { "TotalOneBeyondIntMax", [] (SweepParameters& p)
      { useOneHertzRate (p); p.sweepSeconds = 2147483646.0; p.preSilenceSeconds = p.postSilenceSeconds = 1.0; },
      { lengthMessage } },
    { "PartsFitButTotalDoesNot", [] (SweepParameters& p)
      { p.sampleRate = 192000.0; p.sweepSeconds = 60.0; p.preSilenceSeconds = p.postSilenceSeconds = 5600.0; },
      { lengthMessage } },

    // Finite settings whose sweep arithmetic would overflow into NaN samples.
    { "FrequencyRatioOverflows", [] (SweepParameters& p)
      { p.startFrequency = 4.0e-306; },
      { extremeMessage } },
    { "FrequencyRatioJustFits", [] (SweepParameters& p)
      { p.startFrequency = 1.0e-300; },
      {} },
    { "LinearRiseOverflows", [] (SweepParameters& p)
      {
          // The linear sweep is what overflows here: a rise of about 1e299 Hz in 1e-299 s is 1e598
          // Hz per second, beyond the largest double of about 1.8e308.
          linear (p);
          p.sampleRate = 1.0e300;
          p.endFrequency = 1.0e299;
          // Times the rate of 1e300 this is about 10 samples, so the length checks stay quiet and
          // the overflow is tested by itself.
          p.sweepSeconds = 1.0e-299;
          p.fadeInSeconds = p.postSilenceSeconds = 0.0;
      },
      { extremeMessage, rateFor24BitMessage } },
    { "SameSettingsExponentialFit", [] (SweepParameters& p)
      {
          // The same numbers with the default exponential type. That sweep depends on the ratio
          // 1e299 / 20 = 5e297, which still fits a double, so the message about extremes must not
          // appear. The rate is a whole number, but far too high for a 24-bit header.
          p.sampleRate = 1.0e300;
          p.endFrequency = 1.0e299;
          p.sweepSeconds = 1.0e-299;
          p.fadeInSeconds = p.postSilenceSeconds = 0.0;
      },
      { rateFor24BitMessage } },
    { "TimeConstantOverflows", [] (SweepParameters& p)
      {
          // Pairs with the sweep time below: 1e293 s at this rate is about 1000 samples. Being a
          // fraction of a hertz, the rate also brings the whole-number message.
          p.sampleRate = 1.0e-290;
          p.startFrequency = 1.0e-300;
          // The next double above the start, so the order rule still holds, but the logarithm of
          // the ratio is only about 2e-16. Dividing 1e293 s by that gives about 5e308, more than a
          // double can hold.
          p.endFrequency = std::nextafter (1.0e-300, 1.0);
          p.sweepSeconds = 1.0e293;
          p.fadeInSeconds = p.postSilenceSeconds = 0.0;
      },
      { extremeMessage, wholeRateMessage } },
    { "LevelOf770Dbfs", [] (SweepParameters& p)
      { float32 (p); p.levelDbfs = 770.0; },
      {} },
    { "LevelOf771DbfsOverflowsFloat", [] (SweepParameters& p)
      { float32 (p); p.levelDbfs = 771.0; },
      { levelMessage } },
    { "ExtremesAfterTheNineInFieldOrder", [] (SweepParameters& p)
      {
          // 20000 / 4e-306 is 5e309, which overflows. With a start of 1e-300 the ratio is 2e304
          // and passes.
          p.startFrequency = 4.0e-306;
          // Draws two messages, because it is beyond a float and also above 0 dBFS in the default
          // 24 bits.
          p.levelDbfs = 800.0;
          p.preSilenceSeconds = -1.0;
          // Far too long by itself, yet no length message is expected here: the negative
          // pre-silence is reported instead of a total that includes it.
          p.postSilenceSeconds = 1.0e12;
      },
      { preMessage, extremeMessage, levelMessage, clip24Message } },
    { "LargestPanelSettings", [] (SweepParameters& p)
      { p.sampleRate = 192000.0; p.sweepSeconds = 60.0; p.preSilenceSeconds = 10.0; p.postSilenceSeconds = 30.0; },
      {} },

    // What a file could not hold truthfully, after everything above.
    { "EnumerationsOutsideTheirLists", [] (SweepParameters& p)
      {
          // Numbers with no enumerator, as stored settings could hold. The row shows that all four
          // fields are checked and reported one after another, without stopping at the first.
          p.type = (SweepParameters::SweepType) 9;
          p.fadeShape = (SweepParameters::FadeShape) 7;
          // Below the list instead of above it, so a check against the upper bound alone would
          // miss it.
          p.bitDepth = (SweepParameters::BitDepth) -4;
          // The policies begin at 1, so a field left at zero is refused.
          p.existingFilePolicy = (SweepParameters::ExistingFilePolicy) 0;
      },
      { typeMessage, fadeShapeMessage, bitDepthMessage, policyMessage } },
    { "TypeMinusOne", [] (SweepParameters& p)
      { p.type = (SweepParameters::SweepType) -1; },
      { typeMessage } },
    { "BitDepthThree", [] (SweepParameters& p)
      { p.bitDepth = (SweepParameters::BitDepth) 3; },
      { bitDepthMessage } },
    { "PolicySeven", [] (SweepParameters& p)
      { p.existingFilePolicy = (SweepParameters::ExistingFilePolicy) 7; },
      { policyMessage } },
    { "RateOfHalfAHertz", [] (SweepParameters& p)
      { p.sampleRate = 0.5; p.startFrequency = 0.01; p.endFrequency = 0.2; },
      { wholeRateMessage } },
    { "RateWithAFraction", [] (SweepParameters& p)
      { p.sampleRate = 44100.5; },
      { wholeRateMessage } },
    { "LargestRateOf16BitHeader", [] (SweepParameters& p)
      { pcm16 (p); useHighRate (p, 2147483647.0); },
      {} },
    { "RateBeyond16BitHeader", [] (SweepParameters& p)
      { pcm16 (p); useHighRate (p, 2147483648.0); },
      { rateFor16BitMessage } },
    { "LargestRateOf24BitHeader", [] (SweepParameters& p)
      { useHighRate (p, 1431655765.0); },
      {} },
    { "RateBeyond24BitHeader", [] (SweepParameters& p)
      { useHighRate (p, 1431655766.0); },
      { rateFor24BitMessage } },
    { "RateOf5GHzInFloat", [] (SweepParameters& p)
      { float32 (p); useHighRate (p, 5.0e9); },
      { rateForFloatMessage } },
    { "LevelAboveFullScaleIn24Bit", [] (SweepParameters& p)
      { p.levelDbfs = 6.0; },
      { clip24Message } },
    { "LevelJustAboveFullScaleIn16Bit", [] (SweepParameters& p)
      { pcm16 (p); p.levelDbfs = 0.01; },
      { clip16Message } },
    { "FullScaleIn16Bit", [] (SweepParameters& p)
      { pcm16 (p); p.levelDbfs = 0.0; },
      {} },
    // Half a 16-bit step is -96.33 dBFS.
    { "LevelAboveHalfA16BitStep", [] (SweepParameters& p)
      { pcm16 (p); p.levelDbfs = -96.3; },
      {} },
    { "LevelBelowHalfA16BitStep", [] (SweepParameters& p)
      { pcm16 (p); p.levelDbfs = -96.4; },
      { silent16Message } },
    { "SameLevelIn24Bit", [] (SweepParameters& p)
      { p.levelDbfs = -96.4; },
      {} },
    { "LevelBelowHalfA24BitStep", [] (SweepParameters& p)
      { p.levelDbfs = -144.6; },
      { silent24Message } },
    { "LevelOfADenormalFloat", [] (SweepParameters& p)
      { float32 (p); p.levelDbfs = -800.0; },
      {} },
    { "LevelUnderflowsFloat", [] (SweepParameters& p)
      { float32 (p); p.levelDbfs = -1000.0; },
      { silentFloatMessage } },
    { "RateLevelAndHeaderInOrder", [] (SweepParameters& p)
      {
          pcm16 (p);
          // Breaks two rules at once: the half hertz is held exactly in a double, so the rate is
          // not whole, and it exceeds the 16-bit header's limit. The helper's sweep is still about
          // 5000 samples.
          useHighRate (p, 5000000000.5);
          p.levelDbfs = 1.0;
          // The first number past Linear. It is set last but reported first, since the order comes
          // from validate and not from the order of the changes.
          p.type = (SweepParameters::SweepType) 2;
      },
      { typeMessage, wholeRateMessage, rateFor16BitMessage, clip16Message } },
};

// The row's name ends the test's full name, as in
// SweepParameters/Validation.GivesExactlyTheseMessagesInOrder/EndAtNyquist, so a single row can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P (SweepParameters,
                          Validation,
                          testing::ValuesIn (validationCases),
                          [] (const testing::TestParamInfo<ValidationCase>& paramInfo)
                          { return std::string (paramInfo.param.name); });

//==============================================================================
TEST (SweepParameters, EveryNonFiniteFieldMakesTheRecordInvalid)
{
    // Pointers to members let one loop write to each field in turn. The list is kept by hand: a
    // new double setting is not covered until it is added here.
    double SweepParameters::*const fields[] = { &SweepParameters::startFrequency,
                                                &SweepParameters::endFrequency,
                                                &SweepParameters::sweepSeconds,
                                                &SweepParameters::preSilenceSeconds,
                                                &SweepParameters::postSilenceSeconds,
                                                &SweepParameters::fadeInSeconds,
                                                &SweepParameters::fadeOutSeconds,
                                                &SweepParameters::levelDbfs,
                                                &SweepParameters::sampleRate };

    for (auto field : fields)
    {
        for (auto value : { nan, inf, -inf })
        {
            // Made anew for each value, so exactly one field is non-finite at a time.
            SweepParameters p;
            p.*field = value;
            const auto messages = p.validate();

            // Adds the messages received to a failure report, which otherwise would not tell which
            // field and value were being tried.
            SCOPED_TRACE (messages.joinIntoString (" | ").toStdString());
            EXPECT_FALSE (p.isValid());
            // Must stop the test here, because the next check reads the last message and there
            // would be none.
            ASSERT_FALSE (messages.isEmpty());
            // Looks at the last message because sign, order or Nyquist messages may rightly come
            // before it: a start of minus infinity is also not above 0. Checks that come later
            // must keep quiet, so an infinite level must not add a clipping message.
            EXPECT_EQ (messages.strings.getLast().toStdString(), finiteMessage);
            // A NaN or infinite time or rate has no sample count, so neither message about counts
            // may appear. The check above sees just the last message; these two search the whole
            // list.
            EXPECT_FALSE (messages.contains (lengthMessage));
            EXPECT_FALSE (messages.contains (oneSampleMessage));
        }
    }
}

TEST (SweepParameters, DefaultsAreTheDocumentedValues)
{
    const SweepParameters p;

    EXPECT_EQ (p.type, SweepParameters::SweepType::Exponential);
    EXPECT_EQ (p.startFrequency, 20.0);
    EXPECT_EQ (p.endFrequency, 20000.0);
    EXPECT_EQ (p.sweepSeconds, 10.0);
    EXPECT_EQ (p.preSilenceSeconds, 0.0);
    EXPECT_EQ (p.postSilenceSeconds, 3.0);
    // Longer than the very short sweeps in the table, which is why those rows set the fade-in to
    // 0. The exact comparison is sound because both sides come from the same decimal literal.
    EXPECT_EQ (p.fadeInSeconds, 0.05);
    EXPECT_EQ (p.fadeOutSeconds, 0.0);
    EXPECT_EQ (p.fadeShape, SweepParameters::FadeShape::Tukey);
    EXPECT_EQ (p.levelDbfs, -3.0);
    EXPECT_EQ (p.sampleRate, 48000.0);
    EXPECT_EQ (p.bitDepth, SweepParameters::BitDepth::Pcm24);
    EXPECT_EQ (p.outputName, juce::String ("Tarnwell"));
    // An empty folder is no error to validate: the Defaults row expects no messages with this
    // field untouched.
    EXPECT_TRUE (p.outputFolder.isEmpty());
    EXPECT_EQ (p.existingFilePolicy, SweepParameters::ExistingFilePolicy::AppendNumber);
}

// The enumerations are stored and compared as these 32-bit numbers.
static_assert (sizeof (SweepParameters::SweepType) == 4 && sizeof (SweepParameters::FadeShape) == 4
               && sizeof (SweepParameters::BitDepth) == 4 && sizeof (SweepParameters::ExistingFilePolicy) == 4);
// The messages quote these numbers to the user, and renumbering would change the meaning of
// settings already stored. A mismatch stops the build.
static_assert ((int) SweepParameters::SweepType::Exponential == 0 && (int) SweepParameters::SweepType::Linear == 1);
// Linear is 0 here but 1 among the sweep types, so the two numbers must not be swapped for each
// other.
static_assert ((int) SweepParameters::FadeShape::Linear == 0 && (int) SweepParameters::FadeShape::Tukey == 1);
static_assert ((int) SweepParameters::BitDepth::Pcm16 == 0 && (int) SweepParameters::BitDepth::Pcm24 == 1
               && (int) SweepParameters::BitDepth::Float32 == 2);
static_assert ((int) SweepParameters::ExistingFilePolicy::AppendNumber == 1);
}
