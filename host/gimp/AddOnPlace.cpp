/*
 * Builds the list of folders to search and turns a failed opening into advice. SearchAround makes
 * the list from paths normalised by NormalFolder; OpenAddOnFor tries it and, on failure, looks at
 * the folders itself to tell an absent add-on from one that did not load.
 */
#include "AddOnPlace.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace {

// stat follows links, so a link to a regular file counts, while a folder of that name does not.
bool IsFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string NormalFolder(const std::string& path)
{
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    // Normalising keeps a trailing slash, which would make "/a/c/" and "/a/c" look like two
    // folders. The size test leaves the root "/" whole.
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal.empty() ? "." : normal;
}

AddOnSearch SearchAround(const std::string& base, const std::vector<std::string>& folders)
{
    AddOnSearch search;
    for (const std::string& folder : folders) {
        // With base "/opt/x/bin", "../lib" becomes "/opt/x/lib"; an absolute folder ignores base.
        // The first mention keeps its place in the order.
        const std::string normal = NormalFolder(folder.starts_with('/') ? folder : base + "/" + folder);
        if (std::find(search.folders.begin(), search.folders.end(), normal) == search.folders.end())
            search.folders.push_back(normal);
    }
    return search;
}

Result<std::unique_ptr<EffectHost>> OpenAddOnFor(const AddOnSearch& search, const std::string& who,
                                                 const std::string& start)
{
    Result<std::unique_ptr<EffectHost>> host = EffectHost::Open(search);
    // When the search has a path set, the host's own failure is returned as it is, with no list of
    // folders.
    if (host || !search.path.empty())
        return host;
    std::vector<std::string> looked;
    for (const std::string& folder : search.Folders()) {
        const std::string normal = NormalFolder(folder);
        if (IsFile(normal + "/" + AddOn::kFileName))
            return host;  // there, but it did not load: the failure says why
        if (std::find(looked.begin(), looked.end(), normal) == looked.end())
            looked.push_back(normal);
    }
    std::string list;
    // Three folders read "A, B and C". The test for the first comes before the test for the last,
    // so a single folder gets no " and ".
    for (size_t i = 0; i < looked.size(); ++i)
        list += (i == 0 ? "" : i + 1 == looked.size() ? " and " : ", ") + looked[i];
    return Fail(EX_UNAVAILABLE, std::string("no add-on ") + AddOn::kFileName + " found: " + who + " looked in " +
                                    list + "; install Nubrel there, or set NUBREL_ADDON_PATH to the folder that "
                                    "holds " + AddOn::kFileName + " in the environment " + start + " starts with");
}
