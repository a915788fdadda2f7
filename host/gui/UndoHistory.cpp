/*
 * Holds pictures oldest first, with fPresent as the index of the current one: undo steps lie
 * before it, redo steps after. Undo and Redo only move the index; Push and Reset change the list.
 */
#include "UndoHistory.h"

namespace {

size_t PixelBytes(const std::shared_ptr<const Picture>& picture)
{
    return picture ? picture->RowBytes() * size_t(picture->Height()) : 0;
}

}  // namespace

UndoHistory::UndoHistory(size_t maxSteps, size_t maxBytes) : fMaxSteps(maxSteps), fMaxBytes(maxBytes) {}

void UndoHistory::Reset(std::shared_ptr<const Picture> picture)
{
    fPictures.clear();
    fPictures.push_back(std::move(picture));
    fPresent = 0;
}

void UndoHistory::Push(std::shared_ptr<const Picture> picture)
{
    if (fPictures.empty()) {
        Reset(std::move(picture));
        return;
    }
    // A new picture ends the redo branch, so everything after the present one is dropped.
    fPictures.resize(fPresent + 1);
    fPictures.push_back(std::move(picture));
    fPresent = fPictures.size() - 1;
    Trim();
}

std::shared_ptr<const Picture> UndoHistory::Undo()
{
    if (!CanUndo())
        return nullptr;
    --fPresent;
    return fPictures[fPresent];
}

std::shared_ptr<const Picture> UndoHistory::Redo()
{
    if (!CanRedo())
        return nullptr;
    ++fPresent;
    return fPictures[fPresent];
}

const std::shared_ptr<const Picture>& UndoHistory::Present() const
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::shared_ptr<const Picture> none;
    return fPictures.empty() ? none : fPictures[fPresent];
}

size_t UndoHistory::BytesKept() const
{
    size_t bytes = 0;
    // The present picture is not counted, so it alone never exceeds the byte limit.
    for (size_t i = 0; i < fPictures.size(); ++i)
        if (i != fPresent)
            bytes += PixelBytes(fPictures[i]);
    return bytes;
}

void UndoHistory::Trim()
{
    // The oldest undo step first; redo steps only once no undo step is left.
    while (fPictures.size() > 1 && (fPictures.size() - 1 > fMaxSteps || BytesKept() > fMaxBytes)) {
        if (fPresent > 0) {
            fPictures.erase(fPictures.begin());
            // Erasing the front shifts every index down, so this keeps fPresent on the same
            // picture.
            --fPresent;
        } else {
            fPictures.pop_back();
        }
    }
}
