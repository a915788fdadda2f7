// Fuzz target: any bytes through BMessage::Unflatten end in a message or a
// clear refusal that leaves the target as it was, never a crash, a hang or
// unbounded memory; what it accepts flattens back to bytes it accepts again,
// unchanged, and the messages it holds can be read out level by level.

#include <app/Message.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32 kSentinel = B_FOURCC('k', 'e', 'e', 'p');

// Every message field that holds a message, down to the last level.
void ReadNested(const BMessage& m, int32 depth)
{
    if (depth > B_MESSAGE_NESTING_LIMIT)
        __builtin_trap();  // Unflatten let through more levels than it promises
    const char* name = nullptr;
    type_code type = 0;
    int32 count = 0;
    for (int32 i = 0; m.GetInfo(B_MESSAGE_TYPE, i, &name, &type, &count) == B_OK; ++i) {
        for (int32 k = 0; k < count; ++k) {
            BMessage inner;
            if (m.FindMessage(name, k, &inner) == B_OK)
                ReadNested(inner, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BMessage m(kSentinel);
    m.AddInt32("kept", 42);
    if (m.Unflatten(data, size) != B_OK) {
        if (m.what != kSentinel || m.CountNames() != 1 || m.GetInt32("kept", 0) != 42)
            __builtin_trap();  // a refusal changed the message
        return 0;
    }
    const std::vector<uint8> flat = m.Flatten();
    BMessage again;
    if (again.Unflatten(flat.data(), flat.size()) != B_OK || again.Flatten() != flat)
        __builtin_trap();
    ReadNested(m, 0);
    return 0;
}
