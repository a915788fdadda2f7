#pragma once
// UndoHistory: the document's pictures, one per Apply, for Undo and Redo.
//
// The present picture is always kept. Older ones (undo steps) and newer ones
// (redo steps, after an Undo) are kept while they fit both bounds: at most
// MaxSteps() pictures besides the present one, and at most MaxBytes() of
// pixels among them; the oldest undo steps go first, then the farthest redo
// steps. A new picture (Push) drops every redo step.
//
// The pictures are shared and never written to (the views and runs share
// them too). Threads: one at a time (the window's).

#include "Picture.h"

#include <cstddef>
#include <memory>
#include <vector>

class UndoHistory {
public:
    static constexpr size_t kDefaultMaxSteps = 20;
    static constexpr size_t kDefaultMaxBytes = size_t(512) << 20;  // 512 MiB

    explicit UndoHistory(size_t maxSteps = kDefaultMaxSteps, size_t maxBytes = kDefaultMaxBytes);

    // Forgets everything; picture becomes the present one (may be null).
    void Reset(std::shared_ptr<const Picture> picture);
    // picture becomes the present one; the one before is the first undo step.
    void Push(std::shared_ptr<const Picture> picture);
    bool CanUndo() const { return fPresent > 0; }
    bool CanRedo() const { return fPresent + 1 < fPictures.size(); }
    // The picture now present (null when there is none or nothing moved).
    std::shared_ptr<const Picture> Undo();
    std::shared_ptr<const Picture> Redo();
    const std::shared_ptr<const Picture>& Present() const;

    size_t UndoSteps() const { return fPresent; }
    size_t RedoSteps() const { return fPictures.empty() ? 0 : fPictures.size() - 1 - fPresent; }
    // Pixel bytes held besides the present picture.
    size_t BytesKept() const;
    size_t MaxSteps() const { return fMaxSteps; }
    size_t MaxBytes() const { return fMaxBytes; }

private:
    void Trim();

    size_t fMaxSteps;
    size_t fMaxBytes;
    std::vector<std::shared_ptr<const Picture>> fPictures;  // oldest first
    size_t fPresent = 0;
};
