/*
 * Carries out one effect run on the calling thread: it turns the RunSpec into the message the
 * add-on reads, has the add-on accept the picture, seeds the random numbers and runs. The outcome
 * starts as Done, so only a cancel or a failure sets its state.
 */
#include "CoreShim.h"

#include "BitmapAccessor.h"
#include "Settings.h"

#include <app/Message.h>
#include <interface/GraphicsDefs.h>

#include <algorithm>
#include <cstdlib>

RunOutcome RunEffect(const AddOn& addOn, Picture& picture, const RunSpec& spec, BInvoker* progress,
                     BMessageQueue* cancel)
{
    RunOutcome outcome;
    Result<Settings> settings = Settings::FromAddOn(addOn);
    if (!settings) {
        outcome.state = RunOutcome::State::Failed;
        outcome.failure = settings.failure();
        return outcome;
    }
    BMessage extension;
    const int32 smallest = std::min(picture.Width(), picture.Height());
    // Each pair is a copy, so capping a value leaves the spec as it was. Names the add-on does not
    // have are passed over without an error.
    for (auto [name, value] : spec.settings) {
        const SettingSpec* s = settings->ByName(name);
        if (!s)
            continue;
        // The shift is capped at the shorter side: 900 on a 640 x 480 picture becomes 480.
        if (name == "max_shift")
            value = std::min(value, smallest);
        if (s->type == B_BOOL_TYPE)
            extension.AddBool(s->key.c_str(), value != 0);
        else
            extension.AddInt32(s->key.c_str(), value);
    }
    if (spec.selection)
        extension.AddRect("selection_rect", *spec.selection);
    // The message carries bare pointers here, so the invoker and the queue must outlive the run
    // below.
    if (progress)
        extension.AddPointer("progress_invoker", progress);
    if (cancel)
        extension.AddPointer("cancel_queue", cancel);
    const rgb_color black = make_color(0, 0, 0, 255), white = make_color(255, 255, 255, 255);
    extension.AddData("foreground_color", B_RGB_COLOR_TYPE, &black, sizeof black);
    extension.AddData("background_color", B_RGB_COLOR_TYPE, &white, sizeof white);
    std::unique_ptr<BitmapAccessor> accessor = addOn.MakeAccessor(picture.Bitmap(), nullptr);
    // A first call without a message asks whether the add-on takes this bitmap, before the real
    // run.
    if (!accessor || !accessor->IsValid() || addOn.Manipulate(accessor.get(), nullptr, true) != B_OK) {
        outcome.state = RunOutcome::State::Failed;
        outcome.failure = Fail(EX_UNAVAILABLE, addOn.Path() + ": the add-on does not take this picture");
        return outcome;
    }
    // Seeds the C library's generator, which the whole process shares, so it comes right before
    // the run: another use of std::rand in between would change the sequence.
    std::srand(spec.seed);
    status_t status = addOn.Manipulate(accessor.get(), &extension, false);
    if (status == B_CANCELED)
        outcome.state = RunOutcome::State::Cancelled;
    else if (status != B_OK) {
        outcome.state = RunOutcome::State::Failed;
        outcome.failure = Fail(EX_SOFTWARE, addOn.Path() + ": the effect failed: " + strstatus(status));
    }
    return outcome;
}
