#pragma once
// RecordingInvoker: a test double of the invoker through which the add-on
// sends progress and preview messages. It keeps a copy of every message
// instead of delivering it and logs its "label" or "percentage" field as
// "label TEXT" or "percentage VALUE" (VALUE with %.9g) into a CallLog that may
// be shared with a RecordingAccessor. One thread at a time, except that
// OnInvoke may hand work to other threads and wait for them.

#include <app/Invoker.h>
#include <app/Message.h>

#include <functional>
#include <string>
#include <vector>

using CallLog = std::vector<std::string>;

// An invoker that keeps, instead of delivering, a copy of every message sent
// through it, and logs its "label" or "percentage" field. OnInvoke (may be
// empty) runs inside each Invoke, after the recording, on the calling thread.
class RecordingInvoker : public BInvoker {
public:
    explicit RecordingInvoker(CallLog* log = nullptr, BMessage* model = nullptr);

    status_t Invoke(BMessage* message = nullptr) override;

    std::vector<BMessage> sent;
    std::vector<std::string> labels;
    std::vector<float> percentages;
    std::function<void(const BMessage&)> OnInvoke;

private:
    CallLog* fShared;
};

