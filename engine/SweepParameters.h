#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** Every setting of one sweep: its law, frequency range, timing, fades, level,
    sample format and where the exported files go.

    A plain value: copy it freely. Assignment checks nothing; only validate()
    says whether a record can be generated from.
*/
struct SweepParameters
{
    enum class SweepType : juce::int32
    {
        Exponential = 0,
        Linear = 1
    };

    enum class FadeShape : juce::int32
    {
        Linear = 0,
        Tukey = 1
    };

    enum class BitDepth : juce::int32
    {
        Pcm16 = 0,
        Pcm24 = 1,
        Float32 = 2
    };

    enum class ExistingFilePolicy : juce::int32
    {
        AppendNumber = 1
    };

    SweepType type = SweepType::Exponential;
    double startFrequency = 20.0;
    double endFrequency = 20000.0;
    double sweepSeconds = 10.0;
    double preSilenceSeconds = 0.0;
    double postSilenceSeconds = 3.0;
    double fadeInSeconds = 0.05;
    double fadeOutSeconds = 0.0;
    FadeShape fadeShape = FadeShape::Tukey;
    double levelDbfs = -3.0;
    double sampleRate = 48000.0;
    BitDepth bitDepth = BitDepth::Pcm24;
    juce::String outputName { "Tarnwell" };
    juce::String outputFolder;
    ExistingFilePolicy existingFilePolicy = ExistingFilePolicy::AppendNumber;

    /** Returns one user-readable message per failed check, in a fixed order;
        an empty array means the record is valid.
    */
    juce::StringArray validate() const;

    /** True exactly when validate() returns no messages. */
    bool isValid() const;
};
