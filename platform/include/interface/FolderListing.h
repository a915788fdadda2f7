#pragma once
// BFolderListing: the entries of one folder as a file panel shows them:
// folders first, then the files a filter lets through, each group in name
// order (without regard to case, digit runs by their number: "img2" before
// "img10"); hidden entries (names starting with ".") only when asked for.
//
// Listing may happen in the calling thread (List) or in a thread of the
// listing's own (ListInBackground), so that a window goes on answering while
// a large folder is read: when the background listing is done, a message is
// posted to the target, whose thread then takes the result with Adopt(). A
// newer request makes older results worthless: they are dropped, and a
// listing under way stops early.
//
// Threads: one owner thread calls everything; the filter runs in the thread
// that lists (the background thread for ListInBackground), so it must be
// safe to call from there, and it is copied: it may run on for a moment
// after the listing is gone. The destructor (and a newer request) tells a
// background listing to stop and does not wait for it, since the owner
// usually holds the lock of the looper the answer is posted to; a stopped
// listing posts nothing more, though one already posting may still reach the
// target's looper, which checks the handler at dispatch.

#include <support/String.h>
#include <support/SupportDefs.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class BHandler;

struct folder_entry {
    BString name;
    bool isFolder = false;
};

class B_EXPORT BFolderListing {
public:
    // Decides whether a file (never a folder) is listed: its name and path.
    using Filter = std::function<bool(const char* name, const char* path)>;

    BFolderListing();
    ~BFolderListing();
    BFolderListing(const BFolderListing&) = delete;
    BFolderListing& operator=(const BFolderListing&) = delete;

    void SetFilter(Filter filter) { fFilter = std::move(filter); }
    void SetShowHidden(bool show) { fShowHidden = show; }
    bool ShowsHidden() const { return fShowHidden; }

    // Lists folder now. B_OK, or the error that kept the folder from being
    // read (B_ENTRY_NOT_FOUND, B_PERMISSION_DENIED, B_NOT_A_DIRECTORY, ...),
    // in which case the entries stay as they were.
    status_t List(const char* folder);
    // Lists folder in the background; when done, posts a message what to
    // target (which must be in a looper) with "generation" (int64, for
    // Adopt), "status" (int32) and "folder" (string).
    void ListInBackground(const char* folder, BHandler* target, uint32 what);
    // Takes the background result of that generation when it is the newest
    // request; returns its status (B_CANCELED when it was not). On success
    // the entries and the folder are the new ones.
    status_t Adopt(int64 generation);
    // Whether a background listing has been asked for and not adopted.
    bool IsListing() const;

    const char* Folder() const { return fFolder.String(); }
    int32 CountEntries() const { return int32(fEntries.size()); }
    const folder_entry& EntryAt(int32 index) const { return fEntries.at(size_t(index)); }
    // The index of the entry with that name, or -1.
    int32 IndexOf(const char* name) const;
    // The folder's path joined with an entry's name.
    BString PathOf(int32 index) const;

    // The work itself, for any thread: the sorted, filtered entries of folder.
    // cancel (may be null) stops it early (the result is then incomplete).
    static status_t Read(const char* folder, const Filter& filter, bool showHidden, std::vector<folder_entry>* out,
                         const std::atomic<bool>* cancel = nullptr);
    // The order of the listing (folders first, then by name).
    static bool Before(const folder_entry& a, const folder_entry& b);
    // Name order alone, as Before uses it (< 0, 0, > 0).
    static int CompareNames(const char* a, const char* b);

private:
    struct Job;

    Filter fFilter;
    bool fShowHidden = false;
    BString fFolder;
    std::vector<folder_entry> fEntries;
    std::atomic<int64> fGeneration{0};
    std::shared_ptr<Job> fJob;
    std::thread fThread;

    void StopListing();
};
