/*
 * Stores a message as a what code and an ordered list of named fields, each with one type and a
 * list of values held as raw bytes. The typed Add, Find and Replace methods are thin layers over
 * AddData, FindData and ReplaceData, which check name, type and index. Flatten writes the list as
 * one run of bytes, and ForEachFlatValue walks that form for the checks, for Unflatten and for the
 * text dump. A held message is itself stored in byte form, and AddMessage and Unflatten limit how
 * deep such messages nest.
 */
#include <app/Message.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The wildcard works on the asking side only; AddData refuses to store a field of type B_ANY_TYPE.
bool Matches(type_code want, type_code have)
{
    return want == B_ANY_TYPE || want == have;
}

// Reads the byte form of a message in place: the what code and the field
// count, then per field its name, type, value count and values, each length
// first. Every read checks the bytes left, so a damaged form ends in false.
class FlatReader {
public:
    // Null data counts as size 0, so the first read fails instead of following the pointer.
    FlatReader(const uint8* data, size_t size) : fData(data), fSize(data ? size : 0) {}

    bool Read32(uint32* value)
    {
        // fPos never passes fSize, so the subtraction cannot wrap, whereas adding a length to fPos
        // first could overflow.
        if (fSize - fPos < 4)
            return false;
        // Names and values of odd length leave later numbers unaligned, so they are copied out.
        // The byte order is the host's, as in Flatten.
        std::memcpy(value, fData + fPos, 4);
        fPos += 4;
        return true;
    }
    // A length, then that many bytes.
    bool ReadBlock(const uint8** bytes, uint32* length)
    {
        // The length is checked against what is left after its own four bytes; a length of 0
        // passes and gives an empty block.
        if (!Read32(length) || fSize - fPos < *length)
            return false;
        *bytes = fData + fPos;
        fPos += *length;
        return true;
    }

private:
    const uint8* fData;
    size_t fSize;
    size_t fPos = 0;
};

// One value seen in place. The name and data point into bytes owned by someone else, so a visitor
// that wants to keep them must copy them. The index is the value's position in its field, and
// count is that field's total.
struct FlatValue {
    std::string_view name;
    type_code type;
    int32 index;
    int32 count;
    const uint8* data;
    size_t size;
};

// Calls visit(const FlatValue&) for each value of the byte form, in order;
// false when the form is damaged (after visiting what came before).
template <typename Visit> bool ForEachFlatValue(const uint8* data, size_t size, uint32* what, Visit&& visit)
{
    FlatReader reader(data, size);
    uint32 code = 0, fields = 0;
    if (!reader.Read32(&code) || !reader.Read32(&fields))
        return false;
    // Set as soon as the header is read, so the caller has the code even if a later field proves
    // damaged.
    if (what)
        *what = code;
    // Bytes after the last field are not looked at, so a form with extra bytes at its end still
    // counts as whole.
    for (uint32 i = 0; i < fields; ++i) {
        const uint8* name = nullptr;
        uint32 nameLength = 0, type = 0, count = 0;
        if (!reader.ReadBlock(&name, &nameLength) || !reader.Read32(&type) || !reader.Read32(&count))
            return false;
        // A field with a count of 0 gets no visit, so visitors do not learn of it. An overstated
        // count ends in false once the bytes run out, since each value takes at least its four
        // length bytes.
        for (uint32 k = 0; k < count; ++k) {
            FlatValue value{std::string_view(reinterpret_cast<const char*>(name), nameLength), type,
                            int32(k), int32(count), nullptr, 0};
            uint32 length = 0;
            if (!reader.ReadBlock(&value.data, &length))
                return false;
            value.size = length;
            visit(value);
        }
    }
    return true;
}

// Whether bytes are a message as Unflatten reads it (its own fields only:
// the values are not looked into).
bool IsFlatMessage(const uint8* data, size_t size)
{
    return ForEachFlatValue(data, size, nullptr, [](const FlatValue&) {});
}

// Whether the messages held in the fields of a well-formed byte form nest
// at most levels deep (0: it holds none). A message field whose bytes are no
// message is plain data. Recursion is bounded by levels; each byte form is
// walked once for its own fields and once by its holder.
bool NestsWithin(const uint8* data, size_t size, int32 levels)
{
    // The walk's own result is ignored here, so callers must have checked the form with
    // IsFlatMessage or built it with Flatten.
    bool within = true;
    ForEachFlatValue(data, size, nullptr, [&](const FlatValue& v) {
        // A visitor cannot stop the walk, so after the first failure the remaining values are just
        // passed over.
        if (!within || v.type != B_MESSAGE_TYPE || !IsFlatMessage(v.data, v.size))
            return;
        // If A holds B and B holds C, A passes with levels 2: B is tried with 1 and C with 0, and
        // C holds nothing. With levels 1, B is tried with 0 and fails because it holds C.
        within = levels > 0 && NestsWithin(v.data, v.size, levels - 1);
    });
    return within;
}

} // namespace

// Shows the code as four characters, highest byte first, if each is printable ASCII, and otherwise
// as hex: 0x41424344 gives 'ABCD', while 1 gives 0x00000001.
BString type_code_name(type_code type)
{
    char c[4] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
    bool printable = true;
    for (char ch : c)
        printable = printable && ch >= 0x20 && ch < 0x7f;
    BString out;
    if (printable)
        out.SetToFormat("'%c%c%c%c'", c[0], c[1], c[2], c[3]);
    else
        out.SetToFormat("0x%08" PRIx32, type);
    return out;
}

BMessage::BMessage() = default;

BMessage::BMessage(uint32 command) : what(command) {}

// The copy owns its own fields, but the target stays behind: a copy starts without one.
BMessage::BMessage(const BMessage& other)
    : what(other.what), fFields(other.fFields), fTarget(nullptr), fHasTarget(false)
{
}

// Leaves this message's own target as it was; only the code and the fields are taken over.
BMessage& BMessage::operator=(const BMessage& other)
{
    if (this != &other) {
        what = other.what;
        fFields = other.fFields;
    }
    return *this;
}

BMessage::~BMessage() = default;

// A linear search that returns the first match. The pointer goes stale when a field is added or
// removed, because the fields sit in a container that moves them.
BMessage::Field* BMessage::FindField(const char* name)
{
    if (!name)
        return nullptr;
    for (Field& f : fFields)
        if (f.name == name)
            return &f;
    return nullptr;
}

const BMessage::Field* BMessage::FindField(const char* name) const
{
    // The cast lets both forms share one search, which changes nothing.
    return const_cast<BMessage*>(this)->FindField(name);
}

// Null stands for every kind of miss: no such name, another type, or an index out of range.
// FindData tells these apart.
const std::vector<uint8>* BMessage::Value(const char* name, type_code type, int32 index) const
{
    const Field* f = FindField(name);
    if (!f || !Matches(type, f->type) || index < 0 || size_t(index) >= f->values.size())
        return nullptr;
    return &f->values[size_t(index)];
}

int32 BMessage::CountNames(type_code type) const
{
    int32 n = 0;
    for (const Field& f : fFields)
        if (Matches(type, f.type))
            ++n;
    return n;
}

// The index counts only fields of the asked type. With fields int32, string, int32, asking for
// B_INT32_TYPE at index 1 gives the third field. The name handed out points into the message, so
// it lasts only as long as that field.
status_t BMessage::GetInfo(type_code type, int32 index, const char** name, type_code* typeFound,
                           int32* countFound) const
{
    if (index < 0)
        return B_BAD_INDEX;
    int32 n = 0;
    for (const Field& f : fFields) {
        if (!Matches(type, f.type))
            continue;
        if (n++ == index) {
            if (name)
                *name = f.name.c_str();
            if (typeFound)
                *typeFound = f.type;
            if (countFound)
                *countFound = int32(f.values.size());
            return B_OK;
        }
    }
    // With no match at all the type is at fault; with some matches the index was too high.
    return n == 0 ? B_BAD_TYPE : B_BAD_INDEX;
}

status_t BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound) const
{
    const Field* f = FindField(name);
    if (!f)
        return B_NAME_NOT_FOUND;
    if (typeFound)
        *typeFound = f->type;
    if (countFound)
        *countFound = int32(f->values.size());
    return B_OK;
}

bool BMessage::HasData(const char* name, type_code type, int32 index) const
{
    return Value(name, type, index) != nullptr;
}

status_t BMessage::RemoveName(const char* name)
{
    if (!name)
        return B_BAD_VALUE;
    for (auto it = fFields.begin(); it != fFields.end(); ++it) {
        if (it->name == name) {
            fFields.erase(it);
            return B_OK;
        }
    }
    return B_NAME_NOT_FOUND;
}

// Values after the removed one move down by an index, so a loop that removes several should run
// from the last to the first.
status_t BMessage::RemoveData(const char* name, int32 index)
{
    Field* f = FindField(name);
    if (!f)
        return B_NAME_NOT_FOUND;
    if (index < 0 || size_t(index) >= f->values.size())
        return B_BAD_INDEX;
    f->values.erase(f->values.begin() + index);
    // A field goes with its last value, so CountNames does not count an empty one.
    if (f->values.empty())
        RemoveName(name);
    return B_OK;
}

status_t BMessage::MakeEmpty()
{
    fFields.clear();
    return B_OK;
}

// Appends a copy of the bytes, creating the field on first use. A name keeps one type: two int32
// values under "x" make one field with two values, and a string added to "x" then gives
// B_BAD_TYPE. Null data is accepted with zero bytes and stores an empty value. The last two
// parameters are ignored.
status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
                           bool, int32)
{
    if (!name || numBytes < 0 || (numBytes > 0 && !data) || type == B_ANY_TYPE)
        return B_BAD_VALUE;
    Field* f = FindField(name);
    if (f && f->type != type)
        return B_BAD_TYPE;
    if (!f) {
        fFields.push_back(Field{name, type, {}});
        // Taken after push_back, which may move the fields.
        f = &fFields.back();
    }
    const uint8* p = static_cast<const uint8*>(data);
    f->values.emplace_back(p, p + numBytes);
    return B_OK;
}

// Each typed method passes the address of its own parameter, which is enough because AddData
// copies the bytes before returning. The size stored here is the one FindFixed later insists on.
status_t BMessage::AddInt8(const char* n, int8 v) { return AddData(n, B_INT8_TYPE, &v, sizeof v); }
status_t BMessage::AddInt16(const char* n, int16 v) { return AddData(n, B_INT16_TYPE, &v, sizeof v); }
status_t BMessage::AddInt32(const char* n, int32 v) { return AddData(n, B_INT32_TYPE, &v, sizeof v); }
status_t BMessage::AddInt64(const char* n, int64 v) { return AddData(n, B_INT64_TYPE, &v, sizeof v); }
status_t BMessage::AddBool(const char* n, bool v) { return AddData(n, B_BOOL_TYPE, &v, sizeof v); }
status_t BMessage::AddFloat(const char* n, float v) { return AddData(n, B_FLOAT_TYPE, &v, sizeof v); }
status_t BMessage::AddDouble(const char* n, double v) { return AddData(n, B_DOUBLE_TYPE, &v, sizeof v); }
status_t BMessage::AddRect(const char* n, BRect v) { return AddData(n, B_RECT_TYPE, &v, sizeof v); }
status_t BMessage::AddPoint(const char* n, BPoint v) { return AddData(n, B_POINT_TYPE, &v, sizeof v); }
status_t BMessage::AddColor(const char* n, rgb_color v) { return AddData(n, B_RGB_COLOR_TYPE, &v, sizeof v); }

// Stores the address itself, not what it points to, so the object stays the caller's and must
// outlive any use of the pointer read back.
status_t BMessage::AddPointer(const char* n, const void* v)
{
    return AddData(n, B_POINTER_TYPE, &v, sizeof v);
}

status_t BMessage::AddString(const char* n, const char* v)
{
    if (!v)
        return B_BAD_VALUE;
    // The + 1 stores the closing NUL, which FindString requires: "abc" takes 4 bytes and an empty
    // string 1.
    return AddData(n, B_STRING_TYPE, v, ssize_t(std::strlen(v) + 1));
}

status_t BMessage::AddString(const char* n, const BString& v)
{
    return AddString(n, v.String());
}

// Stores a snapshot: later changes to v do not reach this message.
status_t BMessage::AddMessage(const char* n, const BMessage* v)
{
    if (!v)
        return B_BAD_VALUE;
    std::vector<uint8> flat = v->Flatten();
    // Held here, v's own messages go one level deeper: refuse what could not
    // be read back.
    if (!NestsWithin(flat.data(), flat.size(), B_MESSAGE_NESTING_LIMIT - 1))
        return B_NOT_ALLOWED;
    return AddData(n, B_MESSAGE_TYPE, flat.data(), ssize_t(flat.size()));
}

// Writes the form FlatReader reads, with numbers in host byte order. A message with one int8 field
// named "a" takes 26 bytes: 8 for the header, 5 for the name, 4 for the type, 4 for the count and
// 5 for the value.
std::vector<uint8> BMessage::Flatten() const
{
    std::vector<uint8> out;
    auto put32 = [&](uint32 v) {
        // The offset is kept rather than a pointer, because resize may move the buffer.
        const size_t at = out.size();
        out.resize(at + 4);
        std::memcpy(out.data() + at, &v, 4);
    };
    put32(what);
    put32(uint32(fFields.size()));
    for (const Field& f : fFields) {
        put32(uint32(f.name.size()));
        out.insert(out.end(), f.name.begin(), f.name.end());
        put32(f.type);
        put32(uint32(f.values.size()));
        for (const auto& v : f.values) {
            put32(uint32(v.size()));
            out.insert(out.end(), v.begin(), v.end());
        }
    }
    return out;
}

// Replaces the code and fields, or leaves this message untouched on failure. The shape is checked
// before the depth, because NestsWithin expects a well-formed form.
status_t BMessage::Unflatten(const void* data, size_t size)
{
    const uint8* bytes = static_cast<const uint8*>(data);
    // Check first, so that damaged or too deeply nested bytes cost no copies.
    if (!IsFlatMessage(bytes, size))
        return B_BAD_VALUE;
    if (!NestsWithin(bytes, size, B_MESSAGE_NESTING_LIMIT))
        return B_NOT_ALLOWED;
    // Built aside and moved in at the end, so data may even lie inside one of this message's own
    // fields, as when FindMessage reads into the message it searches.
    BMessage result;
    ForEachFlatValue(bytes, size, &result.what, [&](const FlatValue& v) {
        // Values come field by field, so index 0 marks the start of a new field and later indexes
        // belong to the last one pushed.
        if (v.index == 0) {
            result.fFields.push_back(Field{std::string(v.name), v.type, {}});
            // The check above has already walked this many values, so the count cannot exceed what
            // the input really holds.
            result.fFields.back().values.reserve(size_t(v.count));
        }
        result.fFields.back().values.emplace_back(v.data, v.data + v.size);
    });
    what = result.what;
    fFields = std::move(result.fFields);
    return B_OK;
}

// Gives a pointer into the message, not a copy; it holds until that value is changed or removed.
// The checks run from name to type to index, so the error names the first thing that failed.
// Either output may be null.
status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
                            ssize_t* numBytes) const
{
    if (!name)
        return B_BAD_VALUE;
    const Field* f = FindField(name);
    if (!f)
        return B_NAME_NOT_FOUND;
    if (!Matches(type, f->type))
        return B_BAD_TYPE;
    if (index < 0 || size_t(index) >= f->values.size())
        return B_BAD_INDEX;
    const auto& v = f->values[size_t(index)];
    if (data)
        *data = v.data();
    if (numBytes)
        *numBytes = ssize_t(v.size());
    return B_OK;
}

// Copies out a value whose size must equal that of T, since AddData lets raw bytes of any length
// carry any concrete type. On failure the output is not written, and the Get methods build on
// that.
template <typename T>
status_t BMessage::FindFixed(const char* name, type_code type, int32 index, T* out) const
{
    const void* data = nullptr;
    ssize_t size = 0;
    status_t status = FindData(name, type, index, &data, &size);
    if (status != B_OK)
        return status;
    if (size_t(size) != sizeof(T))
        return B_BAD_TYPE;
    // Checked after the lookup, so a null output still reports a missing name or wrong type first.
    if (!out)
        return B_BAD_VALUE;
    std::memcpy(out, data, sizeof(T));
    return B_OK;
}

status_t BMessage::FindInt8(const char* n, int32 i, int8* v) const { return FindFixed(n, B_INT8_TYPE, i, v); }
status_t BMessage::FindInt16(const char* n, int32 i, int16* v) const { return FindFixed(n, B_INT16_TYPE, i, v); }
status_t BMessage::FindInt32(const char* n, int32 i, int32* v) const { return FindFixed(n, B_INT32_TYPE, i, v); }
status_t BMessage::FindInt64(const char* n, int32 i, int64* v) const { return FindFixed(n, B_INT64_TYPE, i, v); }
// A stored bool is one byte that may hold any value (raw data, a byte form
// from elsewhere); reading it straight into a bool would be undefined.
status_t BMessage::FindBool(const char* n, int32 i, bool* v) const
{
    uint8 byte = 0;
    // A null v is passed on as null, so FindFixed answers B_BAD_VALUE and the write below is not
    // reached. A stored byte of 2 reads as true.
    status_t status = FindFixed(n, B_BOOL_TYPE, i, v ? &byte : nullptr);
    if (status == B_OK)
        *v = byte != 0;
    return status;
}
status_t BMessage::FindFloat(const char* n, int32 i, float* v) const { return FindFixed(n, B_FLOAT_TYPE, i, v); }
status_t BMessage::FindDouble(const char* n, int32 i, double* v) const { return FindFixed(n, B_DOUBLE_TYPE, i, v); }
status_t BMessage::FindRect(const char* n, int32 i, BRect* v) const { return FindFixed(n, B_RECT_TYPE, i, v); }
status_t BMessage::FindPoint(const char* n, int32 i, BPoint* v) const { return FindFixed(n, B_POINT_TYPE, i, v); }
status_t BMessage::FindPointer(const char* n, int32 i, void** v) const { return FindFixed(n, B_POINTER_TYPE, i, v); }
status_t BMessage::FindColor(const char* n, int32 i, rgb_color* v) const { return FindFixed(n, B_RGB_COLOR_TYPE, i, v); }

status_t BMessage::FindString(const char* name, int32 index, const char** value) const
{
    const void* data = nullptr;
    ssize_t size = 0;
    status_t status = FindData(name, B_STRING_TYPE, index, &data, &size);
    if (status != B_OK)
        return status;
    // Raw data can carry the string type without a closing NUL; handing that out would let the
    // caller read past its end.
    if (size < 1 || static_cast<const char*>(data)[size - 1] != '\0')
        return B_BAD_TYPE;
    // Unlike the fixed-size finds, a null output is accepted, which makes the call a test for
    // presence. The text stays owned by the message.
    if (value)
        *value = static_cast<const char*>(data);
    return B_OK;
}

status_t BMessage::FindString(const char* name, int32 index, BString* value) const
{
    const char* text = nullptr;
    status_t status = FindString(name, index, &text);
    if (status == B_OK && value)
        value->SetTo(text);
    return status;
}

// Unflattens the held bytes into value, which keeps its old contents if that fails; errors from
// Unflatten are passed on.
status_t BMessage::FindMessage(const char* name, int32 index, BMessage* value) const
{
    const void* data = nullptr;
    ssize_t size = 0;
    status_t status = FindData(name, B_MESSAGE_TYPE, index, &data, &size);
    if (status != B_OK)
        return status;
    if (!value)
        return B_BAD_VALUE;
    return value->Unflatten(data, size_t(size));
}

// Overwrites one existing value and never adds a field. The type must match exactly, with no
// wildcard, but the new value may differ in length. The data must not lie inside the value being
// replaced, as assign does not allow that.
status_t BMessage::ReplaceData(const char* name, type_code type, int32 index, const void* data,
                               ssize_t numBytes)
{
    if (!name || numBytes < 0 || (numBytes > 0 && !data))
        return B_BAD_VALUE;
    Field* f = FindField(name);
    if (!f)
        return B_NAME_NOT_FOUND;
    if (f->type != type)
        return B_BAD_TYPE;
    if (index < 0 || size_t(index) >= f->values.size())
        return B_BAD_INDEX;
    const uint8* p = static_cast<const uint8*>(data);
    f->values[size_t(index)].assign(p, p + numBytes);
    return B_OK;
}

// Works on index 0 only; further values of the field stay as they are.
template <typename T>
status_t BMessage::ReplaceFixed(const char* name, type_code type, const T& value)
{
    return ReplaceData(name, type, 0, &value, sizeof(T));
}

status_t BMessage::ReplaceInt8(const char* n, int8 v) { return ReplaceFixed(n, B_INT8_TYPE, v); }
status_t BMessage::ReplaceInt16(const char* n, int16 v) { return ReplaceFixed(n, B_INT16_TYPE, v); }
status_t BMessage::ReplaceInt32(const char* n, int32 v) { return ReplaceFixed(n, B_INT32_TYPE, v); }
status_t BMessage::ReplaceInt64(const char* n, int64 v) { return ReplaceFixed(n, B_INT64_TYPE, v); }
status_t BMessage::ReplaceBool(const char* n, bool v) { return ReplaceFixed(n, B_BOOL_TYPE, v); }
status_t BMessage::ReplaceFloat(const char* n, float v) { return ReplaceFixed(n, B_FLOAT_TYPE, v); }
status_t BMessage::ReplaceDouble(const char* n, double v) { return ReplaceFixed(n, B_DOUBLE_TYPE, v); }
status_t BMessage::ReplaceRect(const char* n, BRect v) { return ReplaceFixed(n, B_RECT_TYPE, v); }
status_t BMessage::ReplacePoint(const char* n, BPoint v) { return ReplaceFixed(n, B_POINT_TYPE, v); }
status_t BMessage::ReplacePointer(const char* n, const void* v) { return ReplaceFixed(n, B_POINTER_TYPE, v); }

status_t BMessage::ReplaceString(const char* n, const char* v)
{
    if (!v)
        return B_BAD_VALUE;
    return ReplaceData(n, B_STRING_TYPE, 0, v, ssize_t(std::strlen(v) + 1));
}

int32 BMessage::GetInt32(const char* name, int32 defaultValue) const
{
    // The parameter doubles as the result: a failed find leaves it alone, so the default comes
    // back.
    FindInt32(name, &defaultValue);
    return defaultValue;
}

bool BMessage::GetBool(const char* name, bool defaultValue) const
{
    FindBool(name, &defaultValue);
    return defaultValue;
}

float BMessage::GetFloat(const char* name, float defaultValue) const
{
    FindFloat(name, &defaultValue);
    return defaultValue;
}

// The result points either into the message or at the caller's default, so it must not outlive the
// one it came from.
const char* BMessage::GetString(const char* name, const char* defaultValue) const
{
    FindString(name, &defaultValue);
    return defaultValue;
}

namespace {

// The readable form, written straight into one string: each value once, and
// messages held in fields read in place, so the work follows the output's
// size. Held messages are shown down to B_MESSAGE_NESTING_LIMIT levels.
class Dumper {
public:
    explicit Dumper(std::string& out) : fOut(out) {}

    // Takes the values through a callback, so the same code prints a live message's fields and a
    // byte form. No newline follows the closing brace; Line or PrintToStream adds it.
    template <typename Fields> void Message(uint32 what, int32 depth, Fields&& forEachValue)
    {
        Format("BMessage(%s) {\n", type_code_name(what).String());
        forEachValue([&](const FlatValue& v) { Line(v, depth); });
        fOut.append(size_t(depth) * 4, ' ');
        fOut += '}';
    }

private:
    void Line(const FlatValue& v, int32 depth)
    {
        fOut.append(size_t(depth + 1) * 4, ' ');
        fOut += '"';
        // Appended directly, because Format would cut a long name at its buffer size.
        AppendText(v.name);
        fOut += '"';
        if (v.count > 1)
            Format("[%" PRId32 "]", v.index);
        Format(" %s = ", type_code_name(v.type).String());
        Value(v, depth);
        fOut += '\n';
    }

    void Value(const FlatValue& v, int32 depth)
    {
        // A message field whose bytes are no message falls through to Scalar, which has no case
        // for it, and ends up as hex.
        if (v.type == B_MESSAGE_TYPE && IsFlatMessage(v.data, v.size)) {
            // The outermost message has depth 0, so a held one is printed at depths 1 to the
            // limit. This also bounds the recursion.
            if (depth + 1 > B_MESSAGE_NESTING_LIMIT) {
                Format("BMessage { nested deeper than %" PRId32 " levels: %zu bytes not shown }",
                       B_MESSAGE_NESTING_LIMIT, v.size);
                return;
            }
            uint32 what = 0;
            // An extra walk just for the code, which has to be printed before the values.
            ForEachFlatValue(v.data, v.size, &what, [](const FlatValue&) {});
            Message(what, depth + 1, [&](auto&& line) { ForEachFlatValue(v.data, v.size, nullptr, line); });
            return;
        }
        if (!Scalar(v))
            Bytes(v);
    }

    template <typename T> bool Get(const FlatValue& v, T* out)
    {
        if (v.size != sizeof(T))
            return false;
        std::memcpy(out, v.data, sizeof(T));
        return true;
    }

    // The value in its type's own form; false when it has none (or the
    // wrong size for its type).
    bool Scalar(const FlatValue& v)
    {
        // Each case checks the size before writing, so a false result leaves the output unchanged
        // and Value can print the bytes instead. Format returns true, which lets it close the &&
        // chain.
        switch (v.type) {
        case B_INT8_TYPE: { int8 x; return Get(v, &x) && Format("%d", x); }
        case B_INT16_TYPE: { int16 x; return Get(v, &x) && Format("%d", x); }
        // Shown both ways: -1 gives "-1 (0xffffffff)".
        case B_INT32_TYPE: { int32 x; return Get(v, &x) && Format("%" PRId32 " (0x%08" PRIx32 ")", x, uint32(x)); }
        case B_INT64_TYPE: { int64 x; return Get(v, &x) && Format("%" PRId64, x); }
        // Read as a byte for the same reason as in FindBool.
        case B_BOOL_TYPE: { uint8 x; return Get(v, &x) && Format("%s", x ? "true" : "false"); }
        case B_FLOAT_TYPE: { float x; return Get(v, &x) && Format("%g", double(x)); }
        case B_DOUBLE_TYPE: { double x; return Get(v, &x) && Format("%g", x); }
        case B_POINTER_TYPE: { void* x; return Get(v, &x) && Format("%p", x); }
        case B_RECT_TYPE: {
            BRect r;
            return Get(v, &r) && Format("BRect(l:%g, t:%g, r:%g, b:%g)", double(r.left), double(r.top),
                                        double(r.right), double(r.bottom));
        }
        case B_POINT_TYPE: { BPoint p; return Get(v, &p) && Format("BPoint(x:%g, y:%g)", double(p.x), double(p.y)); }
        case B_STRING_TYPE:
            if (v.size == 0 || v.data[v.size - 1] != 0)
                return false;
            fOut += '"';
            AppendText(std::string_view(reinterpret_cast<const char*>(v.data), v.size));
            fOut += '"';
            return true;
        default:
            return false;
        }
    }

    // Shows at most 32 bytes: a 40-byte value prints its size, the first 32 in hex and then "
    // ...".
    void Bytes(const FlatValue& v)
    {
        Format("%zu bytes:", v.size);
        for (size_t i = 0; i < v.size && i < 32; ++i)
            Format(" %02x", v.data[i]);
        if (v.size > 32)
            fOut += " ...";
    }

    // Text up to its first NUL, as C strings show it.
    void AppendText(std::string_view text) { fOut.append(text.substr(0, text.find('\0'))); }

    // The attribute has the compiler check arguments against the format; its numbers are 2 and 3
    // because the hidden this is argument 1.
    bool Format(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char buffer[256];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        // vsnprintf returns the full length even when it cuts the text, so n is capped: 300
        // characters wanted means 255 appended.
        if (n > 0)
            fOut.append(buffer, std::min(size_t(n), sizeof buffer - 1));
        return true;
    }

    std::string& fOut;
};

} // namespace

// Passes the live fields to Dumper as FlatValues that borrow their bytes, so the outer message is
// printed without being flattened.
BString BMessage::ToString() const
{
    std::string out;
    Dumper(out).Message(what, 0, [this](auto&& line) {
        for (const Field& f : fFields)
            for (size_t k = 0; k < f.values.size(); ++k)
                line(FlatValue{f.name, f.type, int32(k), int32(f.values.size()), f.values[k].data(), f.values[k].size()});
    });
    return BString(std::string_view(out));
}

void BMessage::PrintToStream() const
{
    std::printf("%s\n", ToString().String());
}
