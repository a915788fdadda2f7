#pragma once
// AddOnOutput: while it lives, what the add-on prints on standard output
// (its "CancelQueue: ..." line) comes out as nubrel messages marked as the
// add-on's ("nubrel: add-on: CancelQueue: ..."), through a pipe and a
// thread of its own, so that it neither reaches image bytes on standard
// output nor tears a progress line. For --debug runs.
//
// Make it on the run's thread just before the effect and let it go right
// after (standard output is the process's own again then).

#include <thread>

class AddOnOutput {
public:
    AddOnOutput();
    ~AddOnOutput();
    AddOnOutput(const AddOnOutput&) = delete;
    AddOnOutput& operator=(const AddOnOutput&) = delete;

private:
    int fSaved = -1;
    std::thread fReader;
};
