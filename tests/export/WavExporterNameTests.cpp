#include "ExportTestSupport.h"

#include <cstdlib>

using namespace exporttest;

namespace
{
class ExportNames : public ::testing::Test
{
protected:
    WavExporter::Result exportTo (const juce::File& folder, const juce::String& name = "Tarnwell")
    {
        auto parameters = parametersFor (folder, name);
        parameters.bitDepth = SweepParameters::BitDepth::Float32;
        return WavExporter::exportFiles (parameters, sweep, inverse);
    }

    TempFolder temp;
    const juce::AudioBuffer<float> sweep = makeRamp (64);
    const juce::AudioBuffer<float> inverse = makeRamp (48, 0.25f);
};

/** Points HOME at a folder of the test for as long as it lives. */
class ScopedHome
{
public:
    // Each test runs in a process of its own and starts no threads here, so
    // changing the environment is safe.
    explicit ScopedHome (const juce::File& home)
    {
        if (const auto* old = std::getenv ("HOME")) // NOLINT(concurrency-mt-unsafe)
            previous = old;

        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1); // NOLINT(concurrency-mt-unsafe)
    }

    ~ScopedHome()
    {
        if (previous.isNotEmpty())
            ::setenv ("HOME", previous.toRawUTF8(), 1); // NOLINT(concurrency-mt-unsafe)
        else
            ::unsetenv ("HOME"); // NOLINT(concurrency-mt-unsafe)
    }

private:
    juce::String previous;
};

const juce::String outsideMessage { "Output name leads outside the output folder: " };
} // namespace

//==============================================================================
TEST_F (ExportNames, AnEmptyFolderGetsThePlainNames)
{
    const auto result = exportTo (temp.get());

    EXPECT_TRUE (result.success);
    EXPECT_EQ (result.errorMessage, juce::String());
    EXPECT_EQ (result.sweepFile, temp / "Tarnwell_sweep.wav");
    EXPECT_EQ (result.inverseFile, temp / "Tarnwell_inverse.wav");
    EXPECT_EQ (filesBelow (temp.get()), (juce::StringArray { "Tarnwell_inverse.wav", "Tarnwell_sweep.wav" }));
    EXPECT_TRUE (holdsExactly (result.sweepFile, sweep));
    EXPECT_TRUE (holdsExactly (result.inverseFile, inverse));
}

TEST_F (ExportNames, TakenNamesAreNumberedEachOnItsOwnAndStayUntouched)
{
    ASSERT_TRUE ((temp / "Tarnwell_sweep.wav").replaceWithText ("an older sweep"));
    ASSERT_TRUE ((temp / "Tarnwell_sweep_1.wav").replaceWithText ("another older sweep"));

    const auto first = exportTo (temp.get());

    ASSERT_TRUE (first.success) << first.errorMessage;
    EXPECT_EQ (first.sweepFile, temp / "Tarnwell_sweep_2.wav");
    EXPECT_EQ (first.inverseFile, temp / "Tarnwell_inverse.wav");
    EXPECT_EQ ((temp / "Tarnwell_sweep.wav").loadFileAsString(), "an older sweep");
    EXPECT_EQ ((temp / "Tarnwell_sweep_1.wav").loadFileAsString(), "another older sweep");
    EXPECT_TRUE (holdsExactly (first.sweepFile, sweep));

    const auto second = exportTo (temp.get());

    ASSERT_TRUE (second.success) << second.errorMessage;
    EXPECT_EQ (second.sweepFile, temp / "Tarnwell_sweep_3.wav");
    EXPECT_EQ (second.inverseFile, temp / "Tarnwell_inverse_1.wav");
    EXPECT_TRUE (holdsExactly (first.inverseFile, inverse));
    EXPECT_TRUE (holdsExactly (second.inverseFile, inverse));
}

TEST_F (ExportNames, AFolderOfTheSweepsNameIsNotTakenAndFailsTheSweep)
{
    const auto inTheWay = temp / "Tarnwell_sweep.wav";
    ASSERT_TRUE (inTheWay.createDirectory());

    const auto result = exportTo (temp.get());

    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.errorMessage, "Failed to write sweep WAV: " + inTheWay.getFullPathName());
    EXPECT_EQ (result.sweepFile, juce::File());
    EXPECT_EQ (result.inverseFile, juce::File());
    EXPECT_TRUE (inTheWay.isDirectory());
    // The inverse was not attempted, and its claimed name is not left behind.
    EXPECT_EQ (filesBelow (temp.get()), juce::StringArray());
}

TEST_F (ExportNames, AnEmptyNameLeavesOnlyTheSuffixes)
{
    const auto result = exportTo (temp.get(), {});

    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_EQ (result.sweepFile, temp / "_sweep.wav");
    EXPECT_EQ (result.inverseFile, temp / "_inverse.wav");
}

TEST_F (ExportNames, AVanishedFolderIsCreatedWithItsParents)
{
    const auto folder = temp / "gone/deeper/deepest";

    const auto result = exportTo (folder);

    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_EQ (result.sweepFile, folder.getChildFile ("Tarnwell_sweep.wav"));
    EXPECT_EQ (result.inverseFile, folder.getChildFile ("Tarnwell_inverse.wav"));
    EXPECT_TRUE (holdsExactly (result.sweepFile, sweep));
    EXPECT_TRUE (holdsExactly (result.inverseFile, inverse));
}

TEST_F (ExportNames, AFolderPathNamingAFileFailsTheSweepAndAttemptsNoInverse)
{
    const auto notAFolder = temp / "notes.txt";
    ASSERT_TRUE (notAFolder.replaceWithText ("keep me"));

    const auto result = exportTo (notAFolder);

    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.errorMessage,
               "Failed to write sweep WAV: " + notAFolder.getFullPathName() + "/Tarnwell_sweep.wav");
    EXPECT_EQ (result.sweepFile, juce::File());
    EXPECT_EQ (result.inverseFile, juce::File());
    EXPECT_EQ (notAFolder.loadFileAsString(), "keep me");
    EXPECT_EQ (filesBelow (temp.get()), juce::StringArray { "notes.txt" });
}

TEST_F (ExportNames, AFolderReachedThroughALinkIsUsed)
{
    const auto realFolder = temp / "real";
    const auto alias = temp / "alias";
    ASSERT_TRUE (realFolder.createDirectory());
    ASSERT_TRUE (realFolder.createSymbolicLink (alias, false));

    const auto result = exportTo (alias);

    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_EQ (result.sweepFile, alias.getChildFile ("Tarnwell_sweep.wav"));
    EXPECT_EQ (filesBelow (realFolder), (juce::StringArray { "Tarnwell_inverse.wav", "Tarnwell_sweep.wav" }));
}

//==============================================================================
struct DesktopCase
{
    const char* label;
    const char* userDirsLine; // written to ~/.config/user-dirs.dirs when not null
    const char* desktop; // relative to HOME
};

static void PrintTo (const DesktopCase& c, std::ostream* os) { *os << c.label; }

class ExportToDesktop : public ::testing::TestWithParam<DesktopCase>
{
};

TEST_P (ExportToDesktop, AnEmptyFolderPathWritesToTheDesktop)
{
    const auto& c = GetParam();
    TempFolder temp;
    const auto home = temp / "home";
    ASSERT_TRUE (home.createDirectory());
    const ScopedHome scopedHome (home);

    if (c.userDirsLine != nullptr)
    {
        ASSERT_TRUE (home.getChildFile (".config").createDirectory());
        ASSERT_TRUE (home.getChildFile (".config/user-dirs.dirs").replaceWithText (c.userDirsLine));
        ASSERT_TRUE (home.getChildFile (c.desktop).createDirectory());
    }

    SweepParameters parameters;
    parameters.outputFolder = {};
    const auto result = WavExporter::exportFiles (parameters, makeRamp (10), makeRamp (5));

    const auto desktop = home.getChildFile (c.desktop);
    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_EQ (result.sweepFile, desktop.getChildFile ("Tarnwell_sweep.wav"));
    EXPECT_EQ (result.inverseFile, desktop.getChildFile ("Tarnwell_inverse.wav"));
    EXPECT_TRUE (result.sweepFile.existsAsFile());
    EXPECT_TRUE (result.inverseFile.existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (DesktopLookups,
                          ExportToDesktop,
                          ::testing::Values (DesktopCase { "FallbackMissingDesktop", nullptr, "Desktop" },
                                             DesktopCase { "UserDirsEntry", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Schreibtisch" }),
                          [] (const auto& paramInfo)
                          { return std::string (paramInfo.param.label); });

//==============================================================================
struct ConfinementCase
{
    const char* label;
    const char* name; // "{outside}" and "{inside}" stand for absolute paths of the sandbox
    const char* writtenAs; // the sweep's path relative to the output folder; null when refused
};

static void PrintTo (const ConfinementCase& c, std::ostream* os) { *os << c.label; }

class ExportConfinement : public ::testing::TestWithParam<ConfinementCase>
{
};

TEST_P (ExportConfinement, NamesStayInsideTheOutputFolder)
{
    const auto& c = GetParam();
    TempFolder sandbox;
    const auto folder = sandbox / "out";
    const auto elsewhere = sandbox / "elsewhere";
    const auto home = sandbox / "home";

    for (const auto& f : { folder, elsewhere, home, folder.getChildFile ("real") })
        ASSERT_TRUE (f.createDirectory());

    ASSERT_TRUE (elsewhere.createSymbolicLink (folder.getChildFile ("linkOut"), false));
    ASSERT_TRUE (folder.getChildFile ("real").createSymbolicLink (folder.getChildFile ("linkIn"), false));
    const ScopedHome scopedHome (home);

    const auto name = juce::String (c.name)
                          .replace ("{outside}", elsewhere.getFullPathName())
                          .replace ("{inside}", folder.getFullPathName());

    const auto result = WavExporter::exportFiles (parametersFor (folder, name), makeRamp (10), makeRamp (5));

    if (c.writtenAs == nullptr)
    {
        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.errorMessage, outsideMessage + name);
        EXPECT_EQ (result.sweepFile, juce::File());
        EXPECT_EQ (result.inverseFile, juce::File());
        EXPECT_EQ (filesBelow (sandbox.get()), juce::StringArray());
        EXPECT_EQ (filesBelow (elsewhere, juce::File::findFilesAndDirectories), juce::StringArray());
    }
    else
    {
        ASSERT_TRUE (result.success) << result.errorMessage;
        EXPECT_EQ (result.sweepFile.getRelativePathFrom (folder), c.writtenAs);
        EXPECT_EQ (result.inverseFile.getParentDirectory(), result.sweepFile.getParentDirectory());
        EXPECT_TRUE (result.sweepFile.existsAsFile());
        EXPECT_TRUE (result.inverseFile.existsAsFile());
    }
}

INSTANTIATE_TEST_SUITE_P (
    Names,
    ExportConfinement,
    ::testing::Values (ConfinementCase { "ParentFolder", "../x", nullptr },
                       ConfinementCase { "TwoFoldersUp", "../../x", nullptr },
                       ConfinementCase { "DownAndFurtherUp", "sub/../../x", nullptr },
                       ConfinementCase { "UpThroughTheSuffix", "x/../../..", nullptr },
                       ConfinementCase { "AbsolutePathOutside", "{outside}/x", nullptr },
                       ConfinementCase { "HomeFolder", "~/x", nullptr },
                       ConfinementCase { "LeadingTilde", "~", nullptr },
                       ConfinementCase { "LinkLeadingOut", "linkOut/x", nullptr },
                       ConfinementCase { "NewFolderBehindALinkLeadingOut", "linkOut/new/x", nullptr },
                       ConfinementCase { "Subfolder", "sub/x", "sub/x_sweep.wav" },
                       ConfinementCase { "NestedSubfolders", "a/b/c/x", "a/b/c/x_sweep.wav" },
                       ConfinementCase { "DownAndBackUp", "sub/../x", "x_sweep.wav" },
                       ConfinementCase { "CurrentFolder", "./x", "x_sweep.wav" },
                       ConfinementCase { "LinkStayingInside", "linkIn/x", "linkIn/x_sweep.wav" },
                       ConfinementCase { "AbsolutePathInside", "{inside}/x", "x_sweep.wav" },
                       ConfinementCase { "DotsStartingAName", "..x", "..x_sweep.wav" },
                       ConfinementCase { "TrailingSeparator", "x/", "x/_sweep.wav" }),
    [] (const auto& paramInfo)
    { return std::string (paramInfo.param.label); });

//==============================================================================
struct RawNameCase
{
    const char* label;
    juce::String name;
    bool sweepWritten;
    bool inverseWritten;
};

static void PrintTo (const RawNameCase& c, std::ostream* os) { *os << c.label; }

class ExportRawNames : public ::testing::TestWithParam<RawNameCase>
{
};

TEST_P (ExportRawNames, NamesAreUsedUnchangedOrFailTheWrite)
{
    const auto& c = GetParam();
    TempFolder temp;
    const auto sweepTarget = juce::File (temp.get().getFullPathName() + "/" + c.name + "_sweep.wav");
    const auto inverseTarget = juce::File (temp.get().getFullPathName() + "/" + c.name + "_inverse.wav");

    const auto result = WavExporter::exportFiles (parametersFor (temp.get(), c.name), makeRamp (10), makeRamp (5));

    EXPECT_EQ (result.success, c.sweepWritten && c.inverseWritten);
    EXPECT_EQ (sweepTarget.existsAsFile(), c.sweepWritten);
    EXPECT_EQ (inverseTarget.existsAsFile(), c.inverseWritten);

    if (result.success)
    {
        EXPECT_EQ (result.sweepFile, sweepTarget);
        EXPECT_EQ (result.inverseFile, inverseTarget);
    }
    else
    {
        EXPECT_EQ (result.errorMessage, c.sweepWritten ? "Failed to write inverse WAV: " + inverseTarget.getFullPathName() : "Failed to write sweep WAV: " + sweepTarget.getFullPathName());
        EXPECT_EQ (result.sweepFile, juce::File());
        EXPECT_EQ (result.inverseFile, juce::File());
    }
}

// Linux takes any character but the separator; what it rejects is a file name
// longer than 255 bytes. 245 + "_sweep.wav" is 255 bytes, + "_inverse.wav" is 257.
INSTANTIATE_TEST_SUITE_P (
    Names,
    ExportRawNames,
    ::testing::Values (RawNameCase { "NonAscii", juce::CharPointer_UTF8 ("K\xc3\xb6lner Dom \xe6\xb8\xac\xe5\xae\x9a"), true, true },
                       RawNameCase { "PunctuationAndControls", "a:b*c?\"<>|\\ d\te", true, true },
                       RawNameCase { "SpacesKept", "  padded  ", true, true },
                       RawNameCase { "LongestSweepName", juce::String::repeatedString ("n", 245), true, false },
                       RawNameCase { "TooLongForBoth", juce::String::repeatedString ("n", 300), false, false }),
    [] (const auto& paramInfo)
    { return std::string (paramInfo.param.label); });

//==============================================================================
class ExportPlainNamePolicy : public ::testing::TestWithParam<int>
{
};

TEST_P (ExportPlainNamePolicy, OtherPoliciesReplaceThePlainFilesWhole)
{
    TempFolder temp;
    const auto bigOldFile = juce::String::repeatedString ("old data ", 2000);
    ASSERT_TRUE ((temp / "Tarnwell_sweep.wav").replaceWithText (bigOldFile));
    ASSERT_TRUE ((temp / "Tarnwell_inverse.wav").replaceWithText (bigOldFile));

    auto parameters = parametersFor (temp.get());
    parameters.bitDepth = SweepParameters::BitDepth::Float32;
    parameters.existingFilePolicy = (SweepParameters::ExistingFilePolicy) GetParam();
    const auto sweep = makeRamp (64);
    const auto inverse = makeRamp (48, 0.25f);

    const auto result = WavExporter::exportFiles (parameters, sweep, inverse);

    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_EQ (result.sweepFile, temp / "Tarnwell_sweep.wav");
    EXPECT_EQ (result.inverseFile, temp / "Tarnwell_inverse.wav");
    EXPECT_EQ (filesBelow (temp.get()), (juce::StringArray { "Tarnwell_inverse.wav", "Tarnwell_sweep.wav" }));
    EXPECT_TRUE (holdsExactly (result.sweepFile, sweep));
    EXPECT_TRUE (holdsExactly (result.inverseFile, inverse));
    // Nothing of the old content survives behind the new file.
    EXPECT_EQ (probeWav (result.sweepFile)["riffSizeMatches"], juce::var (true));
    EXPECT_EQ (probeWav (result.inverseFile)["riffSizeMatches"], juce::var (true));
}

INSTANTIATE_TEST_SUITE_P (Policies, ExportPlainNamePolicy, ::testing::Values (0, 2, -1));
