#include <app/Message.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

bool Matches(type_code want, type_code have)
{
    return want == B_ANY_TYPE || want == have;
}

template <typename T> std::vector<uint8> Bytes(const T& value)
{
    std::vector<uint8> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

} // namespace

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

BMessage::BMessage(const BMessage& other)
    : what(other.what), fFields(other.fFields), fTarget(nullptr), fHasTarget(false)
{
}

BMessage& BMessage::operator=(const BMessage& other)
{
    if (this != &other) {
        what = other.what;
        fFields = other.fFields;
    }
    return *this;
}

BMessage::~BMessage() = default;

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
    return const_cast<BMessage*>(this)->FindField(name);
}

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

status_t BMessage::RemoveData(const char* name, int32 index)
{
    Field* f = FindField(name);
    if (!f)
        return B_NAME_NOT_FOUND;
    if (index < 0 || size_t(index) >= f->values.size())
        return B_BAD_INDEX;
    f->values.erase(f->values.begin() + index);
    if (f->values.empty())
        RemoveName(name);
    return B_OK;
}

status_t BMessage::MakeEmpty()
{
    fFields.clear();
    return B_OK;
}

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
        f = &fFields.back();
    }
    const uint8* p = static_cast<const uint8*>(data);
    f->values.emplace_back(p, p + numBytes);
    return B_OK;
}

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

status_t BMessage::AddPointer(const char* n, const void* v)
{
    return AddData(n, B_POINTER_TYPE, &v, sizeof v);
}

status_t BMessage::AddString(const char* n, const char* v)
{
    if (!v)
        return B_BAD_VALUE;
    return AddData(n, B_STRING_TYPE, v, ssize_t(std::strlen(v) + 1));
}

status_t BMessage::AddString(const char* n, const BString& v)
{
    return AddString(n, v.String());
}

status_t BMessage::AddMessage(const char* n, const BMessage* v)
{
    if (!v)
        return B_BAD_VALUE;
    std::vector<uint8> flat = v->Flatten();
    return AddData(n, B_MESSAGE_TYPE, flat.data(), ssize_t(flat.size()));
}

std::vector<uint8> BMessage::Flatten() const
{
    std::vector<uint8> out;
    auto put32 = [&](uint32 v) {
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

status_t BMessage::Unflatten(const void* data, size_t size)
{
    const uint8* p = static_cast<const uint8*>(data);
    size_t pos = 0;
    auto get32 = [&](uint32* v) {
        if (!p || size - pos < 4)
            return false;
        std::memcpy(v, p + pos, 4);
        pos += 4;
        return true;
    };
    BMessage result;
    uint32 count = 0;
    if (!get32(&result.what) || !get32(&count))
        return B_BAD_VALUE;
    for (uint32 i = 0; i < count; ++i) {
        uint32 len = 0, type = 0, values = 0;
        if (!get32(&len) || size - pos < len)
            return B_BAD_VALUE;
        Field f{std::string(reinterpret_cast<const char*>(p + pos), len), 0, {}};
        pos += len;
        if (!get32(&type) || !get32(&values))
            return B_BAD_VALUE;
        f.type = type;
        for (uint32 k = 0; k < values; ++k) {
            uint32 vlen = 0;
            if (!get32(&vlen) || size - pos < vlen)
                return B_BAD_VALUE;
            f.values.emplace_back(p + pos, p + pos + vlen);
            pos += vlen;
        }
        result.fFields.push_back(std::move(f));
    }
    what = result.what;
    fFields = std::move(result.fFields);
    return B_OK;
}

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
    if (size < 1 || static_cast<const char*>(data)[size - 1] != '\0')
        return B_BAD_TYPE;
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

const char* BMessage::GetString(const char* name, const char* defaultValue) const
{
    FindString(name, &defaultValue);
    return defaultValue;
}

namespace {

void AppendValue(BString& out, type_code type, const std::vector<uint8>& v, int depth);

} // namespace

static void DumpInto(const BMessage& m, BString& out, int depth);

namespace {

template <typename T> bool Get(const std::vector<uint8>& v, T* out)
{
    if (v.size() != sizeof(T))
        return false;
    std::memcpy(out, v.data(), sizeof(T));
    return true;
}

void AppendValue(BString& out, type_code type, const std::vector<uint8>& v, int depth)
{
    BString s;
    switch (type) {
    case B_INT8_TYPE: { int8 x; if (Get(v, &x)) s.SetToFormat("%d", x); break; }
    case B_INT16_TYPE: { int16 x; if (Get(v, &x)) s.SetToFormat("%d", x); break; }
    case B_INT32_TYPE: { int32 x; if (Get(v, &x)) s.SetToFormat("%" PRId32 " (0x%08" PRIx32 ")", x, uint32(x)); break; }
    case B_INT64_TYPE: { int64 x; if (Get(v, &x)) s.SetToFormat("%" PRId64, x); break; }
    case B_BOOL_TYPE: { uint8 x; if (Get(v, &x)) s = x ? "true" : "false"; break; }
    case B_FLOAT_TYPE: { float x; if (Get(v, &x)) s.SetToFormat("%g", double(x)); break; }
    case B_DOUBLE_TYPE: { double x; if (Get(v, &x)) s.SetToFormat("%g", x); break; }
    case B_POINTER_TYPE: { void* x; if (Get(v, &x)) s.SetToFormat("%p", x); break; }
    case B_RECT_TYPE: {
        BRect r;
        if (Get(v, &r))
            s.SetToFormat("BRect(l:%g, t:%g, r:%g, b:%g)", double(r.left), double(r.top), double(r.right), double(r.bottom));
        break;
    }
    case B_POINT_TYPE: { BPoint p; if (Get(v, &p)) s.SetToFormat("BPoint(x:%g, y:%g)", double(p.x), double(p.y)); break; }
    case B_STRING_TYPE:
        if (!v.empty() && v.back() == 0)
            s.SetToFormat("\"%s\"", reinterpret_cast<const char*>(v.data()));
        break;
    case B_MESSAGE_TYPE: {
        BMessage nested;
        if (nested.Unflatten(v.data(), v.size()) == B_OK) {
            DumpInto(nested, s, depth + 1);
        }
        break;
    }
    default:
        break;
    }
    if (s.IsEmpty()) {
        s.SetToFormat("%zu bytes:", v.size());
        for (size_t i = 0; i < v.size() && i < 32; ++i) {
            BString b;
            b.SetToFormat(" %02x", v[i]);
            s << b.String();
        }
        if (v.size() > 32)
            s << " ...";
    }
    out << s.String();
}

} // namespace

static void DumpInto(const BMessage& m, BString& out, int depth)
{
    BString head;
    head.SetToFormat("BMessage(%s) {\n", type_code_name(m.what).String());
    out << head.String();
    const std::string indent(size_t(depth + 1) * 4, ' ');
    for (int32 i = 0;; ++i) {
        const char* name = nullptr;
        type_code type = 0;
        int32 count = 0;
        if (m.GetInfo(B_ANY_TYPE, i, &name, &type, &count) != B_OK)
            break;
        for (int32 k = 0; k < count; ++k) {
            const void* data = nullptr;
            ssize_t size = 0;
            m.FindData(name, type, k, &data, &size);
            const uint8* p = static_cast<const uint8*>(data);
            std::vector<uint8> v(p, p + size);
            BString line;
            if (count > 1)
                line.SetToFormat("%s\"%s\"[%" PRId32 "] %s = ", indent.c_str(), name, k, type_code_name(type).String());
            else
                line.SetToFormat("%s\"%s\" %s = ", indent.c_str(), name, type_code_name(type).String());
            out << line.String();
            AppendValue(out, type, v, depth);
            out << "\n";
        }
    }
    out << std::string(size_t(depth) * 4, ' ').c_str() << "}";
}

BString BMessage::ToString() const
{
    BString out;
    DumpInto(*this, out, 0);
    return out;
}

void BMessage::PrintToStream() const
{
    std::printf("%s\n", ToString().String());
}
