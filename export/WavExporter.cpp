#include "export/WavExporter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>

#if JUCE_WINDOWS
    #include <io.h>
    #include <sys/stat.h>
    #include <vector>
    #ifndef NOMINMAX
        #define NOMINMAX
    #endif
    #include <windows.h>
#else
    #include <unistd.h>
#endif

namespace
{
/** The absolute path of an existing file or folder with every link resolved,
    or an empty string when it cannot be resolved.
*/
juce::String canonicalPathOf (const juce::File& existing)
{
#if JUCE_WINDOWS
    // Junctions and symbolic links alike: the path of what the handle opened.
    const auto handle = ::CreateFileW (existing.getFullPathName().toWideCharPointer(),
                                       0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr,
                                       OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS,
                                       nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return {};

    std::vector<wchar_t> buffer (32768);
    const auto length = ::GetFinalPathNameByHandleW (handle, buffer.data(), (DWORD) buffer.size(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    ::CloseHandle (handle);

    if (length == 0 || length >= buffer.size())
        return {};

    const juce::String path (buffer.data(), (size_t) length);

    if (path.startsWith ("\\\\?\\UNC\\"))
        return "\\\\" + path.substring (8);

    return path.startsWith ("\\\\?\\") ? path.substring (4) : path;
#else
    auto* real = ::realpath (existing.getFullPathName().toRawUTF8(), nullptr);

    if (real == nullptr)
        return {};

    juce::String path (juce::CharPointer_UTF8 { real });
    std::free (real);
    return path;
#endif
}

/** Creates the file only if nothing of that name exists yet: 0 when it did,
    otherwise the errno of the failure.
*/
int createExclusively (const juce::File& file)
{
#if JUCE_WINDOWS
    const auto fd = ::_wopen (file.getFullPathName().toWideCharPointer(),
                              _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                              _S_IREAD | _S_IWRITE);

    if (fd < 0)
        return errno;

    ::_close (fd);
#else
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
        return errno;

    ::close (fd);
#endif
    return 0;
}

struct WavFormat
{
    int bitsPerSample;
    int qualityOptionIndex;
};

WavFormat formatFor (SweepParameters::BitDepth bitDepth)
{
    switch (bitDepth)
    {
        case SweepParameters::BitDepth::Pcm16:
            return { 16, 0 };
        case SweepParameters::BitDepth::Float32:
            return { 32, 1 };
        case SweepParameters::BitDepth::Pcm24:
            break;
    }

    // Also every value outside the enumeration.
    return { 24, 0 };
}

bool numbersNames (const SweepParameters& parameters)
{
    return parameters.existingFilePolicy == SweepParameters::ExistingFilePolicy::AppendNumber;
}

juce::File outputFolderOf (const SweepParameters& parameters)
{
    if (parameters.outputFolder.isNotEmpty())
        return juce::File (parameters.outputFolder);

    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
}

/** The path with every link resolved; parts that do not exist yet are kept as
    they are, since nothing can redirect them. An empty file when a link cannot
    be resolved.
*/
juce::File resolvedPath (const juce::File& file)
{
    juce::String missingPart;
    auto existing = file;

    while (! (existing.exists() || existing.isSymbolicLink()))
    {
        const auto parent = existing.getParentDirectory();

        if (parent == existing)
            return file;

        missingPart = missingPart.isEmpty() ? existing.getFileName()
                                            : existing.getFileName() + "/" + missingPart;
        existing = parent;
    }

    const auto realPath = canonicalPathOf (existing);

    if (realPath.isEmpty())
        return {};

    if (missingPart.isEmpty())
        return juce::File (realPath);

    // Concatenated, not getChildFile: a part named "~..." must stay a plain name.
    return juce::File (juce::File::addTrailingSeparator (realPath) + missingPart);
}

bool isInsideOrSame (const juce::File& file, const juce::File& folder)
{
    return file == folder || file.isAChildOf (folder);
}

/** True when the target lies in the folder or below it, both as written and
    once links are followed.
*/
bool staysInside (const juce::File& folder, const juce::File& target, bool followsFinalLink)
{
    // getChildFile has already applied every "..", a leading "/" and a leading "~".
    if (! target.isAChildOf (folder))
        return false;

    const auto realFolder = resolvedPath (folder);
    const auto realParent = resolvedPath (target.getParentDirectory());

    if (realFolder == juce::File() || realParent == juce::File())
        return false;

    if (! isInsideOrSame (realParent, realFolder))
        return false;

    if (followsFinalLink && target.isSymbolicLink())
    {
        const auto realTarget = resolvedPath (target);
        return realTarget != juce::File() && realTarget.isAChildOf (realFolder);
    }

    return true;
}

enum class Claim
{
    claimed,
    taken,
    unavailable
};

/** Creates the file only if nothing of that name exists, so that no other
    export can settle on the same name.
*/
Claim claim (const juce::File& candidate)
{
    const auto error = createExclusively (candidate);

    if (error == 0)
        return Claim::claimed;

    // A folder of that name is not a taken name: the write into it fails instead.
    if (error == EEXIST && ! candidate.isDirectory())
        return Claim::taken;

    return Claim::unavailable;
}

/** Removes a name that this export claimed but left empty. */
void releaseIfEmpty (const SweepParameters& parameters, const juce::File& target)
{
    if (numbersNames (parameters) && target.existsAsFile() && target.getSize() == 0)
        target.deleteFile();
}
} // namespace

//==============================================================================
WavExporter::Result WavExporter::exportFiles (const SweepParameters& parameters,
                                              const juce::AudioBuffer<float>& sweep,
                                              const juce::AudioBuffer<float>& inverse)
{
    Result result;

    const auto sweepTarget = makeOutputFile (parameters, "_sweep");
    const auto inverseTarget = sweepTarget == juce::File() ? juce::File()
                                                           : makeOutputFile (parameters, "_inverse");

    if (inverseTarget == juce::File())
    {
        releaseIfEmpty (parameters, sweepTarget);
        result.errorMessage = "Output name leads outside the output folder: " + parameters.outputName;
        return result;
    }

    if (! writeWavFile (sweepTarget, sweep, parameters.sampleRate, parameters.bitDepth))
    {
        releaseIfEmpty (parameters, sweepTarget);
        releaseIfEmpty (parameters, inverseTarget);
        result.errorMessage = "Failed to write sweep WAV: " + sweepTarget.getFullPathName();
        return result;
    }

    if (! writeWavFile (inverseTarget, inverse, parameters.sampleRate, parameters.bitDepth))
    {
        releaseIfEmpty (parameters, inverseTarget);
        result.errorMessage = "Failed to write inverse WAV: " + inverseTarget.getFullPathName();
        return result;
    }

    result.success = true;
    result.sweepFile = sweepTarget;
    result.inverseFile = inverseTarget;
    return result;
}

WavExporter::SignalResult WavExporter::exportSignal (const juce::String& folder,
                                                     const juce::String& name,
                                                     const juce::String& suffix,
                                                     const juce::String& what,
                                                     const juce::AudioBuffer<float>& buffer,
                                                     double sampleRate,
                                                     SweepParameters::BitDepth bitDepth)
{
    SweepParameters parameters;
    parameters.outputFolder = folder;
    parameters.outputName = name;

    SignalResult result;
    const auto target = makeOutputFile (parameters, suffix);

    if (target == juce::File())
    {
        result.errorMessage = "Output name leads outside the output folder: " + name;
        return result;
    }

    if (! writeWavFile (target, buffer, sampleRate, bitDepth))
    {
        releaseIfEmpty (parameters, target);
        result.errorMessage = "Failed to write " + what + " WAV: " + target.getFullPathName();
        return result;
    }

    result.success = true;
    result.file = target;
    return result;
}

juce::File WavExporter::makeOutputFile (const SweepParameters& parameters, const juce::String& suffix)
{
    const auto folder = outputFolderOf (parameters);
    auto plainFile = folder.getChildFile (parameters.outputName + suffix + ".wav");
    const auto numbered = numbersNames (parameters);

    // A plain file of that name is overwritten, so a link there must not lead out either.
    if (! staysInside (folder, plainFile, ! numbered))
        return {};

    const auto parent = plainFile.getParentDirectory();

    if (! parent.exists())
        parent.createDirectory();

    if (! numbered)
        return plainFile;

    auto candidate = plainFile;

    for (juce::int64 n = 1;; ++n)
    {
        if (claim (candidate) != Claim::taken)
            return candidate;

        candidate = folder.getChildFile (parameters.outputName + suffix + "_" + juce::String (n) + ".wav");
    }
}

bool WavExporter::writeWavFile (const juce::File& target,
                                const juce::AudioBuffer<float>& buffer,
                                double sampleRate,
                                SweepParameters::BitDepth bitDepth)
{
    const auto format = formatFor (bitDepth);

    auto stream = target.createOutputStream();

    if (stream == nullptr)
        return false;

    // The stream opens an existing file at its end; the file is replaced, not extended.
    if (! stream->setPosition (0) || stream->truncate().failed())
        return false;

    auto* const fileStream = stream.get();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (fileStream,
                                                                          sampleRate,
                                                                          (unsigned int) buffer.getNumChannels(),
                                                                          format.bitsPerSample,
                                                                          {},
                                                                          format.qualityOptionIndex));

    if (writer == nullptr)
        return false;

    // The writer owns the stream from here on.
    juce::ignoreUnused (stream.release());

    // In blocks: in one call the writer would first copy the whole buffer.
    constexpr int blockSize = 65536;
    auto ok = true;

    for (int start = 0; ok && start < buffer.getNumSamples(); start += blockSize)
        ok = writer->writeFromAudioSampleBuffer (buffer, start, juce::jmin (blockSize, buffer.getNumSamples() - start));

    // The writer and the stream buffer: on a full disk the last bytes can fail
    // while the writer is released, which reports nothing. So the finished file
    // must be as long as everything handed to the stream, plus the pad byte
    // that evens an odd data length.
    const auto dataBytes = (juce::int64) buffer.getNumSamples() * buffer.getNumChannels() * (format.bitsPerSample / 8);
    const auto expectedSize = fileStream->getPosition() + (dataBytes & 1);
    ok = ok && fileStream->getStatus().wasOk();

    writer.reset();

    return ok && target.getSize() == expectedSize;
}
