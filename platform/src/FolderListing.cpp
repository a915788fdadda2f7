/*
 * Reads a folder into sorted entries, either directly with List or on a thread with
 * ListInBackground. The thread writes its result into a shared Job and posts a message carrying
 * the job's generation; the receiver hands that number to Adopt, which moves the result into
 * fEntries and fFolder. Starting either kind of listing raises fGeneration, so an overtaken answer
 * is refused with B_CANCELED. A failed read leaves the former folder and entries in place.
 */
#include <interface/FolderListing.h>

#include <app/Handler.h>
#include <app/Looper.h>
#include <app/Message.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

// Owned jointly by the listing and its thread through shared_ptr, so it lasts until both let go.
// generation and folder are set before the thread starts and then only read; lock guards done,
// status and entries.
struct BFolderListing::Job {
    int64 generation = 0;
    BString folder;
    std::atomic<bool> cancel{false};
    std::mutex lock;
    bool done = false;
    status_t status = B_OK;
    std::vector<folder_entry> entries;
};

namespace {

status_t FromErrno(int error)
{
    switch (error) {
        case ENOENT: return B_ENTRY_NOT_FOUND;
        case EACCES:
        case EPERM: return B_PERMISSION_DENIED;
        case ENOTDIR: return B_NOT_A_DIRECTORY;
        case ENOMEM: return B_NO_MEMORY;
        default: return B_ERROR;
    }
}

BString Join(const char* folder, const char* name)
{
    BString path(folder);
    if (path.Length() == 0 || path.String()[path.Length() - 1] != '/')
        path += "/";
    path += name;
    return path;
}

}  // namespace

BFolderListing::BFolderListing() = default;

BFolderListing::~BFolderListing()
{
    StopListing();
}

void BFolderListing::StopListing()
{
    // Told to stop, the thread posts nothing and touches nothing of ours
    // (it shares only the job). It is not joined: the owner usually holds
    // its window's lock here, and a thread about to post its answer waits
    // for that very lock, so joining would hang the window.
    if (fJob)
        fJob->cancel.store(true);
    if (fThread.joinable())
        fThread.detach();
}

int BFolderListing::CompareNames(const char* a, const char* b)
{
    while (*a && *b) {
        auto ca = uint8(*a), cb = uint8(*b);
        // The casts to uint8 matter: bytes of UTF-8 names can be negative as char, which the ctype
        // functions do not accept.
        if (std::isdigit(ca) && std::isdigit(cb)) {
            // Digit runs by their value: skip leading zeros, then the longer
            // run is the larger number, else the first differing digit.
            while (*a == '0' && std::isdigit(uint8(a[1])))
                a++;
            while (*b == '0' && std::isdigit(uint8(b[1])))
                b++;
            const char* ra = a;
            const char* rb = b;
            while (std::isdigit(uint8(*ra)))
                ra++;
            while (std::isdigit(uint8(*rb)))
                rb++;
            // "img9" sorts before "img10" because its run is shorter. No number is computed, so
            // long runs cannot overflow.
            if (ra - a != rb - b)
                return ra - a < rb - b ? -1 : 1;
            for (; a < ra; a++, b++)
                if (*a != *b)
                    return *a < *b ? -1 : 1;
            continue;
        }
        int la = std::tolower(ca), lb = std::tolower(cb);
        if (la != lb)
            return la < lb ? -1 : 1;
        a++;
        b++;
    }
    // One name is a prefix of the other here, and the shorter comes first.
    if (*a || *b)
        return *a ? 1 : -1;
    return 0;
}

bool BFolderListing::Before(const folder_entry& a, const folder_entry& b)
{
    if (a.isFolder != b.isFolder)
        return a.isFolder;
    int c = CompareNames(a.name.String(), b.name.String());
    if (c != 0)
        return c < 0;
    // CompareNames calls "A" and "a", or "a01" and "a1", equal. The byte order settles these, so
    // the result does not depend on the order in which readdir delivers them.
    return std::strcmp(a.name.String(), b.name.String()) < 0;
}

status_t BFolderListing::Read(const char* folder, const Filter& filter, bool showHidden,
                              std::vector<folder_entry>* out, const std::atomic<bool>* cancel)
{
    // out must not be null and is emptied even when the call fails.
    out->clear();
    if (!folder || !*folder)
        return B_BAD_VALUE;
    DIR* dir = opendir(folder);
    if (!dir)
        return FromErrno(errno);
    int fd = dirfd(dir);
    while (dirent* d = readdir(dir)) {
        // A cancelled read still returns B_OK, with the entries gathered so far. Whoever passes
        // cancel must test it before using them, as Adopt does.
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        const char* name = d->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (!showHidden && name[0] == '.')
            continue;
        bool isFolder = d->d_type == DT_DIR;
        if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
            // A link counts as what it leads to; a broken one as a file.
            struct stat st;
            // Some file systems report DT_UNKNOWN, so the type is asked for here. The flag 0 makes
            // fstatat follow links.
            isFolder = fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        } else if (d->d_type != DT_DIR && d->d_type != DT_REG) {
            continue;  // devices, sockets, pipes: nothing to open
        }
        // Folders bypass the filter, or the user could not navigate through them.
        if (!isFolder && filter && !filter(name, Join(folder, name).String()))
            continue;
        out->push_back({BString(name), isFolder});
    }
    closedir(dir);
    std::sort(out->begin(), out->end(), Before);
    return B_OK;
}

status_t BFolderListing::List(const char* folder)
{
    // A background listing still under way is overtaken.
    fGeneration.fetch_add(1);
    if (fJob)
        fJob->cancel.store(true);
    std::vector<folder_entry> entries;
    // Read into a local vector, so a failure leaves fEntries and fFolder matching each other.
    status_t status = Read(folder, fFilter, fShowHidden, &entries);
    if (status != B_OK)
        return status;
    fEntries = std::move(entries);
    fFolder.SetTo(folder);
    return B_OK;
}

void BFolderListing::ListInBackground(const char* folder, BHandler* target, uint32 what)
{
    // Must come before fThread is assigned: assigning to a std::thread that is still joinable ends
    // the program.
    StopListing();
    auto job = std::make_shared<Job>();
    // fetch_add returns the former value, so with the counter at 4 both it and the job become 5.
    job->generation = fGeneration.fetch_add(1) + 1;
    job->folder.SetTo(folder ? folder : "");
    fJob = job;
    // Copied for the thread, which must not read the members. The filter itself runs there, so
    // whatever it uses must be fit for another thread.
    Filter filter = fFilter;
    bool hidden = fShowHidden;
    BLooper* looper = target ? target->Looper() : nullptr;
    fThread = std::thread([job, filter, hidden, looper, target, what] {
        std::vector<folder_entry> entries;
        status_t status = Read(job->folder.String(), filter, hidden, &entries, &job->cancel);
        {
            // The result is stored before the message is posted, so Adopt finds done set when the
            // answer arrives.
            std::lock_guard<std::mutex> guard(job->lock);
            job->entries = std::move(entries);
            job->status = status;
            job->done = true;
        }
        if (looper && !job->cancel.load()) {
            BMessage message(what);
            message.AddInt64("generation", job->generation);
            message.AddInt32("status", status);
            message.AddString("folder", job->folder.String());
            looper->PostMessage(&message, target);
        }
    });
}

status_t BFolderListing::Adopt(int64 generation)
{
    // This copy keeps the job alive past fJob.reset() below; otherwise its mutex could be
    // destroyed while guard still holds it.
    std::shared_ptr<Job> job = fJob;
    // If answer 5 arrives after listing 6 began, it is refused and job 6 stays in place.
    if (!job || job->generation != generation || generation != fGeneration.load())
        return B_CANCELED;
    std::lock_guard<std::mutex> guard(job->lock);
    if (!job->done || job->cancel.load())
        return B_CANCELED;
    status_t status = job->status;
    if (status == B_OK) {
        fEntries = std::move(job->entries);
        fFolder = job->folder;
    }
    fJob.reset();
    return status;
}

bool BFolderListing::IsListing() const
{
    return fJob != nullptr;
}

int32 BFolderListing::IndexOf(const char* name) const
{
    for (size_t i = 0; i < fEntries.size(); i++)
        if (name && fEntries[i].name == name)
            return int32(i);
    return -1;
}

BString BFolderListing::PathOf(int32 index) const
{
    // An index out of range gives an empty string.
    if (index < 0 || size_t(index) >= fEntries.size())
        return BString();
    return Join(fFolder.String(), fEntries[size_t(index)].name.String());
}
