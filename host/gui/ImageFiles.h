#pragma once
// Opening and saving pictures for the window, through the same codecs and
// atomic writer as the apply command: PNG, JPEG, TIFF or WebP by content when
// reading, by the name's extension when writing, the picture's own kind of
// pixels kept.
// Every failure comes back as one message that names the file.
//
// Free functions; each call is independent, any thread.

#include "Picture.h"
#include "Result.h"

#include <memory>
#include <string>
#include <vector>

struct OpenedPicture {
    std::unique_ptr<Picture> picture;
    std::vector<std::string> notes;  // things worth a line in the status bar
};

Result<OpenedPicture> LoadPicture(const std::string& path);

// Writes picture to path (the format by its extension: .png, .jpg, .tif,
// .webp and their kin); an existing file is replaced only once the new one
// is complete. notes receives what the user should hear (an alpha channel
// JPEG cannot keep).
Result<void> SavePicture(const Picture& picture, const std::string& path, std::vector<std::string>* notes);

// A deep copy (pixels and colour profile); null when memory runs out.
std::unique_ptr<Picture> CopyPicture(const Picture& picture);
