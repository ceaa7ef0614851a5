/*
 * Writes one or more sample buffers as WAV files that appear together under their final names or,
 * on failure, are undone together. exportAll checks names, formats and path lengths before it
 * opens the folder, then writeAndPlace encodes each buffer into a temporary file, links the
 * complete files to their names and syncs the folder. The Job objects carry the state through
 * these steps, and undo relies on their placed flag, placed name and temporary to know what to
 * take back. A set shares one number, so files exported together stay recognisable as a pair.
 */
#include "export/WavExporter.h"

#include "export/ConfinedFolder.h"
#include "export/DescriptorOutputStream.h"
#include "export/WavHeader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
struct WavFormat
{
    int bitsPerSample;
    bool isFloat;
};

WavFormat formatFor (SweepParameters::BitDepth bitDepth)
{
    switch (bitDepth)
    {
        case SweepParameters::BitDepth::Pcm16:
            return { 16, false };
        case SweepParameters::BitDepth::Float32:
            return { 32, true };
        case SweepParameters::BitDepth::Pcm24:
            break;
    }

    // Also every value outside the enumeration.
    return { 24, false };
}

/** One file of an export, from its name to its place on the disk. */
struct Job
{
    juce::String suffix;
    juce::String what;
    // Borrowed from the caller, and has to outlive the export.
    const juce::AudioBuffer<float>* buffer = nullptr;

    juce::File target; // numbered once placed
    juce::String plainName; // the unnumbered file name
    juce::String placedName;
    // True while placedName stands for a file of this export; undo removes only files with this
    // set.
    bool placed = false;
    ConfinedFolder::Temporary temporary;
    // Set by the thread that writes this job and read once that thread has been joined.
    int error = 0;
};

/** The one place an error of the folder or of the system becomes words. */
juce::String describe (int error)
{
    switch (error)
    {
        case ConfinedFolder::changedUnderneath:
            return "another program changed the folder during the export";
        case ConfinedFolder::incompleteFile:
            return "the file on the disk is shorter than what was written";
        case ConfinedFolder::formatRefused:
            return "the WAV writer does not take this format";
        case ConfinedFolder::folderOfThatName:
            return "a folder of that name is in the way";
        case ConfinedFolder::pathTooLong:
            return "File name too long";
        case ConfinedFolder::stopped:
            return "the export was stopped";
        default:
            break;
    }

#if JUCE_WINDOWS
    // System messages on Windows can end in a line break, which would split the sentence they are
    // put into.
    return juce::String (std::system_category().message (error)).trim();
#else
    return std::generic_category().message (error);
#endif
}

// The reason is appended as it stands, so callers pass it with its leading space and brackets, or
// empty.
juce::String failureOf (const Job& job, const juce::String& reason)
{
    return "Failed to write " + job.what + " WAV: " + job.target.getFullPathName() + reason;
}

// An error of 0 gives the message without a reason. A stop is reported as a cancellation and not
// as an input/output failure, so that callers can tell the two apart.
Failure failedWriting (const Job& job, int error)
{
    const auto message = failureOf (job, error != 0 ? " (" + describe (error) + ")" : juce::String());
    return error == ConfinedFolder::stopped ? Failure::cancelled (message) : Failure::io (message);
}

/** The writer owns the stream it is given and deletes it; this one lends the
    caller's stream, whose state outlives the writer.
*/
class LentStream final : public juce::OutputStream
{
public:
    explicit LentStream (juce::OutputStream& streamToUse)
        : stream (streamToUse)
    {
    }

    void flush() override { stream.flush(); }
    bool setPosition (juce::int64 newPosition) override { return stream.setPosition (newPosition); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return stream.write (data, numBytes); }

private:
    juce::OutputStream& stream;
};

// A null pointer means the export cannot be stopped.
bool isStopped (const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

/** Encodes the buffer into the temporary file and syncs it: 0, or the error. */
int writeWav (const ConfinedFolder::Temporary& temporary,
              const juce::AudioBuffer<float>& buffer,
              const WavHeader::Layout& layout,
              const std::atomic<bool>* stop)
{
#if JUCE_WINDOWS
    DescriptorOutputStream stream (temporary.handle);
#else
    DescriptorOutputStream stream (temporary.descriptor);
#endif

    {
        // The writer encodes the samples; its header is replaced below, so it
        // is given a sample rate any header can hold.
        juce::WavAudioFormat wav;
        // The writer takes the stream only when it is made; otherwise it stays ours to free.
        auto lent = std::make_unique<LentStream> (stream);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (lent.get(),
                                                                              48000.0,
                                                                              (unsigned int) layout.numChannels,
                                                                              layout.bitsPerSample,
                                                                              {},
                                                                              0));

        // Here lent still owns its stream and frees it on return.
        if (writer == nullptr)
            return ConfinedFolder::formatRefused;

        // The writer now deletes the lent stream, so ownership is given up here to avoid a second
        // deletion.
        juce::ignoreUnused (lent.release());

        // In blocks, counted in 64 bits: one call would copy the whole buffer first.
        constexpr juce::int64 blockSize = 65536;
        const auto numSamples = (juce::int64) buffer.getNumSamples();

        // The casts to int below are in range because the buffer's length is itself an int.
        // Counting in 64 bits matters for the last step, where start plus the block size may pass
        // the largest int.
        for (juce::int64 start = 0; start < numSamples && ! stream.hasFailed(); start += blockSize)
        {
            // Checked once per block, so a stop waits for at most 65536 frames to be encoded.
            if (isStopped (stop))
                return ConfinedFolder::stopped;

            // A refused block only ends the loop; the stream check and the size comparison below
            // turn the shortfall into an error.
            if (! writer->writeFromAudioSampleBuffer (buffer, (int) start, (int) juce::jmin (blockSize, numSamples - start)))
                break;
        }
    }

    // This has to come after the block above: the JUCE writer rewrites its own header when it is
    // destroyed and would overwrite this one. The new header must also be as long as the writer's,
    // or it would cover samples or leave old bytes before them.
    const auto header = WavHeader::make (layout);

    if (stream.setPosition (0))
        stream.write (header.getData(), header.getSize());

    if (! stream.flushAndCheck())
        return stream.error();

    // Everything handed over must be there: the header, the data, the pad byte.
    if (ConfinedFolder::sizeOf (temporary) != (juce::int64) WavHeader::fileSize (layout))
        return ConfinedFolder::incompleteFile;

    auto error = 0;
    // Syncing before the file is linked means that a final name is not given to data the system
    // has yet to store.
    return ConfinedFolder::sync (temporary, error) ? 0 : error;
}

// Number 0 stands for the plain name. Otherwise the four characters of ".wav" are cut off and put
// back after the number, so "a_sweep.wav" with 2 becomes "a_sweep_2.wav". The plain name therefore
// has to end in ".wav".
juce::String numberedName (const juce::String& plainName, juce::int64 number)
{
    if (number == 0)
        return plainName;

    return plainName.dropLastCharacters (4) + "_" + juce::String (number) + ".wav";
}

/** An error when the path is longer than the system takes, checked before
    anything is created.
*/
int lengthErrorOf (const juce::File& target)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (target);
    return 0;
#else
    const std::filesystem::path path (target.getFullPathName().toStdString());

    // PATH_MAX counts the terminating null, so a path of exactly that length is already too long.
    // NAME_MAX does not count it, hence the different comparison below.
    if (path.native().size() >= PATH_MAX)
        return ConfinedFolder::pathTooLong;

    for (const auto& part : path)
        if (part.native().size() > NAME_MAX)
            return ConfinedFolder::pathTooLong;

    return 0;
#endif
}

// Keeps placedName and target in step. For a file already placed, call it only after the move has
// succeeded, since undo looks for the file under placedName.
void nameFor (Job& job, const juce::File& parent, juce::int64 number)
{
    job.placedName = numberedName (job.plainName, number);
    // Concatenated, not getChildFile: a name starting with "~" stays a plain name.
    job.target = juce::File (juce::File::addTrailingSeparator (parent.getFullPathName()) + job.placedName);
}

/** Links every job's complete file to its name under the smallest number
    free for all of them, the first job first. Where a later job's name is
    taken, the ones placed before it move up to the next number (a file once
    linked cannot be linked anew after its name is gone) and it tries there.
*/
std::optional<Failure> placeAll (ConfinedFolder& folder, std::vector<Job>& jobs, const juce::File& parent, const std::atomic<bool>* stop)
{
    // Say "a_sweep.wav" is free but "a_inverse.wav" is taken. The sweep is linked under number 0,
    // the inverse is refused, number becomes 1, the sweep moves to "a_sweep_1.wav" and the inverse
    // tries "a_inverse_1.wav". The number only ever grows.
    juce::int64 number = 0;

    // The index advances only when a job is placed, so a refused job is tried again under the next
    // number.
    for (size_t next = 0; next < jobs.size();)
    {
        auto& job = jobs[next];
        nameFor (job, parent, number);

        if (isStopped (stop))
            return failedWriting (job, ConfinedFolder::stopped);

        auto error = 0;
        const auto placement = folder.link (job.temporary, job.placedName, error);

        if (placement == ConfinedFolder::Placement::failed)
            return failedWriting (job, error);

        if (placement == ConfinedFolder::Placement::placed)
        {
            job.placed = true;
            ++next;
            continue;
        }

        // The name was taken. For the first job nothing has been placed yet, so the loop below
        // does nothing and only the number changes.
        ++number;

        for (size_t earlier = 0; earlier < next;)
        {
            if (isStopped (stop))
                return failedWriting (jobs[earlier], ConfinedFolder::stopped);

            auto& moving = jobs[earlier];
            const auto from = moving.placedName;
            const auto to = numberedName (moving.plainName, number);

            if (from == to)
            {
                ++earlier;
                continue;
            }

            // The identity of the temporary goes along with the names, so that the folder can tell
            // this export's file from another one put under the same name.
            const auto moved = folder.move (from, to, moving.temporary.identity, error);

            if (moved == ConfinedFolder::Placement::failed)
            {
                // Whatever stands under the old name is no longer this export's.
                moving.placed = error != ConfinedFolder::changedUnderneath;
                return failedWriting (moving, error);
            }

            if (moved == ConfinedFolder::Placement::taken)
            {
                // The higher number is taken for one of the earlier files too, so all of them
                // start again with the next. Those already moved in this round move once more,
                // which keeps the set on one number.
                ++number;
                earlier = 0;
                continue;
            }

            // Only now does the job record its new name; had the move failed, undo would still
            // need the old one.
            nameFor (moving, parent, number);
            ++earlier;
        }
    }

    return std::nullopt;
}

/** Writes every job's temporary file, each on a thread of its own. */
void writeAll (std::vector<Job>& jobs, const WavHeader::Layout& common, const std::atomic<bool>* stop)
{
    // The threads use common and the jobs by reference. Both stay valid because every thread is
    // joined before writeAll returns, and the vector of jobs must not be resized meanwhile.
    auto run = [&common, stop] (Job& job)
    {
        auto layout = common;
        layout.numChannels = job.buffer->getNumChannels();
        layout.numFrames = (juce::uint64) job.buffer->getNumSamples();
        job.error = writeWav (job.temporary, *job.buffer, layout, stop);
    };

    std::vector<std::thread> threads;

    // The first job is left for the calling thread, so a single export starts no thread at all.
    for (size_t i = 1; i < jobs.size(); ++i)
    {
        try
        {
            threads.emplace_back (run, std::ref (jobs[i]));
        }
        catch (const std::system_error&)
        {
            // When the system grants no further thread, the job is written here instead, which is
            // slower but gives the same file.
            run (jobs[i]);
        }
    }

    run (jobs.front());

    for (auto& thread : threads)
        thread.join();
}

/** Everything once the folder is held; on failure nothing of it is left. */
std::optional<Failure> writeAndPlace (ConfinedFolder& folder, std::vector<Job>& jobs, const WavHeader::Layout& layout, const juce::File& parent, const std::atomic<bool>* stop)
{
    // Returning early is enough on failure, here and below, because exportAll calls undo for
    // whatever has been done so far.
    for (auto& job : jobs)
        if (! folder.createTemporary (job.temporary, job.error))
            return failedWriting (job, job.error);

    writeAll (jobs, layout, stop);

    // All jobs have finished by now. If several failed, the first in order is reported.
    for (auto& job : jobs)
        if (job.error != 0)
            return failedWriting (job, job.error);

    if (auto failed = placeAll (folder, jobs, parent, stop))
        return failed;

    auto error = 0;

    // The files were synced one by one, but their new names belong to the folder, which needs a
    // sync of its own.
    if (! folder.syncFolder (error))
        return failedWriting (jobs.back(), error);

    // The error is kept because closing can be the first point at which a failed write shows up.
    for (auto& job : jobs)
        if (! folder.close (job.temporary, job.error))
            return failedWriting (job, job.error);

    // The reported paths must lead to these files, through the folders held.
    if (! folder.isStillInPlace())
        return failedWriting (jobs.front(), ConfinedFolder::changedUnderneath);

    // A stop asked for while the files were placed still undoes them.
    if (isStopped (stop))
        return failedWriting (jobs.front(), ConfinedFolder::stopped);

    return std::nullopt;
}

// Can run after a failure at any step, so close may meet a temporary that was never created or is
// already closed and has to accept both. Its errors are dropped, as the failure being reported is
// the one that led here.
void undo (ConfinedFolder& folder, std::vector<Job>& jobs)
{
    for (auto& job : jobs)
    {
        auto ignored = 0;
        folder.close (job.temporary, ignored);

        // The identity guards a file that another program has since put under the same name.
        if (job.placed)
            folder.remove (job.placedName, job.temporary.identity);

        job.placed = false;
    }

    // The folders go last, after the files placed in them.
    folder.removeCreatedFolders();
}

// Returns an empty text for none and system; exportAll deals with both before calling, and takes
// the words for system from the error number.
juce::String problemMessage (ConfinedFolder::Problem problem, const juce::String& name, const juce::File& outputFolder)
{
    switch (problem)
    {
        case ConfinedFolder::Problem::nameLeadsOutside:
            return "Output name leads outside the output folder: " + name;
        case ConfinedFolder::Problem::nameLeadsThroughLink:
            return "Output name leads through a linked folder: " + name;
        case ConfinedFolder::Problem::nameLinkLoop:
            return "Output name leads through a link loop: " + name;
        case ConfinedFolder::Problem::nameDanglingLink:
            return "Output name leads through a dangling link: " + name;
        case ConfinedFolder::Problem::folderLinkLoop:
            return "Output folder is a link loop: " + outputFolder.getFullPathName();
        case ConfinedFolder::Problem::folderDanglingLink:
            return "Output folder is a dangling link: " + outputFolder.getFullPathName();
        case ConfinedFolder::Problem::none:
        case ConfinedFolder::Problem::system:
            break;
    }

    return {};
}

std::optional<Failure> exportAll (const juce::String& folderPath,
                                  const juce::String& name,
                                  std::vector<Job>& jobs,
                                  double sampleRate,
                                  SweepParameters::BitDepth bitDepth,
                                  const std::atomic<bool>* stop)
{
    // An empty folder path means the user's desktop.
    const auto outputFolder = folderPath.isNotEmpty() ? juce::File (folderPath)
                                                      : juce::File::getSpecialLocation (juce::File::userDesktopDirectory);

    for (auto& job : jobs)
    {
        // getChildFile has already applied every "..", a leading "/" and a leading "~".
        job.target = outputFolder.getChildFile (name + job.suffix + ".wav");
        // Only the last part of the name is numbered. With the name "takes/room" and the suffix
        // "_sweep" this is "room_sweep.wav", and "takes" becomes a subfolder.
        job.plainName = job.target.getFileName();

        if (! job.target.isAChildOf (outputFolder))
            return Failure::io ("Output name leads outside the output folder: " + name);
    }

    const auto parent = jobs.front().target.getParentDirectory();
    const auto format = formatFor (bitDepth);
    WavHeader::Layout layout;
    layout.bitsPerSample = format.bitsPerSample;
    layout.isFloat = format.isFloat;
    // A WAV header holds the rate as a whole 32-bit number. A rate such as 44100.5, or one that is
    // not a number, fails the test and is stored as 0, for the check of the layout below to
    // refuse.
    const auto rateFits = sampleRate >= 1.0 && sampleRate <= (double) 0xffffffffu && std::floor (sampleRate) == sampleRate;
    layout.sampleRate = rateFits ? (juce::uint32) sampleRate : 0;

    for (auto& job : jobs)
    {
        auto jobLayout = layout;
        jobLayout.numChannels = job.buffer->getNumChannels();

        // All jobs are placed through one folder, the parent of the first, so a suffix containing
        // a separator must not send another job elsewhere.
        if (job.target.getParentDirectory() != parent)
            return Failure::io (failureOf (job, " (the suffix leads into another folder)"));

        if (jobLayout.numChannels < 1 || jobLayout.numChannels > 255)
            return Failure::io (failureOf (job, " (" + juce::String (jobLayout.numChannels) + " channels; a WAV file here holds 1 to 255)"));

        if (! WavHeader::fits (jobLayout))
            return Failure::io (failureOf (job, " (a sample rate of " + juce::String (sampleRate) + " Hz does not fit a WAV header)"));

        // The length is checked for the unnumbered name.
        if (const auto error = lengthErrorOf (job.target))
            return failedWriting (job, error);
    }

    juce::StringArray subfolders;

    // The folder is given the path below the output folder part by part, and none when the files
    // go directly into it.
    if (parent != outputFolder)
        for (const auto& part : std::filesystem::path (parent.getRelativePathFrom (outputFolder).toStdString()))
            subfolders.add (part.string());

    ConfinedFolder folder (outputFolder, subfolders);

    if (folder.getProblem() != ConfinedFolder::Problem::none)
    {
        // Subfolders may have been created before the problem was met, so they are removed before
        // it is reported.
        folder.removeCreatedFolders();

        if (folder.getProblem() == ConfinedFolder::Problem::system)
            return failedWriting (jobs.front(), folder.getErrorNumber());

        return Failure::io (problemMessage (folder.getProblem(), name, outputFolder));
    }

    auto failed = writeAndPlace (folder, jobs, layout, parent, stop);

    // By this point each job's target holds the numbered name on success; on failure it may name a
    // file that undo has just removed.
    if (failed)
        undo (folder, jobs);

    return failed;
}
} // namespace

//==============================================================================
WavExporter::Result WavExporter::exportFiles (const SweepParameters& parameters,
                                              const juce::AudioBuffer<float>& sweep,
                                              const juce::AudioBuffer<float>& inverse,
                                              const std::atomic<bool>* stop)
{
    // The order decides which file is placed first and named first in errors. Both get the same
    // number, even if only one of the plain names was taken.
    std::vector<Job> jobs (2);
    jobs[0].suffix = "_sweep";
    jobs[0].what = "sweep";
    jobs[0].buffer = &sweep;
    jobs[1].suffix = "_inverse";
    jobs[1].what = "inverse";
    jobs[1].buffer = &inverse;

    Result result;
    result.failure = exportAll (parameters.outputFolder, parameters.outputName, jobs, parameters.sampleRate, parameters.bitDepth, stop);

    // The paths are filled in only on success, so a failed result names no files.
    if (result.ok())
    {
        result.sweepFile = jobs[0].target;
        result.inverseFile = jobs[1].target;
    }

    return result;
}

WavExporter::SignalResult WavExporter::exportSignal (const juce::String& folder,
                                                     const juce::String& name,
                                                     const juce::String& suffix,
                                                     const juce::String& what,
                                                     const juce::AudioBuffer<float>& buffer,
                                                     double sampleRate,
                                                     SweepParameters::BitDepth bitDepth,
                                                     const std::atomic<bool>* stop)
{
    // A single job takes the same path as a pair, with the same numbering and the same clean-up on
    // failure.
    std::vector<Job> jobs (1);
    jobs[0].suffix = suffix;
    jobs[0].what = what;
    jobs[0].buffer = &buffer;

    SignalResult result;
    result.failure = exportAll (folder, name, jobs, sampleRate, bitDepth, stop);

    if (result.ok())
        result.file = jobs[0].target;

    return result;
}
