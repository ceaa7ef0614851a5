/*
 * Exports pairs of mono buffers and checks that both files hold what went in. Each written file is
 * read twice: by a Python probe, which reports the header fields, the chunks and the raw stored
 * values, and by JUCE's WAV reader, which gives samples as floats. A table of formats drives the
 * detailed check on short buffers, and two further tests cover empty buffers and ones too long for
 * a single small block. Each test exports into its own temporary folder and takes the paths from
 * the exporter's result.
 */
#include "ExportTestSupport.h"

#include <cmath>

using namespace exporttest;

namespace
{
// One row of the table: what goes into the export, and the format tag and sample size that must
// come out.
struct FormatCase
{
    const char* label;
    // A plain number and not the enum, so that rows can pass values such as -1 or 1000. Those are
    // expected to come out as 24-bit PCM.
    juce::int32 bitDepthValue;
    double sampleRate;
    int formatTag; // 1 integer PCM, 3 IEEE float
    int bitsPerSample;
};

// GoogleTest finds this by argument lookup and shows the label in failures instead of the raw
// bytes of the struct.
void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.label; }

/** Checks one written file against the buffer it came from, through both readers. */
void expectFileHolds (const juce::File& file, const juce::AudioBuffer<float>& buffer, const FormatCase& c)
{
    SCOPED_TRACE (file.getFileName().toStdString());
    const auto numSamples = buffer.getNumSamples();
    const auto isFloat = c.formatTag == 3;
    // The size of the integer range on one side: 32768 for 16 bits, 8388608 for 24. The branches
    // for float files do not use it.
    const auto fullScale = (double) (1 << (c.bitsPerSample - 1));

    const auto probe = probeWav (file, true);
    ASSERT_TRUE (probe.isObject()) << "the independent reader failed on " << file.getFullPathName();
    EXPECT_EQ (probe["riff"], juce::var (true));
    EXPECT_EQ (probe["riffSizeMatches"], juce::var (true));
    EXPECT_EQ (probe["dataComplete"], juce::var (true));
    EXPECT_EQ ((int) probe["formatTag"], c.formatTag);
    EXPECT_EQ ((int) probe["channels"], 1);
    EXPECT_EQ ((int) probe["sampleRate"], (int) c.sampleRate);
    EXPECT_EQ ((int) probe["bitsPerSample"], c.bitsPerSample);
    EXPECT_EQ ((int) probe["blockAlign"], c.bitsPerSample / 8);
    EXPECT_EQ ((int) probe["frames"], numSamples);

    // No metadata: the padding, the format and the data are all there is, and
    // float data has the extended fmt and the fact chunk that non-PCM data needs.
    const auto expectedChunks = isFloat ? juce::StringArray { "JUNK", "fmt ", "fact", "data" }
                                        : juce::StringArray { "JUNK", "fmt ", "data" };
    juce::StringArray chunks;

    for (const auto& chunk : *probe["chunks"].getArray())
        chunks.add (chunk.toString());

    EXPECT_EQ (chunks, expectedChunks);
    // The float format chunk is two bytes longer for its cbSize field, which must be 0. In the two
    // lines below, -1 stands for a field that the probe did not report.
    EXPECT_EQ ((int) probe["fmtSize"], isFloat ? 18 : 16);
    EXPECT_EQ ((int) probe.getProperty ("cbSize", -1), isFloat ? 0 : -1);
    EXPECT_EQ ((int) probe.getProperty ("factFrames", -1), isFloat ? numSamples : -1);
    // Mono, so one frame is one sample: 48000 Hz at 24 bits gives 144000 bytes a second.
    EXPECT_EQ ((int) probe["byteRate"], (int) c.sampleRate * c.bitsPerSample / 8);

    const auto* samples = probe["samples"].getArray();
    ASSERT_NE (samples, nullptr);
    ASSERT_EQ (samples->size(), numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto value = buffer.getSample (0, i);
        // 64 bits wide, because float samples arrive as unsigned bit patterns: -0.5 is 3204448256,
        // beyond a signed 32-bit integer.
        const auto stored = (juce::int64) (*samples)[i];

        // Float samples must match bit for bit. In 16 bits, 1.5 must clip to 32767 and -8 to
        // -32768. Between those, one step of tolerance leaves the rounding open: a third of full
        // scale is 10922.67, so 10922 and 10923 both pass.
        if (isFloat)
            EXPECT_EQ (stored, (juce::int64) bitsOf (value)) << "sample " << i << " = " << value;
        else if (value >= 1.0f)
            EXPECT_EQ (stored, (juce::int64) fullScale - 1) << "sample " << i << " = " << value;
        else if (value <= -1.0f)
            EXPECT_EQ (stored, -(juce::int64) fullScale) << "sample " << i << " = " << value;
        else
            EXPECT_LE (std::abs ((double) stored - value * fullScale), 1.0) << "sample " << i << " = " << value;
    }

    const auto view = readWithJuce (file);
    ASSERT_TRUE (view.opened);
    EXPECT_EQ (view.floatingPoint, isFloat);
    EXPECT_EQ (view.bitsPerSample, c.bitsPerSample);
    EXPECT_EQ (view.numChannels, 1);
    EXPECT_EQ (view.sampleRate, c.sampleRate);
    ASSERT_EQ (view.lengthInSamples, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto value = buffer.getSample (0, i);
        const auto read = view.samples.getSample (0, i);

        // JUCE hands integer samples back as fractions of full scale, so the expected value is
        // clipped first. In 16 bits the top is 32767/32768, and the tolerance is again one step.
        if (isFloat)
            EXPECT_EQ (bitsOf (read), bitsOf (value)) << "sample " << i;
        else
            EXPECT_LE (std::abs ((double) read - juce::jlimit (-1.0, (fullScale - 1.0) / fullScale, (double) value)),
                       1.0 / fullScale)
                << "sample " << i << " = " << value;
    }
}

class ExportFormats : public ::testing::TestWithParam<FormatCase>
{
};
} // namespace

//==============================================================================
// Integer files clip at full scale (the writer's conversion); float files keep
// levels above 0 dBFS as they are. 17 sweep samples make an odd 24-bit data chunk.
TEST_P (ExportFormats, BothFilesHoldEverySampleInTheChosenFormat)
{
    const auto& c = GetParam();
    TempFolder temp;
    auto parameters = parametersFor (temp.get());
    parameters.bitDepth = (SweepParameters::BitDepth) c.bitDepthValue;
    parameters.sampleRate = c.sampleRate;

    // Covers zero, values close to it, both ends of full scale and levels beyond them. The inverse
    // below has another length, so swapped files would fail on the frame count.
    const auto sweep = makeBuffer ({ 0.0f, 0.5f, -0.5f, 0.25f, 1.0f / 3.0f, -1.0f / 3.0f, 1.0e-6f, -1.0e-6f, 0.999f, -0.999f, 1.0f, -1.0f, 1.5f, -1.5f, 2.0f, -8.0f, 0.125f });
    const auto inverse = makeBuffer ({ 0.75f, -0.75f, 0.1f, -0.1f, 0.0f, 3.0e-5f });

    const auto result = WavExporter::exportFiles (parameters, sweep, inverse);

    ASSERT_TRUE (result.ok()) << result.failure->message;
    expectFileHolds (result.sweepFile, sweep, c);
    expectFileHolds (result.inverseFile, inverse, c);
}

// The labels become part of the test names, where GoogleTest accepts letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P (BitDepths,
                          ExportFormats,
                          ::testing::Values (FormatCase { "Pcm16", 0, 44100.0, 1, 16 },
                                             FormatCase { "Pcm24", 1, 48000.0, 1, 24 },
                                             FormatCase { "Float32", 2, 44100.0, 3, 32 },
                                             FormatCase { "Float32At192k", 2, 192000.0, 3, 32 },
                                             FormatCase { "UnknownThree", 3, 96000.0, 1, 24 },
                                             FormatCase { "UnknownNegative", -1, 44100.0, 1, 24 },
                                             FormatCase { "UnknownLarge", 1000, 22050.0, 1, 24 }),
                          [] (const auto& paramInfo)
                          { return std::string (paramInfo.param.label); });

TEST (ExportContents, EmptyBuffersGiveValidEmptyFiles)
{
    TempFolder temp;
    const juce::AudioBuffer<float> empty (1, 0);

    const auto result = WavExporter::exportFiles (parametersFor (temp.get()), empty, empty);

    ASSERT_TRUE (result.ok()) << result.failure->message;

    for (const auto& file : { result.sweepFile, result.inverseFile })
    {
        const auto probe = probeWav (file);
        EXPECT_EQ (probe["riffSizeMatches"], juce::var (true));
        EXPECT_EQ ((int) probe["frames"], 0);
        EXPECT_EQ ((int) probe["channels"], 1);
    }
}

TEST (ExportContents, LongBuffersArriveWhole)
{
    TempFolder temp;
    auto parameters = parametersFor (temp.get());

    // Both rounds use the same folder and name, so the second meets the files of the first.
    for (const auto bitDepth : { SweepParameters::BitDepth::Float32, SweepParameters::BitDepth::Pcm24 })
    {
        parameters.bitDepth = bitDepth;
        // Lengths that are no multiple of any block size the writing may use.
        const auto sweep = makeRamp (200003);
        // The ramp repeats every 2001 samples, so a lost or doubled block shows: 4096 samples
        // would shift it by 94 steps. The offset keeps the two buffers apart.
        const auto inverse = makeRamp (131071, 0.25f);

        const auto result = WavExporter::exportFiles (parameters, sweep, inverse);

        ASSERT_TRUE (result.ok()) << result.failure->message;

        for (const auto* buffer : { &sweep, &inverse })
        {
            const auto& file = buffer == &sweep ? result.sweepFile : result.inverseFile;
            const auto probe = probeWav (file);
            EXPECT_EQ (probe["riffSizeMatches"], juce::var (true)) << file.getFullPathName();
            EXPECT_EQ ((int) probe["frames"], buffer->getNumSamples()) << file.getFullPathName();

            if (bitDepth == SweepParameters::BitDepth::Float32)
            {
                EXPECT_TRUE (holdsExactly (file, *buffer));
            }
            else
            {
                const auto view = readWithJuce (file);
                ASSERT_EQ (view.lengthInSamples, buffer->getNumSamples());

                // The tolerance is one 24-bit step, 1/8388608. ASSERT stops at the first bad
                // sample instead of reporting up to 200003 of them.
                for (int i = 0; i < buffer->getNumSamples(); ++i)
                    ASSERT_NEAR (view.samples.getSample (0, i), buffer->getSample (0, i), 1.0 / 8388608.0) << "sample " << i;
            }
        }
    }
}
