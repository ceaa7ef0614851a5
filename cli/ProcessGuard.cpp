/*
 * Gives the process its output streams and its handling of signals. Both streams write through a
 * buffer that remembers the first failed write, and a watcher thread takes the signals that the
 * constructor blocks. The watcher ends the process at once, or raises a stop flag while an
 * ExportScope is open. finish() then combines the caught signal, the stream failures and the
 * command's status into one exit code. The static function and ExportScope find the guard through
 * a file-wide pointer, set only while it lives.
 */
#include "cli/ProcessGuard.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace
{
/** A closed descriptor among 0, 1 and 2 gets /dev/null opened read-only: no
    file the program opens can take its number (and receive its output), and
    a write to it still fails.
*/
bool occupyIfClosed (int descriptor)
{
    if (::fcntl (descriptor, F_GETFD) != -1 || errno != EBADF)
        return false;

    // open() takes the lowest free number, which is often the wanted one already; only otherwise
    // is it copied over and closed.
    const auto opened = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);

    if (opened >= 0 && opened != descriptor)
    {
        ::dup2 (opened, descriptor);
        ::close (opened);
    }

    return true;
}

/** Writes to a descriptor, remembering the first failure's errno. */
class DescriptorBuffer final : public std::streambuf
{
public:
    explicit DescriptorBuffer (int descriptorToUse)
        : descriptor (descriptorToUse)
    {
        setp (buffer, buffer + sizeof (buffer));
    }

    ~DescriptorBuffer() override { sync(); }

    /** 0 while every write succeeded. */
    int failure() const noexcept { return error; }

protected:
    // Called when the buffer is full. It is emptied first, so there is room for c.
    int_type overflow (int_type c) override
    {
        if (! drain())
            return traits_type::eof();

        if (! traits_type::eq_int_type (c, traits_type::eof()))
        {
            *pptr() = traits_type::to_char_type (c);
            pbump (1);
        }

        return traits_type::not_eof (c);
    }

    int sync() override { return drain() ? 0 : -1; }

private:
    // A short write goes on where it stopped: if 1000 of 4096 bytes were taken, the next call
    // offers the other 3096. A result of 0 counts as EIO, or the loop might never end.
    bool drain()
    {
        auto* start = pbase();
        const auto* const end = pptr();

        while (start < end && error == 0)
        {
            const auto written = ::write (descriptor, start, (size_t) (end - start));

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                error = written < 0 ? errno : EIO;
            else
                start += written;
        }

        // Reset after a failure too: the unwritten text is dropped, and the kept error makes later
        // calls fail without writing.
        setp (buffer, buffer + sizeof (buffer));
        return error == 0;
    }

    int descriptor;
    int error = 0;
    char buffer[4096];
};

sigset_t watchedSignals()
{
    sigset_t set;
    sigemptyset (&set);
    sigaddset (&set, SIGINT);
    sigaddset (&set, SIGTERM);
    // The watcher's own wake-up when the program ends.
    sigaddset (&set, SIGUSR1);
    return set;
}
} // namespace

//==============================================================================
struct ProcessGuard::State
{
    // The buffers are declared before the streams that point at them, so they are destroyed after
    // them.
    DescriptorBuffer outputBuffer { STDOUT_FILENO };
    DescriptorBuffer errorBuffer { STDERR_FILENO };
    std::ostream output { &outputBuffer };
    std::ostream errors { &errorBuffer };

    bool outputClosed = false;
    bool errorClosed = false;
    juce::StringArray written;

    std::mutex mutex;
    int exportDepth = 0; // under mutex
    int caughtSignal = 0; // under mutex
    std::atomic<bool> stopExport { false };
    std::atomic<bool> quitting { false };
    std::thread watcher;

    void watch()
    {
        const auto set = watchedSignals();

        for (;;)
        {
            int signal = 0;

            if (sigwait (&set, &signal) != 0)
                continue;

            // Tested before the signal's number, so that whichever signal arrives ends the thread
            // once the guard is closing.
            if (quitting.load())
                return;

            if (signal == SIGUSR1)
                continue;

            // Held through the decision, so that no export can begin or end between the test and
            // its result.
            const std::lock_guard<std::mutex> lock (mutex);

            // Outside an export (or at a second signal) nothing is left to
            // undo: what is on the disk is complete.
            if (exportDepth == 0 || caughtSignal != 0)
                ::_exit (128 + signal);

            // Kept for good, even after the export ends: finish() reads it, and a second signal
            // finds it set.
            caughtSignal = signal;
            stopExport.store (true);
        }
    }
};

namespace
{
ProcessGuard::State* current = nullptr;
}

ProcessGuard::ProcessGuard()
    : state (std::make_unique<State>())
{
    // In ascending order, so that the lowest free number is the one being filled.
    occupyIfClosed (STDIN_FILENO);
    state->outputClosed = occupyIfClosed (STDOUT_FILENO);
    state->errorClosed = occupyIfClosed (STDERR_FILENO);

    // A closed pipe is a failed write, reported like any other.
    std::signal (SIGPIPE, SIG_IGN);
    state->errors << std::unitbuf;

    // Blocked before the watcher starts, because it inherits the mask and sigwait() needs the
    // signals blocked.
    const auto set = watchedSignals();
    pthread_sigmask (SIG_BLOCK, &set, nullptr);
    state->watcher = std::thread ([this]
                                  { state->watch(); });
    current = state.get();
}

std::ostream& ProcessGuard::output() { return state->output; }
std::ostream& ProcessGuard::errors() { return state->errors; }

ProcessGuard::~ProcessGuard()
{
    current = nullptr;
    // Set before the wake-up; in the other order the watcher could ignore SIGUSR1, wait again and
    // never be joined.
    state->quitting.store (true);
    pthread_kill (state->watcher.native_handle(), SIGUSR1);
    state->watcher.join();
}

void ProcessGuard::noteWritten (const juce::File& file)
{
    if (current != nullptr)
        current->written.add (file.getFullPathName());
}

int ProcessGuard::finish (ExitStatus status)
{
    {
        const std::lock_guard<std::mutex> lock (state->mutex);

        if (state->caughtSignal != 0)
            return 128 + state->caughtSignal;
    }

    // Up to a buffer of text may still be waiting, and its failure would go unseen without this
    // flush.
    state->output.flush();
    const auto outputError = state->outputClosed ? EBADF : state->outputBuffer.failure();

    if (outputError != 0)
    {
        const auto why = state->outputClosed ? juce::String ("it is closed") : juce::String (std::generic_category().message (outputError));
        const auto files = state->written.isEmpty() ? juce::String ("No file was written.")
                                                    : "Files written: " + state->written.joinIntoString (", ") + ".";
        state->errors << ("tarnwell-cli: standard output could not be written (" + why + "). " + files).toStdString() << std::endl;
    }

    const auto outputFailed = outputError != 0;
    // Read after the message above, so a failure to print that counts as well.
    const auto errorFailed = state->errorClosed || state->errorBuffer.failure() != 0;

    // Only success is replaced; a command's own failure status says more.
    if ((outputFailed || errorFailed) && status == ExitStatus::done)
        return static_cast<int> (ExitStatus::failure);

    return static_cast<int> (status);
}

//==============================================================================
ProcessGuard::ExportScope::ExportScope()
{
    // A count rather than a flag, so scopes may nest.
    if (current != nullptr)
    {
        const std::lock_guard<std::mutex> lock (current->mutex);
        ++current->exportDepth;
    }
}

ProcessGuard::ExportScope::~ExportScope()
{
    if (current != nullptr)
    {
        const std::lock_guard<std::mutex> lock (current->mutex);
        --current->exportDepth;
    }
}

const std::atomic<bool>* ProcessGuard::ExportScope::stop() const noexcept
{
    return current != nullptr ? &current->stopExport : nullptr;
}
