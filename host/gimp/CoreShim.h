#pragma once
// Temporary stand-in for the host library's one effect run, until it lands.
#include "AddOn.h"
#include "Picture.h"
#include "Result.h"

#include <app/Invoker.h>
#include <app/MessageQueue.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct RunSpec {
    std::vector<std::pair<std::string, int32>> settings;
    uint32_t seed = 0;
    std::optional<BRect> selection;
};

struct RunOutcome {
    enum class State { Done, Cancelled, Failed } state = State::Done;
    Failure failure;
};

RunOutcome RunEffect(const AddOn& addOn, Picture& picture, const RunSpec& spec, BInvoker* progress,
                     BMessageQueue* cancel);
