/*
 * Exports a sweep and its inverse into fresh folders and checks where the pair lands, how it is
 * numbered, which names are refused and that files already there stay as they were. Each test sets
 * the scene in a TempFolder, passes SweepParameters to WavExporter::exportFiles, then compares
 * both the returned result and the folder's real contents with what it expects, so a wrong report
 * and a stray file both show. Simple scenarios share one fixture; the others run from tables of
 * cases, where a null field selects the branch of checks. Tests in which the home folder matters
 * must redirect HOME before they export.
 */
#include "ExportTestSupport.h"

#include <cstdlib>
#include <vector>

using namespace exporttest;

namespace
{
// Googletest builds a new fixture for each test, so every test starts with a folder of its own and
// numbering left by one cannot reach another.
class ExportNames : public ::testing::Test
{
protected:
    // Writes as 32-bit float, so the samples reach the file without rounding to integers and can
    // be compared exactly with the buffers.
    WavExporter::Result exportTo (const juce::File& folder, const juce::String& name = "Tarnwell")
    {
        auto parameters = parametersFor (folder, name);
        parameters.bitDepth = SweepParameters::BitDepth::Float32;
        return WavExporter::exportFiles (parameters, sweep, inverse);
    }

    TempFolder temp;
    // The two buffers differ in length, 64 against 48 samples, so an export that swapped the files
    // would fail the content checks.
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
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid after the variable changes.
        if (const auto* old = std::getenv ("HOME")) // NOLINT(concurrency-mt-unsafe)
            previous = old;

        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1); // NOLINT(concurrency-mt-unsafe)
    }

    // Runs on each way out of a test, a failed ASSERT included, since that returns from the test
    // body and destroys its locals.
    ~ScopedHome()
    {
        if (previous.isNotEmpty())
            ::setenv ("HOME", previous.toRawUTF8(), 1); // NOLINT(concurrency-mt-unsafe)
        else
            ::unsetenv ("HOME"); // NOLINT(concurrency-mt-unsafe)
    }

private:
    // Stays empty when HOME was not set, which tells the destructor to remove the variable instead
    // of restoring it.
    juce::String previous;
};

const juce::String outsideMessage { "Output name leads outside the output folder: " };
} // namespace

//==============================================================================
TEST_F (ExportNames, AnEmptyFolderGetsThePlainNames)
{
    const auto result = exportTo (temp.get());

    // The streamed message is evaluated only when the check fails, so failure is not dereferenced
    // after a successful export.
    EXPECT_TRUE (result.ok()) << result.failure->message;
    EXPECT_EQ (result.sweepFile, temp / "Tarnwell_sweep.wav");
    EXPECT_EQ (result.inverseFile, temp / "Tarnwell_inverse.wav");
    EXPECT_EQ (filesBelow (temp.get()), (juce::StringArray { "Tarnwell_inverse.wav", "Tarnwell_sweep.wav" }));
    EXPECT_TRUE (holdsExactly (result.sweepFile, sweep));
    EXPECT_TRUE (holdsExactly (result.inverseFile, inverse));
}

// Exports three times into one folder: the first pair takes the plain names, and each later one
// finds the earlier pairs in its way and moves on by one number.
TEST_F (ExportNames, RepeatedExportsNumberThePairTogether)
{
    for (const auto* number : { "", "_1", "_2" })
    {
        const auto result = exportTo (temp.get());

        ASSERT_TRUE (result.ok()) << result.failure->message;
        EXPECT_EQ (result.sweepFile, temp / ("Tarnwell_sweep" + juce::String (number) + ".wav"));
        EXPECT_EQ (result.inverseFile, temp / ("Tarnwell_inverse" + juce::String (number) + ".wav"));
    }

    // Three exports of two files each; a leftover of any run would raise the count.
    EXPECT_EQ (filesBelow (temp.get()).size(), 6);

    // All six are read again after the last export, which shows that no later run changed an
    // earlier pair. The file name decides which buffer to expect, as the inverse files do not
    // contain "sweep".
    for (const auto& name : filesBelow (temp.get()))
        EXPECT_TRUE (holdsExactly (temp / name, name.contains ("sweep") ? sweep : inverse)) << name;
}

//==============================================================================
struct PairCase
{
    // The instantiation's generator turns this into the case's name in googletest, so it must be
    // unique within the table and hold only letters, digits and underscores.
    const char* label;
    std::vector<const char*> present; // files of the user; "@name" is a dangling link
    const char* number; // the pair's number in the file names, "" for none
};

// Googletest finds this by argument-dependent lookup and prints the label for a parameter; without
// it a failure would show the struct's raw bytes.
static void PrintTo (const PairCase& c, std::ostream* os) { *os << c.label; }

class ExportPairNumber : public ::testing::TestWithParam<PairCase>
{
};

// Fills the folder with the case's files and links, exports once, then checks three things: the
// number both names share, the user's entries, and that nothing else was added.
TEST_P (ExportPairNumber, BothFilesTakeTheSmallestNumberFreeForBoth)
{
    const auto& c = GetParam();
    TempFolder temp;
    juce::StringArray userFiles;

    // Each entry is converted from a C string to juce::String here, which provides the prefix test
    // and the substring used below.
    for (const juce::String entry : c.present)
    {
        // createSymbolicLink is called on the target and takes the link's path. The target
        // "nowhere" is never created, so "@Tarnwell_sweep.wav" makes a link of that name that
        // leads to nothing.
        if (entry.startsWith ("@"))
            ASSERT_TRUE ((temp / "nowhere").createSymbolicLink (temp / entry.substring (1), false));
        else
            ASSERT_TRUE ((temp / entry).replaceWithText ("the user's " + entry));

        userFiles.add (entry.trimCharactersAtStart ("@"));
    }

    auto parameters = parametersFor (temp.get());
    parameters.bitDepth = SweepParameters::BitDepth::Float32;
    const auto sweep = makeRamp (64);
    const auto inverse = makeRamp (48, 0.25f);

    const auto result = WavExporter::exportFiles (parameters, sweep, inverse);

    ASSERT_TRUE (result.ok()) << result.failure->message;
    EXPECT_EQ (result.sweepFile, temp / ("Tarnwell_sweep" + juce::String (c.number) + ".wav"));
    EXPECT_EQ (result.inverseFile, temp / ("Tarnwell_inverse" + juce::String (c.number) + ".wav"));
    EXPECT_TRUE (holdsExactly (result.sweepFile, sweep));
    EXPECT_TRUE (holdsExactly (result.inverseFile, inverse));

    // A dangling link has no text to read back, so it is checked for still being a link; one
    // replaced by a written file would fail here.
    for (const juce::String entry : c.present)
    {
        if (entry.startsWith ("@"))
            EXPECT_TRUE ((temp / entry.substring (1)).isSymbolicLink()) << entry;
        else
            EXPECT_EQ ((temp / entry).loadFileAsString(), "the user's " + entry);
    }

    // Nothing else: no claimed name and no temporary file left behind.
    juce::StringArray expected, onDisk;

    // Links are left out of both lists, as the loop above has already checked them; the comparison
    // then covers regular files alone.
    for (const juce::String entry : c.present)
        if (! entry.startsWith ("@"))
            expected.add (entry);

    expected.addArray ({ result.sweepFile.getFileName(), result.inverseFile.getFileName() });
    // StringArray equality depends on order, so the expected names are sorted, with case taken
    // into account, before they are compared with the listing.
    expected.sort (false);

    for (const auto& name : filesBelow (temp.get()))
        if (! (temp / name).isSymbolicLink())
            onDisk.add (name);

    EXPECT_EQ (onDisk, expected);
    // Writing through the dangling link would have created its target, so the target must still be
    // absent.
    EXPECT_FALSE ((temp / "nowhere").exists());
}

// A number counts only if it is free for both files. In "Staggered" the plain number is blocked by
// the sweep, 1 by the inverse and 2 by the sweep again, so the pair gets 3. In "AGapBelow" the
// files numbered 1 and 2 do not matter, because both plain names are free. One taken name moves
// both files: with only the sweep present, the inverse becomes "_1" as well.
INSTANTIATE_TEST_SUITE_P (
    TakenNames,
    ExportPairNumber,
    ::testing::Values (PairCase { "NothingTaken", {}, "" },
                       PairCase { "SweepTaken", { "Tarnwell_sweep.wav" }, "_1" },
                       PairCase { "InverseTaken", { "Tarnwell_inverse.wav" }, "_1" },
                       PairCase { "SweepAndItsFirstNumberTaken", { "Tarnwell_sweep.wav", "Tarnwell_sweep_1.wav" }, "_2" },
                       PairCase { "Staggered", { "Tarnwell_sweep.wav", "Tarnwell_inverse_1.wav", "Tarnwell_sweep_2.wav" }, "_3" },
                       PairCase { "AGapBelow", { "Tarnwell_sweep_1.wav", "Tarnwell_inverse_2.wav" }, "" },
                       PairCase { "ADanglingLinkIsTaken", { "@Tarnwell_sweep.wav" }, "_1" }),
    [] (const auto& paramInfo)
    { return std::string (paramInfo.param.label); });

// Unlike a file or a dangling link, a folder holding the sweep's name does not move the pair on to
// "_1": the export fails and names that folder in its message.
TEST_F (ExportNames, AFolderOfTheSweepsNameIsNotTakenAndFailsTheSweep)
{
    const auto inTheWay = temp / "Tarnwell_sweep.wav";
    ASSERT_TRUE (inTheWay.createDirectory());

    const auto result = exportTo (temp.get());

    ASSERT_FALSE (result.ok());
    EXPECT_EQ (result.failure->message, "Failed to write sweep WAV: " + inTheWay.getFullPathName() + " (a folder of that name is in the way)");
    EXPECT_EQ (result.failure->kind, Failure::Kind::io);
    EXPECT_EQ (result.sweepFile, juce::File());
    EXPECT_EQ (result.inverseFile, juce::File());
    // Checked separately because the listing below covers files only and would not show whether
    // the folder survived.
    EXPECT_TRUE (inTheWay.isDirectory());
    // The inverse was not attempted, and its claimed name is not left behind.
    EXPECT_EQ (filesBelow (temp.get()), juce::StringArray());
}

TEST_F (ExportNames, AnEmptyNameLeavesOnlyTheSuffixes)
{
    // The braces pass an empty string; leaving the argument out would use the default "Tarnwell".
    // The file names are then just the suffixes.
    const auto result = exportTo (temp.get(), {});

    ASSERT_TRUE (result.ok()) << result.failure->message;
    EXPECT_EQ (result.sweepFile, temp / "_sweep.wav");
    EXPECT_EQ (result.inverseFile, temp / "_inverse.wav");
}

TEST_F (ExportNames, AVanishedFolderIsCreatedWithItsParents)
{
    // None of the three levels exists beforehand, so the export has to create the whole chain and
    // not just the last folder.
    const auto folder = temp / "gone/deeper/deepest";

    const auto result = exportTo (folder);

    ASSERT_TRUE (result.ok()) << result.failure->message;
    EXPECT_EQ (result.sweepFile, folder.getChildFile ("Tarnwell_sweep.wav"));
    EXPECT_EQ (result.inverseFile, folder.getChildFile ("Tarnwell_inverse.wav"));
    EXPECT_TRUE (holdsExactly (result.sweepFile, sweep));
    EXPECT_TRUE (holdsExactly (result.inverseFile, inverse));
}

// With a regular file where the output folder should be, no path below it can be opened. The sweep
// comes first in the pair, so the failure carries its name, and the file in the way must keep its
// text.
TEST_F (ExportNames, AFolderPathNamingAFileFailsTheSweepAndAttemptsNoInverse)
{
    const auto notAFolder = temp / "notes.txt";
    ASSERT_TRUE (notAFolder.replaceWithText ("keep me"));

    const auto result = exportTo (notAFolder);

    ASSERT_FALSE (result.ok());
    // The text in brackets is the system's wording for ENOTDIR, and the path is the plain one,
    // without a number.
    EXPECT_EQ (result.failure->message,
               "Failed to write sweep WAV: " + notAFolder.getFullPathName() + "/Tarnwell_sweep.wav (Not a directory)");
    EXPECT_EQ (result.sweepFile, juce::File());
    EXPECT_EQ (result.inverseFile, juce::File());
    EXPECT_EQ (notAFolder.loadFileAsString(), "keep me");
    EXPECT_EQ (filesBelow (temp.get()), juce::StringArray { "notes.txt" });
}

// The output folder itself may be a link, whereas ExportConfinement expects a linked folder inside
// a name to be refused. The result keeps the path the caller gave, through the alias, while the
// files appear in the real folder.
TEST_F (ExportNames, AFolderReachedThroughALinkIsUsed)
{
    const auto realFolder = temp / "real";
    const auto alias = temp / "alias";
    ASSERT_TRUE (realFolder.createDirectory());
    ASSERT_TRUE (realFolder.createSymbolicLink (alias, false));

    const auto result = exportTo (alias);

    ASSERT_TRUE (result.ok()) << result.failure->message;
    EXPECT_EQ (result.sweepFile, alias.getChildFile ("Tarnwell_sweep.wav"));
    EXPECT_EQ (filesBelow (realFolder), (juce::StringArray { "Tarnwell_inverse.wav", "Tarnwell_sweep.wav" }));
}

//==============================================================================
struct DesktopCase
{
    const char* label;
    // The $HOME inside the line is literal text that the lookup has to expand; nothing in the test
    // replaces it.
    const char* userDirsLine; // written to ~/.config/user-dirs.dirs when not null
    const char* desktop; // relative to HOME
};

static void PrintTo (const DesktopCase& c, std::ostream* os) { *os << c.label; }

class ExportToDesktop : public ::testing::TestWithParam<DesktopCase>
{
};

// An empty output folder stands for the desktop, which is looked up below HOME. HOME is redirected
// first, so the files land in the test's own folder and not on the desktop of whoever runs it.
TEST_P (ExportToDesktop, AnEmptyFolderPathWritesToTheDesktop)
{
    const auto& c = GetParam();
    TempFolder temp;
    const auto home = temp / "home";
    ASSERT_TRUE (home.createDirectory());
    const ScopedHome scopedHome (home);

    // Without an entry the desktop folder is deliberately not created either, so the fallback case
    // also shows that the export makes a missing "Desktop" itself.
    if (c.userDirsLine != nullptr)
    {
        ASSERT_TRUE (home.getChildFile (".config").createDirectory());
        ASSERT_TRUE (home.getChildFile (".config/user-dirs.dirs").replaceWithText (c.userDirsLine));
        ASSERT_TRUE (home.getChildFile (c.desktop).createDirectory());
    }

    // Built directly and not with parametersFor, so the name "Tarnwell" expected below is the
    // default of SweepParameters.
    SweepParameters parameters;
    parameters.outputFolder = {};
    const auto result = WavExporter::exportFiles (parameters, makeRamp (10), makeRamp (5));

    const auto desktop = home.getChildFile (c.desktop);
    ASSERT_TRUE (result.ok()) << result.failure->message;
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
    // Used by the cases that give no text of their own, and ignored where writtenAs is set.
    const char* refusal = "Output name leads outside the output folder: ";
};

static void PrintTo (const ConfinementCase& c, std::ostream* os) { *os << c.label; }

class ExportConfinement : public ::testing::TestWithParam<ConfinementCase>
{
};

// The output folder has siblings inside the sandbox, so a name that climbs one level or follows
// the outward link would leave its files where the listings below can find them.
TEST_P (ExportConfinement, NamesStayInsideTheOutputFolder)
{
    const auto& c = GetParam();
    TempFolder sandbox;
    const auto folder = sandbox / "out";
    const auto elsewhere = sandbox / "elsewhere";
    const auto home = sandbox / "home";

    for (const auto& f : { folder, elsewhere, home, folder.getChildFile ("real") })
        ASSERT_TRUE (f.createDirectory());

    // Four kinds of link sit in the output folder: one to a folder outside, one to a folder
    // inside, one pointing at itself and one whose target does not exist.
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder.getChildFile ("linkOut"), false));
    ASSERT_TRUE (folder.getChildFile ("real").createSymbolicLink (folder.getChildFile ("linkIn"), false));
    ASSERT_TRUE (folder.getChildFile ("loop").createSymbolicLink (folder.getChildFile ("loop"), false));
    ASSERT_TRUE (folder.getChildFile ("nothing").createSymbolicLink (folder.getChildFile ("dangling"), false));
    // If "~/x" were expanded, it would lead to this home inside the sandbox, not to the real home
    // of the user running the tests.
    const ScopedHome scopedHome (home);

    // Absolute paths are known only at run time, so the table holds markers: "{outside}/x" becomes
    // the full path of "elsewhere" followed by "/x". Names without a marker pass through
    // unchanged.
    const auto name = juce::String (c.name)
                          .replace ("{outside}", elsewhere.getFullPathName())
                          .replace ("{inside}", folder.getFullPathName());

    const auto result = WavExporter::exportFiles (parametersFor (folder, name), makeRamp (10), makeRamp (5));

    if (c.writtenAs == nullptr)
    {
        ASSERT_FALSE (result.ok());
        // The message repeats the name as the caller gave it, not the path it would lead to.
        EXPECT_EQ (result.failure->message, c.refusal + name);
        EXPECT_EQ (result.failure->kind, Failure::Kind::io);
        EXPECT_EQ (result.sweepFile, juce::File());
        EXPECT_EQ (result.inverseFile, juce::File());
        EXPECT_EQ (filesBelow (sandbox.get()), juce::StringArray());
        // Folders are listed here too, because "linkOut/new/x" could create "new" behind the link
        // and still write no file.
        EXPECT_EQ (filesBelow (elsewhere, juce::File::findFilesAndDirectories), juce::StringArray());
    }
    else
    {
        ASSERT_TRUE (result.ok()) << result.failure->message;
        EXPECT_EQ (result.sweepFile.getRelativePathFrom (folder), c.writtenAs);
        EXPECT_EQ (result.inverseFile.getParentDirectory(), result.sweepFile.getParentDirectory());
        EXPECT_TRUE (result.sweepFile.existsAsFile());
        EXPECT_TRUE (result.inverseFile.existsAsFile());
    }
}

// The suffix is part of the path that gets judged. "x/../../.." becomes "x/../../.._sweep.wav":
// the first ".." cancels "x", the second leaves the folder, and ".._sweep.wav" is merely a file
// name, so it is refused. "sub/../x" steps back only as far as the folder itself and is written as
// "x_sweep.wav". "..x" is an ordinary name that starts with dots, and "x/" leaves the bare suffix
// as the file name inside "x".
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
                       // A link is never followed, wherever it leads.
                       ConfinementCase { "LinkStayingInside", "linkIn/x", nullptr, "Output name leads through a linked folder: " },
                       ConfinementCase { "LinkLoop", "loop/x", nullptr, "Output name leads through a link loop: " },
                       ConfinementCase { "DanglingLink", "dangling/x", nullptr, "Output name leads through a dangling link: " },
                       ConfinementCase { "AbsolutePathInside", "{inside}/x", "x_sweep.wav" },
                       ConfinementCase { "DotsStartingAName", "..x", "..x_sweep.wav" },
                       ConfinementCase { "TrailingSeparator", "x/", "x/_sweep.wav" }),
    [] (const auto& paramInfo)
    { return std::string (paramInfo.param.label); });

//==============================================================================
struct RawNameCase
{
    const char* label;
    // A juce::String and not a C string, since several cases compute their name by repetition and
    // one is built from UTF-8 bytes.
    juce::String name;
    const char* failing; // "sweep" or "inverse" when the export fails, else null
};

static void PrintTo (const RawNameCase& c, std::ostream* os) { *os << c.label; }

class ExportRawNames : public ::testing::TestWithParam<RawNameCase>
{
};

TEST_P (ExportRawNames, NamesAreUsedUnchangedOrFailTheExport)
{
    const auto& c = GetParam();
    TempFolder temp;
    // The expected paths are joined as plain text, so every character of the name, spaces and
    // punctuation included, must come back in the result.
    const auto sweepTarget = juce::File (temp.get().getFullPathName() + "/" + c.name + "_sweep.wav");
    const auto inverseTarget = juce::File (temp.get().getFullPathName() + "/" + c.name + "_inverse.wav");

    const auto result = WavExporter::exportFiles (parametersFor (temp.get(), c.name), makeRamp (10), makeRamp (5));

    if (c.failing == nullptr)
    {
        ASSERT_TRUE (result.ok()) << result.failure->message;
        EXPECT_EQ (result.sweepFile, sweepTarget);
        EXPECT_EQ (result.inverseFile, inverseTarget);
        EXPECT_TRUE (sweepTarget.existsAsFile());
        EXPECT_TRUE (inverseTarget.existsAsFile());
        return;
    }

    // Refused before anything is written, the sweep too when only the inverse's name is too long.
    const juce::String failing (c.failing);
    ASSERT_FALSE (result.ok());
    // Linux gives this same text, for ENAMETOOLONG, when a whole path exceeds 4096 bytes. That is
    // the "deeper/" case: 600 times 7 bytes is 4200, although each folder name is short. When both
    // names are too long, the sweep is the one reported.
    EXPECT_EQ (result.failure->message, "Failed to write " + failing + " WAV: " + (failing == "sweep" ? sweepTarget : inverseTarget).getFullPathName() + " (File name too long)");
    EXPECT_EQ (result.sweepFile, juce::File());
    EXPECT_EQ (result.inverseFile, juce::File());
    // Folders count here as well: a long path of subfolders must not leave its first levels behind
    // when the export fails.
    EXPECT_EQ (filesBelow (temp.get(), juce::File::findFilesAndDirectories), juce::StringArray());
}

// Linux takes any character but the separator; what it rejects is a file name
// longer than 255 bytes. 245 + "_sweep.wav" is 255 bytes, + "_inverse.wav" is 257.
INSTANTIATE_TEST_SUITE_P (
    Names,
    ExportRawNames,
    ::testing::Values (RawNameCase { "NonAscii", juce::CharPointer_UTF8 ("K\xc3\xb6lner Dom \xe6\xb8\xac\xe5\xae\x9a"), nullptr },
                       RawNameCase { "PunctuationAndControls", "a:b*c?\"<>|\\ d\te", nullptr },
                       RawNameCase { "SpacesKept", "  padded  ", nullptr },
                       RawNameCase { "LongestSweepName", juce::String::repeatedString ("n", 245), "inverse" },
                       RawNameCase { "TooLongForBoth", juce::String::repeatedString ("n", 300), "sweep" },
                       RawNameCase { "PathTooLongForTheSystem", juce::String::repeatedString ("deeper/", 600) + "x", "sweep" }),
    [] (const auto& paramInfo)
    { return std::string (paramInfo.param.label); });

//==============================================================================
class ExportOtherPolicies : public ::testing::TestWithParam<int>
{
};

// Both plain names are taken beforehand, so an export that honoured an overwriting policy would
// change the old texts. Whatever the policy value, the pair must move on to "_1".
TEST_P (ExportOtherPolicies, NeverOverwriteEither)
{
    TempFolder temp;
    ASSERT_TRUE ((temp / "Tarnwell_sweep.wav").replaceWithText ("an older sweep"));
    ASSERT_TRUE ((temp / "Tarnwell_inverse.wav").replaceWithText ("an older inverse"));

    auto parameters = parametersFor (temp.get());
    // The cast from a plain integer lets the table pass values such as -1 without regard to which
    // ones the enum names.
    parameters.existingFilePolicy = (SweepParameters::ExistingFilePolicy) GetParam();

    const auto result = WavExporter::exportFiles (parameters, makeRamp (64), makeRamp (48));

    ASSERT_TRUE (result.ok()) << result.failure->message;
    EXPECT_EQ (result.sweepFile, temp / "Tarnwell_sweep_1.wav");
    EXPECT_EQ (result.inverseFile, temp / "Tarnwell_inverse_1.wav");
    EXPECT_EQ ((temp / "Tarnwell_sweep.wav").loadFileAsString(), "an older sweep");
    EXPECT_EQ ((temp / "Tarnwell_inverse.wav").loadFileAsString(), "an older inverse");
}

// No name generator is given, so googletest numbers the cases by position: case 2 is the run with
// -1, not the one with the value 2.
INSTANTIATE_TEST_SUITE_P (Policies, ExportOtherPolicies, ::testing::Values (0, 2, -1));
