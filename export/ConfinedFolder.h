#pragma once

#include <juce_core/juce_core.h>

#include <vector>

//==============================================================================
/** A folder held open for one export, reached from the output folder without
    following any link in the output name, so that nothing swapped in while the
    export runs can redirect a file to somewhere else.

    Files are created only inside the held folder: the data goes to an unnamed
    temporary file (or one named after the process where the file system has
    none) and is linked to its final name only when it is complete and synced,
    the link failing when the name is taken. Every operation checks what stands under a name before
    it removes or replaces it, and never touches a file this export did not
    create. Folders it created are removed again by removeCreatedFolders(), if
    they are empty.

    One export, one thread at a time, except that several temporary files may
    be written at once. Errors come back as numbers, errno or one of the
    constants below; only the exporter puts them into words.
*/
class ConfinedFolder
{
public:
    /** What stands in the way of the folder. */
    enum class Problem
    {
        none,
        nameLeadsOutside, // a link in the output name leads out of the output folder
        nameLeadsThroughLink, // a link in the output name stays inside, but is a link
        nameLinkLoop,
        nameDanglingLink,
        folderLinkLoop, // the output folder itself
        folderDanglingLink,
        system // errorNumber says what
    };

    /** dev and inode, or the Windows volume serial and file index. */
    struct Identity
    {
        juce::uint64 device = 0;
        juce::uint64 inode = 0;

        bool operator== (const Identity& other) const noexcept { return device == other.device && inode == other.inode; }
        bool operator!= (const Identity& other) const noexcept { return ! operator== (other); }
    };

    enum class Claim
    {
        claimed,
        taken, // a file, a link or anything else but a folder stands there
        folderInTheWay, // a folder of that name: not a taken name, but unusable
        failed
    };

    struct Temporary
    {
#if JUCE_WINDOWS
        void* handle = nullptr;
#else
        int descriptor = -1;
#endif
        juce::String visibleName; // empty while it has no name
        Identity identity;
    };

    /** The error reported when a name no longer holds what this export put or
        found there: another program changed the folder meanwhile.
    */
    static constexpr int changedUnderneath = -1;

    /** The error reported when a finished file is shorter than what was written to it. */
    static constexpr int incompleteFile = -2;

    /** The error reported when the WAV writer takes no such format. */
    static constexpr int formatRefused = -3;

    /** A folder of the file's name stands in the way. */
    static constexpr int folderOfThatName = -4;

    /** A path longer than the system takes. */
    static constexpr int pathTooLong = -5;

    /** The caller asked the export to stop. */
    static constexpr int stopped = -6;

    /** Opens (creating what is missing) the output folder, following its links
        as the user chose it, and then every subfolder of the output name
        without following any.
    */
    ConfinedFolder (const juce::File& outputFolder, const juce::StringArray& subfolders);
    ~ConfinedFolder();

    Problem getProblem() const noexcept { return problem; }
    int getErrorNumber() const noexcept { return errorNumber; }

    /** Creates the name exclusively and empty; its identity is kept in identity. */
    Claim claim (const juce::String& name, Identity& identity, int& error);

    /** Removes the name only if it is still this claim's empty file. */
    void release (const juce::String& name, const Identity& identity);

    /** A new file in the folder that no one else can open by a name. */
    bool createTemporary (Temporary& temporary, int& error);

    /** The temporary's size as the file system sees it; -1 when unknown. */
    static juce::int64 sizeOf (const Temporary& temporary);

    /** Flushes the file to the disk; the result of the sync counts. */
    static bool sync (const Temporary& temporary, int& error);

    /** Gives the complete temporary file the claimed name, replacing the empty
        claim and nothing else, and checks that the name now holds this file.
    */
    bool place (Temporary& temporary, const juce::String& name, const Identity& claimed, int& error);

    enum class Placement
    {
        placed,
        taken, // a file, a link or anything else but a folder stands there
        failed
    };

    /** Gives the complete temporary file the name, in one step that fails
        when the name is taken (so a name is never claimed by an empty file
        first), and checks that the name now holds this file.
    */
    Placement link (Temporary& temporary, const juce::String& name, int& error);

    /** Gives a file this export placed another name, in one step that fails
        when that name is taken; only while the old name still holds the file
        of that identity.
    */
    Placement move (const juce::String& from, const juce::String& to, const Identity& identity, int& error);

    /** Closes the temporary's descriptor; a visible temporary name still held is removed. */
    bool close (Temporary& temporary, int& error);

    /** Removes the name only if it still holds the file of that identity. */
    void remove (const juce::String& name, const Identity& identity);

    /** Syncs the folder itself, so that the new names survive a crash. */
    bool syncFolder (int& error);

    /** True when every subfolder on the way is still the one held. */
    bool isStillInPlace() const;

    void removeCreatedFolders();

private:
    struct CreatedFolder
    {
        size_t parentIndex;
        juce::String name;
        Identity identity;
    };

    void openAll (const juce::File& outputFolder, const juce::StringArray& subfolders);

    /** Removes the named temporaries of processes that no longer run. */
    void removeStaleTemporaries();
    Problem describeLink (size_t parentIndex, const juce::String& name, const juce::File& outputFolder) const;

    Problem problem = Problem::none;
    int errorNumber = 0;
    std::vector<CreatedFolder> createdFolders;
    juce::StringArray names; // of every folder below the first one held

#if JUCE_WINDOWS
    // Each folder held open without delete sharing, so that none can be renamed
    // or replaced while the export runs.
    std::vector<juce::File> folders;
    std::vector<void*> handles;
    juce::File leafFolder() const { return folders.back(); }
#else
    // The deepest existing part of the output folder, then each folder below it.
    std::vector<int> descriptors;
    int leafDescriptor() const { return descriptors.back(); }
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfinedFolder)
};
