#pragma once
// BMessage: a what code and named, typed fields. Each field has one type code
// and one or more values, kept in the order they were added.
//
// A message owns all of its data; FindData/FindString hand out pointers into
// it that stay valid until the field is changed or removed, or the message is
// emptied or destroyed. Copies are deep and independent. A Find of a missing
// name, of the wrong type or of an index past the end returns a non-zero status
// and leaves the out value untouched. Pointer fields store the address only;
// the message never owns what they point to.
//
// Messages nest: a B_MESSAGE_TYPE field holds a whole message (AddMessage,
// FindMessage), which may hold messages in turn. Real messages nest a few
// levels; B_MESSAGE_NESTING_LIMIT bounds it, so that reading and dumping
// hostile bytes stays bounded in time, memory and stack.
//
// Not thread-safe: one thread at a time.

#include <app/AppDefs.h>
#include <interface/GraphicsDefs.h>
#include <interface/Point.h>
#include <interface/Rect.h>
#include <support/String.h>

#include <memory>
#include <string>
#include <vector>

class BHandler;

// How many levels of messages a message may hold inside one another (1: its
// fields may hold messages, but those hold none).
constexpr int32 B_MESSAGE_NESTING_LIMIT = 100;

class B_EXPORT BMessage {
public:
    uint32 what = 0;

    BMessage();
    explicit BMessage(uint32 what);
    BMessage(const BMessage& other);
    BMessage& operator=(const BMessage& other);
    virtual ~BMessage();

    // Fields.
    int32 CountNames(type_code type = B_ANY_TYPE) const;
    // The index-th field of the given type (B_ANY_TYPE: of any type).
    status_t GetInfo(type_code type, int32 index, const char** name, type_code* typeFound,
                     int32* countFound = nullptr) const;
    status_t GetInfo(const char* name, type_code* typeFound, int32* countFound = nullptr) const;
    bool HasData(const char* name, type_code type = B_ANY_TYPE, int32 index = 0) const;
    status_t RemoveName(const char* name);
    status_t RemoveData(const char* name, int32 index = 0);
    status_t MakeEmpty();
    bool IsEmpty() const { return fFields.empty(); }

    // Adding a value to a field of another type fails with B_BAD_TYPE.
    status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
                     bool fixedSize = true, int32 numItems = 1);
    status_t AddInt8(const char* name, int8 value);
    status_t AddInt16(const char* name, int16 value);
    status_t AddInt32(const char* name, int32 value);
    status_t AddInt64(const char* name, int64 value);
    status_t AddBool(const char* name, bool value);
    status_t AddFloat(const char* name, float value);
    status_t AddDouble(const char* name, double value);
    status_t AddString(const char* name, const char* value);
    status_t AddString(const char* name, const BString& value);
    status_t AddRect(const char* name, BRect value);
    status_t AddPoint(const char* name, BPoint value);
    status_t AddPointer(const char* name, const void* value);
    // Stores a copy of value; B_NOT_ALLOWED when value's own messages already
    // nest B_MESSAGE_NESTING_LIMIT levels, so that the result could not be
    // read back.
    status_t AddMessage(const char* name, const BMessage* value);
    status_t AddColor(const char* name, rgb_color value);

    status_t FindData(const char* name, type_code type, int32 index, const void** data,
                      ssize_t* numBytes) const;
    status_t FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const
    {
        return FindData(name, type, 0, data, numBytes);
    }
    status_t FindInt8(const char* name, int32 index, int8* value) const;
    status_t FindInt16(const char* name, int32 index, int16* value) const;
    status_t FindInt32(const char* name, int32 index, int32* value) const;
    status_t FindInt64(const char* name, int32 index, int64* value) const;
    status_t FindBool(const char* name, int32 index, bool* value) const;
    status_t FindFloat(const char* name, int32 index, float* value) const;
    status_t FindDouble(const char* name, int32 index, double* value) const;
    status_t FindString(const char* name, int32 index, const char** value) const;
    status_t FindString(const char* name, int32 index, BString* value) const;
    status_t FindRect(const char* name, int32 index, BRect* value) const;
    status_t FindPoint(const char* name, int32 index, BPoint* value) const;
    status_t FindPointer(const char* name, int32 index, void** value) const;
    status_t FindMessage(const char* name, int32 index, BMessage* value) const;
    status_t FindColor(const char* name, int32 index, rgb_color* value) const;

    status_t FindInt8(const char* name, int8* value) const { return FindInt8(name, 0, value); }
    status_t FindInt16(const char* name, int16* value) const { return FindInt16(name, 0, value); }
    status_t FindInt32(const char* name, int32* value) const { return FindInt32(name, 0, value); }
    status_t FindInt64(const char* name, int64* value) const { return FindInt64(name, 0, value); }
    status_t FindBool(const char* name, bool* value) const { return FindBool(name, 0, value); }
    status_t FindFloat(const char* name, float* value) const { return FindFloat(name, 0, value); }
    status_t FindDouble(const char* name, double* value) const { return FindDouble(name, 0, value); }
    status_t FindString(const char* name, const char** value) const { return FindString(name, 0, value); }
    status_t FindString(const char* name, BString* value) const { return FindString(name, 0, value); }
    status_t FindRect(const char* name, BRect* value) const { return FindRect(name, 0, value); }
    status_t FindPoint(const char* name, BPoint* value) const { return FindPoint(name, 0, value); }
    status_t FindPointer(const char* name, void** value) const { return FindPointer(name, 0, value); }
    status_t FindMessage(const char* name, BMessage* value) const { return FindMessage(name, 0, value); }
    status_t FindColor(const char* name, rgb_color* value) const { return FindColor(name, 0, value); }

    // Replace the index-th value of an existing field of the same type.
    status_t ReplaceData(const char* name, type_code type, int32 index, const void* data,
                         ssize_t numBytes);
    status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes)
    {
        return ReplaceData(name, type, 0, data, numBytes);
    }
    status_t ReplaceInt8(const char* name, int8 value);
    status_t ReplaceInt16(const char* name, int16 value);
    status_t ReplaceInt32(const char* name, int32 value);
    status_t ReplaceInt64(const char* name, int64 value);
    status_t ReplaceBool(const char* name, bool value);
    status_t ReplaceFloat(const char* name, float value);
    status_t ReplaceDouble(const char* name, double value);
    status_t ReplaceString(const char* name, const char* value);
    status_t ReplaceRect(const char* name, BRect value);
    status_t ReplacePoint(const char* name, BPoint value);
    status_t ReplacePointer(const char* name, const void* value);

    // Convenience getters with a default for a missing field.
    int32 GetInt32(const char* name, int32 defaultValue) const;
    bool GetBool(const char* name, bool defaultValue) const;
    float GetFloat(const char* name, float defaultValue) const;
    const char* GetString(const char* name, const char* defaultValue) const;

    bool HasInt32(const char* name, int32 index = 0) const { return HasData(name, B_INT32_TYPE, index); }
    bool HasBool(const char* name, int32 index = 0) const { return HasData(name, B_BOOL_TYPE, index); }
    bool HasFloat(const char* name, int32 index = 0) const { return HasData(name, B_FLOAT_TYPE, index); }
    bool HasString(const char* name, int32 index = 0) const { return HasData(name, B_STRING_TYPE, index); }
    bool HasRect(const char* name, int32 index = 0) const { return HasData(name, B_RECT_TYPE, index); }
    bool HasPointer(const char* name, int32 index = 0) const { return HasData(name, B_POINTER_TYPE, index); }

    // A self-contained byte form of the message (what code and fields), and
    // its inverse; Unflatten leaves the message as it was on bad input:
    // B_BAD_VALUE for damaged bytes, B_NOT_ALLOWED for messages held in
    // fields nesting deeper than B_MESSAGE_NESTING_LIMIT. (A message field
    // whose bytes are no message is kept as plain data.) Linear in size.
    std::vector<uint8> Flatten() const;
    status_t Unflatten(const void* data, size_t size);

    // A readable multi-line dump:  BMessage('_CNC') { "label" (CSTR) = "x" ... }
    // Held messages are shown to B_MESSAGE_NESTING_LIMIT levels (deeper ones,
    // which only raw AddData can store, as a note); the work is linear in the
    // dump's size.
    BString ToString() const;
    void PrintToStream() const;

    // Delivery bookkeeping of the kit (loopers and invokers): the handler this
    // message is addressed to, or null for the looper's preferred handler.
    BHandler* TargetHandler() const { return fTarget; }
    void SetTargetHandler(BHandler* handler) { fTarget = handler; }
    // Whether the message was posted with an explicit target handler.
    bool HasTargetHandler() const { return fHasTarget; }
    void SetHasTargetHandler(bool has) { fHasTarget = has; }

private:
    struct Field {
        std::string name;
        type_code type;
        std::vector<std::vector<uint8>> values;
    };
    Field* FindField(const char* name);
    const Field* FindField(const char* name) const;
    const std::vector<uint8>* Value(const char* name, type_code type, int32 index) const;
    template <typename T> status_t FindFixed(const char* name, type_code type, int32 index, T* out) const;
    template <typename T> status_t ReplaceFixed(const char* name, type_code type, const T& value);

    std::vector<Field> fFields;
    BHandler* fTarget = nullptr;
    bool fHasTarget = false;
};

// Readable form of a type code ("'LONG'").
B_EXPORT BString type_code_name(type_code type);
