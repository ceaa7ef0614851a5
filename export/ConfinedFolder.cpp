/*
 * Opens or creates a chain of folders, keeps it open, and puts finished files into its last
 * folder. The constructor leaves a failure in problem and errorNumber instead of throwing, so
 * those come before any file operation. Data goes into a temporary, which is measured and synced
 * through its descriptor or handle, then either placed over an empty file claimed earlier or
 * linked to a free name, and closed at the end. Identities tie a name to one particular file and
 * are compared before a claim is replaced or released. The POSIX half works relative to folder
 * descriptors; the Windows half uses paths while held handles pin the folders.
 */
#include "export/ConfinedFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#if JUCE_WINDOWS
    #ifndef NOMINMAX
        #define NOMINMAX
    #endif
    #include <windows.h>
#else
    #include <dirent.h>
    #include <fcntl.h>
    #include <signal.h>
    #include <sys/stat.h>
    #include <unistd.h>
#endif

namespace
{
// A named temporary carries the process's id, so that a later export can tell
// one whose process was killed (and remove it) from one still being written.
const char* const temporaryPrefix = ".tarnwell-";
const char* const temporarySuffix = ".tmp";

// Builds names such as .tarnwell-1234-9f3c.tmp: prefix, process id, a dash, random hex digits,
// suffix. ownerOfTemporary takes the same layout apart, so the two must change together. A name is
// merely unlikely to be in use, not guaranteed free; the callers create or link it exclusively and
// try another on a clash.
juce::String randomTemporaryName()
{
    // Seeded once per thread and kept, so concurrent exports share no generator state and need no
    // lock.
    static thread_local std::mt19937_64 generator { std::random_device {}() };
#if JUCE_WINDOWS
    const auto processId = (juce::int64)::GetCurrentProcessId();
#else
    const auto processId = (juce::int64)::getpid();
#endif
    return temporaryPrefix + juce::String (processId) + "-"
           + juce::String::toHexString ((juce::int64) generator()) + temporarySuffix;
}

#if ! JUCE_WINDOWS
/** The process id in a temporary's name; 0 when the name is not one. */
int ownerOfTemporary (const juce::String& name)
{
    if (! name.startsWith (temporaryPrefix) || ! name.endsWith (temporarySuffix))
        return 0;

    // For .tarnwell-1234-9f3c.tmp the prefix takes 10 characters and the suffix 4, which leaves
    // 1234-9f3c, and the part before the dash is 1234.
    const auto middle = name.substring ((int) std::strlen (temporaryPrefix), name.length() - (int) std::strlen (temporarySuffix));
    const auto digits = middle.upToFirstOccurrenceOf ("-", false, false);

    // Nine digits at most keep the value inside an int: 999999999 fits, while a longer run could
    // overflow into some other process's id. Without a dash after the digits the name does not
    // have the layout written here, so it counts as foreign and is left alone.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || ! middle.contains ("-") || digits.length() > 9)
        return 0;

    return digits.getIntValue();
}
#endif

/** True when the path lies in the folder or is the folder, both resolved. */
bool liesWithin (const std::filesystem::path& path, const std::filesystem::path& folder)
{
    std::error_code error;
    // Both paths are resolved first, so links and dot-dot parts cannot distort the comparison.
    // canonical needs the path to exist; a path that cannot be resolved counts as outside.
    const auto realPath = std::filesystem::canonical (path, error);

    if (error)
        return false;

    const auto realFolder = std::filesystem::canonical (folder, error);

    if (error)
        return false;

    const auto relative = realPath.lexically_relative (realFolder);
    // For the folder /a/b, the path /a/b/c gives "c" and /a/b itself gives ".", both inside, while
    // /a/x gives "../x". The whole first component is compared, so a child called "..x" still
    // counts as inside. An empty result means there is no relative path at all.
    return ! relative.empty() && *relative.begin() != "..";
}
} // namespace

#if ! JUCE_WINDOWS
namespace
{
// Device and inode number together name one file on the system, whatever it is called. While a
// descriptor to the file stays open its inode number cannot be handed to another file, so a match
// really means the same file.
ConfinedFolder::Identity identityOf (const struct stat& info)
{
    return { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino };
}

// Looks at the entry itself: a link is reported as a link, not as its target. That is what lets
// the callers' S_ISREG and S_ISDIR tests turn links away.
bool statAt (int folder, const juce::String& name, struct stat& info)
{
    return ::fstatat (folder, name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

/** True when the name holds exactly the file of that identity. */
bool holds (int folder, const juce::String& name, const ConfinedFolder::Identity& identity, struct stat& info)
{
    return statAt (folder, name, info) && identityOf (info) == identity;
}

// Read access is enough for a folder to serve as the base of the *at calls, to be listed and to be
// synced. O_CLOEXEC keeps the descriptors from leaking into programs the process starts.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
} // namespace

ConfinedFolder::ConfinedFolder (const juce::File& outputFolder, const juce::StringArray& subfolders)
{
    openAll (outputFolder, subfolders);
}

// Closes the folders but leaves them on disk; taking back the ones created here is up to
// removeCreatedFolders, which needs these descriptors and so has to run earlier.
ConfinedFolder::~ConfinedFolder()
{
    for (const auto fd : descriptors)
        ::close (fd);
}

// Fills descriptors and names in step: descriptors[i] is the parent of names[i], and descriptors[i
// + 1] is that folder itself. With /home/u present, the output folder /home/u/out/mix and the
// subfolder a, descriptors holds u, out, mix, a and names holds out, mix, a. isStillInPlace and
// the parentIndex of created folders rely on this offset of one.
void ConfinedFolder::openAll (const juce::File& outputFolder, const juce::StringArray& subfolders)
{
    // The output folder is the user's own choice, links and all: the deepest
    // part of it that exists is opened by its path, the rest is created below it.
    juce::StringArray missing;
    auto existing = outputFolder;

    for (;;)
    {
        const auto fd = ::open (existing.getFullPathName().toRawUTF8(), folderFlags);

        if (fd >= 0)
        {
            descriptors.push_back (fd);
            break;
        }

        // Kept now, because the lstat below may overwrite errno.
        const auto openError = errno;
        struct stat info
        {
        };
        const auto isLink = ::lstat (existing.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);

        if (openError == ELOOP)
        {
            problem = Problem::folderLinkLoop;
            return;
        }

        // ENOENT alone would mean that the part has yet to be created. With a link standing there,
        // it is the link's target that is missing, and creating a folder under that name could not
        // work.
        if (openError == ENOENT && isLink)
        {
            problem = Problem::folderDanglingLink;
            return;
        }

        const auto parent = existing.getParentDirectory();

        // Climbing goes on just for a part that does not exist; a refused permission, for example,
        // ends the search with its own code. The root is its own parent, so the second test keeps
        // the loop from running forever.
        if (openError != ENOENT || parent == existing)
        {
            problem = Problem::system;
            errorNumber = openError;
            return;
        }

        // Put in front, since the climb meets the deepest part first while the creation below
        // needs the outermost first.
        missing.insert (0, existing.getFileName());
        existing = parent;
    }

    missing.addArray (subfolders);

    for (size_t i = 0; i < (size_t) missing.size(); ++i)
    {
        const auto& name = missing[(int) i];
        const auto parent = descriptors.back();
        auto created = false;
        // Opened relative to the parent's descriptor, so renaming a folder higher up cannot
        // redirect the step, and O_NOFOLLOW refuses a link under the name. This also covers the
        // missing parts of the output folder, not just the subfolders.
        auto fd = ::openat (parent, name.toRawUTF8(), folderFlags | O_NOFOLLOW);

        if (fd < 0 && errno == ENOENT)
        {
            // EEXIST is no failure here: someone else made the entry between the open and this
            // call. It is then opened below under the same conditions, but not recorded as
            // created, so removeCreatedFolders leaves it alone.
            if (::mkdirat (parent, name.toRawUTF8(), 0777) == 0)
            {
                created = true;
                struct stat made
                {
                };

                // Recorded at once, so that it is removed again even when it cannot be opened.
                if (statAt (parent, name, made) && S_ISDIR (made.st_mode))
                    createdFolders.push_back ({ descriptors.size() - 1, name, identityOf (made) });
            }
            else if (errno != EEXIST)
            {
                problem = Problem::system;
                errorNumber = errno;
                return;
            }

            fd = ::openat (parent, name.toRawUTF8(), folderFlags | O_NOFOLLOW);
        }

        if (fd < 0)
        {
            const auto openError = errno;
            struct stat info
            {
            };

            // The entry is inspected instead of trusting the errno, because O_DIRECTORY combined
            // with O_NOFOLLOW can report a link as ENOTDIR, the same as for a plain file.
            if (statAt (parent, name, info) && S_ISLNK (info.st_mode))
            {
                problem = describeLink (descriptors.size() - 1, name, outputFolder);
            }
            else
            {
                problem = Problem::system;
                errorNumber = openError;
            }

            return;
        }

        juce::ignoreUnused (created);
        descriptors.push_back (fd);
        names.add (name);
    }
}

// Sorts a refused link into the problem to report, by following it once with stat. A loop and a
// missing target can be told from the errno; a target that cannot be examined for some other
// reason is reported as leading outside.
ConfinedFolder::Problem ConfinedFolder::describeLink (size_t parentIndex, const juce::String& name, const juce::File& outputFolder) const
{
    struct stat info
    {
    };

    if (::fstatat (descriptors[parentIndex], name.toRawUTF8(), &info, 0) != 0)
    {
        if (errno == ELOOP)
            return Problem::nameLinkLoop;

        if (errno == ENOENT || errno == ENOTDIR)
            return Problem::nameDanglingLink;

        return Problem::nameLeadsOutside;
    }

    // Only for the message: the link is refused wherever it leads.
    const auto linkPath = std::filesystem::path ("/proc/self/fd") / std::to_string (descriptors[parentIndex]) / name.toStdString();
    return liesWithin (linkPath, outputFolder.getFullPathName().toStdString()) ? Problem::nameLeadsThroughLink
                                                                               : Problem::nameLeadsOutside;
}

// Reserves a name by creating an empty file there. O_EXCL makes the check and the creation one
// step, so of two exports that want the same name just one gets it. The identity handed back is
// what place and release later demand to find under the name.
ConfinedFolder::Claim ConfinedFolder::claim (const juce::String& name, Identity& identity, int& error)
{
    const auto fd = ::openat (leafDescriptor(), name.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

    if (fd < 0)
    {
        error = errno;
        struct stat info
        {
        };

        if (error != EEXIST)
            return Claim::failed;

        // A folder of that name is not a taken name: the file cannot go there.
        if (statAt (leafDescriptor(), name, info) && S_ISDIR (info.st_mode))
        {
            error = folderOfThatName;
            return Claim::folderInTheWay;
        }

        return Claim::taken;
    }

    struct stat info
    {
    };
    // Each errno is saved right after its call, since a later close may change it. The descriptor
    // is closed whether or not fstat worked.
    const auto statted = ::fstat (fd, &info) == 0;
    const auto statError = errno;
    const auto closed = ::close (fd) == 0;
    const auto closeError = errno;
    identity = identityOf (info);

    if (! statted || ! closed)
    {
        error = ! statted ? statError : closeError;

        // Without a successful fstat the identity is meaningless, and release could not recognise
        // the file.
        if (statted)
            release (name, identity);

        return Claim::failed;
    }

    return Claim::claimed;
}

// Gives up a claim that was not used. The file goes only if it is still the one created by claim
// and still has 0 bytes; once something has been written to it or another file stands there, it
// stays.
void ConfinedFolder::release (const juce::String& name, const Identity& identity)
{
    struct stat info
    {
    };

    if (holds (leafDescriptor(), name, identity, info) && S_ISREG (info.st_mode) && info.st_size == 0)
        ::unlinkat (leafDescriptor(), name.toRawUTF8(), 0);
}

// Prefers a file with no name at all, which the system discards by itself if the process dies. An
// empty visibleName marks that case, and place, link and close branch on it. On success the caller
// owns the descriptor and must hand the temporary to close.
bool ConfinedFolder::createTemporary (Temporary& temporary, int& error)
{
    auto fd = ::openat (leafDescriptor(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);

    // These codes mean that the file system or kernel does not offer unnamed files. Other errors,
    // such as a full disk or a refused permission, would hit a named file as well, so they are
    // reported directly.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
    {
        // No unnamed files here: a random name, created exclusively; its
        // identity is checked before it is linked.
        removeStaleTemporaries();

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const auto name = randomTemporaryName();
            fd = ::openat (leafDescriptor(), name.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

            if (fd >= 0)
            {
                temporary.visibleName = name;
                break;
            }

            // A clash is worth another random name; any other error would come back on the next
            // attempt too. After 100 clashes errno is still EEXIST and becomes the reported error.
            if (errno != EEXIST)
                break;
        }
    }

    if (fd < 0)
    {
        error = errno;
        return false;
    }

    temporary.descriptor = fd;
    struct stat info
    {
    };

    if (::fstat (fd, &info) != 0)
    {
        error = errno;
        close (temporary, error);
        return false;
    }

    temporary.identity = identityOf (info);
    return true;
}

// Asks the open descriptor, so the answer does not depend on what stands under any name. -1 means
// the size could not be read, which differs from 0 for an empty file.
juce::int64 ConfinedFolder::sizeOf (const Temporary& temporary)
{
    struct stat info
    {
    };
    return ::fstat (temporary.descriptor, &info) == 0 ? (juce::int64) info.st_size : -1;
}

// Forces the contents to disk, which belongs before place or link: otherwise a crash could leave
// the final name pointing to incomplete data. An interrupted call is repeated, as a signal says
// nothing about the disk.
bool ConfinedFolder::sync (const Temporary& temporary, int& error)
{
    while (::fsync (temporary.descriptor) != 0)
    {
        if (errno != EINTR)
        {
            error = errno;
            return false;
        }
    }

    return true;
}

// Replaces the claimed empty file with the temporary. Up to the rename a failure leaves
// visibleName set, so close can still clean up; after it the name is cleared and close touches the
// descriptor alone.
bool ConfinedFolder::place (Temporary& temporary, const juce::String& name, const Identity& claimed, int& error)
{
    const auto folder = leafDescriptor();
    struct stat info
    {
    };

    // renameat needs a name to start from, and linkat refuses to replace the claim, so an unnamed
    // file first gets a random name in the same folder.
    if (temporary.visibleName.isEmpty())
    {
        const auto procPath = "/proc/self/fd/" + juce::String (temporary.descriptor);

        for (int attempt = 0; attempt < 100 && temporary.visibleName.isEmpty(); ++attempt)
        {
            const auto linkName = randomTemporaryName();
            // The /proc entry is a link to the open file; AT_SYMLINK_FOLLOW makes linkat link that
            // file and not the /proc entry.
            auto linked = ::linkat (AT_FDCWD, procPath.toRawUTF8(), folder, linkName.toRawUTF8(), AT_SYMLINK_FOLLOW) == 0;

            // Without /proc, the descriptor itself (which needs more privileges).
            if (! linked && errno == ENOENT)
                linked = ::linkat (temporary.descriptor, "", folder, linkName.toRawUTF8(), AT_EMPTY_PATH) == 0;

            if (linked)
                temporary.visibleName = linkName;
            else if (errno != EEXIST)
                break;
        }

        if (temporary.visibleName.isEmpty())
        {
            error = errno;
            return false;
        }
    }

    // The name must still hold this very file, and the claim still be the empty
    // file this export created; rename replaces whatever stands under the
    // name without following it, so at worst a swapped-in link is replaced.
    if (! (holds (folder, temporary.visibleName, temporary.identity, info) && S_ISREG (info.st_mode))
        || ! (holds (folder, name, claimed, info) && S_ISREG (info.st_mode) && info.st_size == 0))
    {
        error = changedUnderneath;
        return false;
    }

    // Source and target share one folder, hence one file system, so the swap is atomic: a reader
    // of the name sees either the empty claim or the complete file.
    if (::renameat (folder, temporary.visibleName.toRawUTF8(), folder, name.toRawUTF8()) != 0)
    {
        error = errno;
        return false;
    }

    temporary.visibleName.clear();

    // The checks above and the rename are separate steps, so the result is confirmed afterwards by
    // looking for the temporary's identity under the final name.
    if (! (holds (folder, name, temporary.identity, info) && S_ISREG (info.st_mode)))
    {
        error = changedUnderneath;
        return false;
    }

    return true;
}

// Needs no earlier claim, unlike place. A taken name is an ordinary answer: error is set back to 0
// and the temporary is left as it was, so the caller can call again with another name.
ConfinedFolder::Placement ConfinedFolder::link (Temporary& temporary, const juce::String& name, int& error)
{
    const auto folder = leafDescriptor();
    auto linked = false;

    // linkat never replaces: a taken name fails with EEXIST, so claiming the
    // name and placing the complete file are one step.
    if (temporary.visibleName.isEmpty())
    {
        const auto procPath = "/proc/self/fd/" + juce::String (temporary.descriptor);
        linked = ::linkat (AT_FDCWD, procPath.toRawUTF8(), folder, name.toRawUTF8(), AT_SYMLINK_FOLLOW) == 0;

        // Without /proc, the descriptor itself (which needs more privileges).
        if (! linked && errno == ENOENT)
            linked = ::linkat (temporary.descriptor, "", folder, name.toRawUTF8(), AT_EMPTY_PATH) == 0;
    }
    else
    {
        struct stat info
        {
        };

        // A named temporary is linked by its name, so that name must still lead to the file that
        // was written.
        if (! (holds (folder, temporary.visibleName, temporary.identity, info) && S_ISREG (info.st_mode)))
        {
            error = changedUnderneath;
            return Placement::failed;
        }

        linked = ::linkat (folder, temporary.visibleName.toRawUTF8(), folder, name.toRawUTF8(), 0) == 0;
    }

    if (! linked)
    {
        error = errno;
        struct stat info
        {
        };

        if (error != EEXIST)
            return Placement::failed;

        // A folder of that name is not a taken name: the file cannot go there.
        if (statAt (folder, name, info) && S_ISDIR (info.st_mode))
        {
            error = folderOfThatName;
            return Placement::failed;
        }

        error = 0;
        return Placement::taken;
    }

    if (temporary.visibleName.isNotEmpty())
    {
        // The file now has two names. Removing the temporary one leaves the contents reachable
        // under the final name, and clearing visibleName keeps close from looking for it again.
        remove (temporary.visibleName, temporary.identity);
        temporary.visibleName.clear();
    }

    struct stat info
    {
    };

    if (! (holds (folder, name, temporary.identity, info) && S_ISREG (info.st_mode)))
    {
        error = changedUnderneath;
        return Placement::failed;
    }

    return Placement::placed;
}

// Renames a file within the folder, provided that the old name still holds the given identity. For
// a moment both names lead to the file, so an interruption between the two steps leaves an extra
// name and loses no data.
ConfinedFolder::Placement ConfinedFolder::move (const juce::String& from, const juce::String& to, const Identity& identity, int& error)
{
    const auto folder = leafDescriptor();
    struct stat info
    {
    };

    if (! (holds (folder, from, identity, info) && S_ISREG (info.st_mode)))
    {
        error = changedUnderneath;
        return Placement::failed;
    }

    // A second link, then the old name removed: the new name is never replaced.
    if (::linkat (folder, from.toRawUTF8(), folder, to.toRawUTF8(), 0) != 0)
    {
        error = errno;

        if (error != EEXIST)
            return Placement::failed;

        if (statAt (folder, to, info) && S_ISDIR (info.st_mode))
        {
            error = folderOfThatName;
            return Placement::failed;
        }

        error = 0;
        return Placement::taken;
    }

    remove (from, identity);

    if (! (holds (folder, to, identity, info) && S_ISREG (info.st_mode)))
    {
        error = changedUnderneath;
        return Placement::failed;
    }

    return Placement::placed;
}

void ConfinedFolder::removeStaleTemporaries()
{
    // fdopendir takes over the descriptor it gets and closedir closes it; the copy keeps the
    // folder's own descriptor open.
    const auto copy = ::dup (leafDescriptor());

    if (copy < 0)
        return;

    auto* const listing = ::fdopendir (copy);

    if (listing == nullptr)
    {
        ::close (copy);
        return;
    }

    // Names are gathered first and deleted once the listing is closed, so the folder is not
    // changed by this loop while it is being read.
    juce::StringArray stale;

    // The stream is this call's own: no other thread reads it.
    while (const auto* entry = ::readdir (listing)) // NOLINT(concurrency-mt-unsafe)
    {
        const auto name = juce::String (juce::CharPointer_UTF8 (entry->d_name));
        // For .tarnwell-1234-9f3c.tmp process 1234 is probed with signal 0, which delivers nothing
        // and just reports whether the process exists. Foreign names give 0 and are skipped; kill
        // with 0 would address the whole process group.
        const auto owner = ownerOfTemporary (name);

        // Only where the process is certainly gone: ESRCH, not a refused probe.
        if (owner > 0 && ::kill ((pid_t) owner, 0) != 0 && errno == ESRCH)
            stale.add (name);
    }

    ::closedir (listing);

    for (const auto& name : stale)
    {
        struct stat info
        {
        };

        if (statAt (leafDescriptor(), name, info) && S_ISREG (info.st_mode))
            ::unlinkat (leafDescriptor(), name.toRawUTF8(), 0);
    }
}

// Ends a temporary after success and failure alike. A second call returns true at once, because
// the descriptor is set to -1. If the file was placed or linked, visibleName is empty and the
// finished file is not touched.
bool ConfinedFolder::close (Temporary& temporary, int& error)
{
    if (temporary.descriptor < 0)
        return true;

    if (temporary.visibleName.isNotEmpty())
    {
        // Done while the descriptor is still open, so the inode number cannot have passed to
        // another file when the identity is compared.
        remove (temporary.visibleName, temporary.identity);
        temporary.visibleName.clear();
    }

    // Linux releases the descriptor even when close reports an error, so it is never retried.
    const auto closed = ::close (temporary.descriptor) == 0;
    temporary.descriptor = -1;

    if (! closed)
        error = errno;

    return closed;
}

// Unlike release, this also deletes a file that has contents. The identity must match, so a file
// that has since taken over the name is spared.
void ConfinedFolder::remove (const juce::String& name, const Identity& identity)
{
    struct stat info
    {
    };

    if (holds (leafDescriptor(), name, identity, info) && ! S_ISDIR (info.st_mode))
        ::unlinkat (leafDescriptor(), name.toRawUTF8(), 0);
}

// Syncing a file does not store its entry in the folder. This makes the new name itself survive a
// crash, so it belongs after place, link or move.
bool ConfinedFolder::syncFolder (int& error)
{
    if (::fsync (leafDescriptor()) != 0)
    {
        error = errno;
        return false;
    }

    return true;
}

// Compares what each name holds now with the descriptor opened for it. If out was renamed and a
// new out created, the two identities differ and the result is false, though the descriptors still
// reach the old folder. The starting folder is not checked; with no names below it the result is
// true.
bool ConfinedFolder::isStillInPlace() const
{
    for (size_t i = 0; i < (size_t) names.size(); ++i)
    {
        struct stat onTheWay
        {
        }, held {};

        if (! statAt (descriptors[i], names[(int) i], onTheWay) || ! S_ISDIR (onTheWay.st_mode)
            || ::fstat (descriptors[i + 1], &held) != 0 || identityOf (onTheWay) != identityOf (held))
            return false;
    }

    return true;
}

// Works backwards, because a folder must be empty before it can go: with out and then mix created,
// mix is removed first. AT_REMOVEDIR fails on a folder that holds anything, so one with files in
// it stays, and the failure is ignored.
void ConfinedFolder::removeCreatedFolders()
{
    for (auto it = createdFolders.rbegin(); it != createdFolders.rend(); ++it)
    {
        struct stat info
        {
        };

        if (holds (descriptors[it->parentIndex], it->name, it->identity, info) && S_ISDIR (info.st_mode))
            ::unlinkat (descriptors[it->parentIndex], it->name.toRawUTF8(), AT_REMOVEDIR);
    }

    createdFolders.clear();
}
#endif

#if JUCE_WINDOWS
namespace
{
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The added flag opens a link itself and not its target, so the attributes read from the handle
// show that it is a link. Callers that may meet a folder must pass FILE_FLAG_BACKUP_SEMANTICS,
// without which folders cannot be opened.
HANDLE openEntry (const juce::File& file, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    return ::CreateFileW (file.getFullPathName().toWideCharPointer(), access, share, nullptr, disposition, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool identityOf (HANDLE handle, ConfinedFolder::Identity& identity, DWORD& attributes, juce::int64& size)
{
    BY_HANDLE_FILE_INFORMATION info {};

    if (! ::GetFileInformationByHandle (handle, &info))
        return false;

    // The 64-bit index arrives in two halves: high 1 and low 2 give 4294967298. The high half is
    // widened before the shift, as a 32-bit value cannot be shifted by 32. The size is joined in
    // the same way.
    identity = { info.dwVolumeSerialNumber, ((juce::uint64) info.nFileIndexHigh << 32) | info.nFileIndexLow };
    attributes = info.dwFileAttributes;
    size = (juce::int64) (((juce::uint64) info.nFileSizeHigh << 32) | info.nFileSizeLow);
    return true;
}

/** True when the entry (not what a link there leads to) has this identity. */
bool holds (const juce::File& file, const ConfinedFolder::Identity& identity, DWORD& attributes, juce::int64& size)
{
    // Access 0 asks for metadata alone and every kind of sharing is allowed, so the check works
    // beside the handles this class keeps open.
    const auto handle = openEntry (file, 0, shareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);

    if (handle == INVALID_HANDLE_VALUE)
        return false;

    ConfinedFolder::Identity found;
    const auto ok = identityOf (handle, found, attributes, size) && found == identity;
    ::CloseHandle (handle);
    return ok;
}

// Any reparse point counts, not just links and junctions, so the callers turn away every entry of
// that kind.
bool isLinkOrJunction (DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Concatenated, not getChildFile: a name is always a plain name.
juce::File childOf (const juce::File& folder, const juce::String& name)
{
    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + name);
}
} // namespace

ConfinedFolder::ConfinedFolder (const juce::File& outputFolder, const juce::StringArray& subfolders)
{
    openAll (outputFolder, subfolders);
}

ConfinedFolder::~ConfinedFolder()
{
    for (auto* handle : handles)
        ::CloseHandle (handle);
}

void ConfinedFolder::openAll (const juce::File& outputFolder, const juce::StringArray& subfolders)
{
    juce::StringArray missing;
    auto existing = outputFolder;

    // The output folder is the user's own choice, links and all.
    for (;;)
    {
        // Delete sharing is left out, so the folder cannot be renamed or removed while the handle
        // is held. The later calls go by path and depend on that.
        const auto handle = ::CreateFileW (existing.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);

        if (handle != INVALID_HANDLE_VALUE)
        {
            folders.push_back (existing);
            handles.push_back (handle);
            break;
        }

        const auto openError = (int) ::GetLastError();

        if (openError == ERROR_CANT_RESOLVE_FILENAME)
        {
            problem = Problem::folderLinkLoop;
            return;
        }

        if (existing.isSymbolicLink())
        {
            problem = Problem::folderDanglingLink;
            return;
        }

        const auto parent = existing.getParentDirectory();

        // Windows reports a missing last part and a missing parent with different codes; both mean
        // that the climb goes on.
        if ((openError != ERROR_FILE_NOT_FOUND && openError != ERROR_PATH_NOT_FOUND) || parent == existing)
        {
            problem = Problem::system;
            errorNumber = openError;
            return;
        }

        missing.insert (0, existing.getFileName());
        existing = parent;
    }

    missing.addArray (subfolders);

    for (const auto& name : missing)
    {
        const auto child = childOf (leafFolder(), name);
        const auto created = ::CreateDirectoryW (child.getFullPathName().toWideCharPointer(), nullptr) != 0;

        // The code for an existing entry is also returned when a plain file has that name. The
        // attribute check after opening sorts that out.
        if (! created && ::GetLastError() != ERROR_ALREADY_EXISTS)
        {
            problem = Problem::system;
            errorNumber = (int) ::GetLastError();
            return;
        }

        const auto handle = openEntry (child, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        Identity identity;
        DWORD attributes = 0;
        juce::int64 size = 0;

        if (handle == INVALID_HANDLE_VALUE)
        {
            problem = Problem::system;
            errorNumber = (int) ::GetLastError();
            return;
        }

        if (! identityOf (handle, identity, attributes, size) || isLinkOrJunction (attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        {
            ::CloseHandle (handle);

            // When the identity could not be read, attributes is still 0, so that case is reported
            // here too, together with a plain file in the way.
            if (! isLinkOrJunction (attributes))
            {
                problem = Problem::system;
                errorNumber = ERROR_DIRECTORY;
            }
            else if (! child.exists())
            {
                problem = Problem::nameDanglingLink;
            }
            else
            {
                problem = liesWithin (child.getFullPathName().toWideCharPointer(), outputFolder.getFullPathName().toWideCharPointer())
                              ? Problem::nameLeadsThroughLink
                              : Problem::nameLeadsOutside;
            }

            return;
        }

        if (created)
            createdFolders.push_back ({ folders.size() - 1, name, identity });

        folders.push_back (child);
        handles.push_back (handle);
        names.add (name);
    }
}

ConfinedFolder::Problem ConfinedFolder::describeLink (size_t, const juce::String&, const juce::File&) const
{
    return Problem::nameLeadsOutside;
}

ConfinedFolder::Claim ConfinedFolder::claim (const juce::String& name, Identity& identity, int& error)
{
    const auto file = childOf (leafFolder(), name);
    const auto handle = openEntry (file, GENERIC_WRITE, shareAll, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);

    if (handle == INVALID_HANDLE_VALUE)
    {
        // Read at once, before the folder check below makes system calls of its own that may
        // change it.
        error = (int) ::GetLastError();

        // Tested ahead of the error code, since a folder under the name would otherwise come back
        // as taken or failed.
        if (file.isDirectory() && ! file.isSymbolicLink())
        {
            error = folderOfThatName;
            return Claim::folderInTheWay;
        }

        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Claim::taken : Claim::failed;
    }

    DWORD attributes = 0;
    juce::int64 size = 0;
    const auto ok = identityOf (handle, identity, attributes, size);
    error = ok ? 0 : (int) ::GetLastError();

    if (! ::CloseHandle (handle) || ! ok)
    {
        if (ok)
            release (name, identity);

        return Claim::failed;
    }

    return Claim::claimed;
}

void ConfinedFolder::release (const juce::String& name, const Identity& identity)
{
    const auto file = childOf (leafFolder(), name);
    DWORD attributes = 0;
    juce::int64 size = 0;

    if (holds (file, identity, attributes, size) && size == 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && ! isLinkOrJunction (attributes))
        ::DeleteFileW (file.getFullPathName().toWideCharPointer());
}

bool ConfinedFolder::createTemporary (Temporary& temporary, int& error)
{
    // Windows has no unnamed files: a random name, created exclusively, and
    // renamed through its own handle, so that the file that lands is this one.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = randomTemporaryName();
        // DELETE access is what later lets place rename the file and close delete it through this
        // handle. Others may read meanwhile, but cannot open it for writing or deletion.
        const auto handle = openEntry (childOf (leafFolder(), name), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY);

        if (handle == INVALID_HANDLE_VALUE)
        {
            error = (int) ::GetLastError();

            if (error == ERROR_FILE_EXISTS)
                continue;

            return false;
        }

        temporary.handle = handle;
        temporary.visibleName = name;
        DWORD attributes = 0;
        juce::int64 size = 0;

        if (! identityOf (handle, temporary.identity, attributes, size))
        {
            error = (int) ::GetLastError();
            close (temporary, error);
            return false;
        }

        return true;
    }

    return false;
}

juce::int64 ConfinedFolder::sizeOf (const Temporary& temporary)
{
    LARGE_INTEGER size {};
    return ::GetFileSizeEx (temporary.handle, &size) ? (juce::int64) size.QuadPart : -1;
}

bool ConfinedFolder::sync (const Temporary& temporary, int& error)
{
    if (::FlushFileBuffers (temporary.handle))
        return true;

    error = (int) ::GetLastError();
    return false;
}

bool ConfinedFolder::place (Temporary& temporary, const juce::String& name, const Identity& claimed, int& error)
{
    const auto target = childOf (leafFolder(), name);
    DWORD attributes = 0;
    juce::int64 size = 0;

    // The claim must still be the same empty file, because the rename below replaces whatever has
    // the name.
    if (! holds (target, claimed, attributes, size) || size != 0 || isLinkOrJunction (attributes))
    {
        error = changedUnderneath;
        return false;
    }

    // Renamed through the handle: whatever now stands under its old name does not matter.
    const auto path = target.getFullPathName();
    const auto pathBytes = (size_t) path.length() * sizeof (wchar_t);
    juce::HeapBlock<char> block (sizeof (FILE_RENAME_INFO) + pathBytes, true);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*> (block.get());
    // The claimed empty file still stands under the name, so without replacement the rename would
    // fail.
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = (DWORD) pathBytes;
    std::memcpy (info->FileName, path.toWideCharPointer(), pathBytes);

    if (! ::SetFileInformationByHandle (temporary.handle, FileRenameInfo, info, (DWORD) (sizeof (FILE_RENAME_INFO) + pathBytes)))
    {
        error = (int) ::GetLastError();
        return false;
    }

    temporary.visibleName.clear();

    // Confirms that the final path now leads to the file written here. visibleName is already
    // cleared, so a failure at this point does not make close delete the file.
    if (! holds (target, temporary.identity, attributes, size))
    {
        error = changedUnderneath;
        return false;
    }

    return true;
}

bool ConfinedFolder::close (Temporary& temporary, int& error)
{
    if (temporary.handle == nullptr)
        return true;

    if (temporary.visibleName.isNotEmpty())
    {
        // Deleted through its own handle, so that nothing swapped in under the name goes.
        FILE_DISPOSITION_INFO disposition { TRUE };
        ::SetFileInformationByHandle (temporary.handle, FileDispositionInfo, &disposition, sizeof (disposition));
        temporary.visibleName.clear();
    }

    // The deletion requested above takes effect when the handle closes, so both belong together in
    // this order.
    const auto closed = ::CloseHandle (temporary.handle) != 0;
    temporary.handle = nullptr;

    if (! closed)
        error = (int) ::GetLastError();

    return closed;
}

void ConfinedFolder::remove (const juce::String& name, const Identity& identity)
{
    const auto file = childOf (leafFolder(), name);
    DWORD attributes = 0;
    juce::int64 size = 0;

    if (holds (file, identity, attributes, size) && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        ::DeleteFileW (file.getFullPathName().toWideCharPointer());
}

bool ConfinedFolder::syncFolder (int&)
{
    // NTFS commits the rename with the metadata journal; folders cannot be flushed here.
    return true;
}

bool ConfinedFolder::isStillInPlace() const
{
    // The held handles share no delete access: no folder on the way can have moved.
    return true;
}

void ConfinedFolder::removeCreatedFolders()
{
    // The handles go first, because they share no delete access and would block the removal. From
    // then on nothing pins the folders, so this has to be the last use of the object. Emptying the
    // list keeps the destructor from closing the handles twice.
    for (auto* handle : handles)
        ::CloseHandle (handle);

    handles.clear();

    for (auto it = createdFolders.rbegin(); it != createdFolders.rend(); ++it)
    {
        const auto folder = childOf (folders[it->parentIndex], it->name);
        DWORD attributes = 0;
        juce::int64 size = 0;

        // Compared again by identity, as the folders are no longer held. RemoveDirectoryW fails on
        // a folder with contents, so files that were exported stay.
        if (holds (folder, it->identity, attributes, size) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && ! isLinkOrJunction (attributes))
            ::RemoveDirectoryW (folder.getFullPathName().toWideCharPointer());
    }

    createdFolders.clear();
}

ConfinedFolder::Placement ConfinedFolder::link (Temporary& temporary, const juce::String& name, int& error)
{
    // No link that fails on a taken name here: an exclusive claim, then the rename onto it.
    Identity claimed;

    switch (claim (name, claimed, error))
    {
        case Claim::claimed:
            break;
        case Claim::taken:
            return Placement::taken;
        case Claim::folderInTheWay:
        case Claim::failed:
            return Placement::failed;
    }

    if (place (temporary, name, claimed, error))
        return Placement::placed;

    // release checks identity and size, so it removes the unused empty claim but not a file that
    // has already been renamed onto the name.
    release (name, claimed);
    return Placement::failed;
}

ConfinedFolder::Placement ConfinedFolder::move (const juce::String& from, const juce::String& to, const Identity& identity, int& error)
{
    const auto source = childOf (leafFolder(), from);
    const auto target = childOf (leafFolder(), to);
    DWORD attributes = 0;
    juce::int64 size = 0;

    if (! holds (source, identity, attributes, size) || isLinkOrJunction (attributes))
    {
        error = changedUnderneath;
        return Placement::failed;
    }

    // Without MOVEFILE_REPLACE_EXISTING the move fails on a taken name.
    if (::MoveFileExW (source.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(), MOVEFILE_WRITE_THROUGH))
        return Placement::placed;

    error = (int) ::GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Placement::taken : Placement::failed;
}

void ConfinedFolder::removeStaleTemporaries() {}
#endif
