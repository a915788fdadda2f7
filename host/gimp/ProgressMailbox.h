#pragma once
// ProgressMailbox: the invoker the add-on reports its progress through. It
// keeps the latest label ("label") and fraction ("percentage", 0 to 1) for
// whoever shows them (GIMP's progress bar, the dialog's bar), instead of
// delivering them to a looper: the add-on's thread writes, the GIMP thread
// reads whenever it gets round to it, and only the latest values matter.
//
// Threads: Invoke from the run's thread, Latest from any other.

#include <app/Invoker.h>

#include <cstdint>
#include <mutex>
#include <string>

class ProgressMailbox : public BInvoker {
public:
    static constexpr uint32 kProgress = B_FOURCC('n', 'p', 'r', 'g');

    ProgressMailbox();

    status_t Invoke(BMessage* message = nullptr) override;

    struct Report {
        std::string label;
        float fraction = 0;
        uint64_t serial = 0;  // grows with every report; 0 before the first
    };
    Report Latest() const;

private:
    mutable std::mutex fLock;
    Report fReport;
};
