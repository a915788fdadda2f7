/*
 * Wraps a std::string in an int32-based interface, so text work goes through one member, fData,
 * which also owns the storage. SetTo(), Append() and the stream operators return the object itself
 * and can be chained. The += operators and the text form of << forward to Append(). Copying and
 * moving are those of std::string.
 */
#pragma once
// BString: an owned, NUL-terminated byte string. Not thread-safe; one owner.

#include <support/SupportDefs.h>

#include <string>
#include <string_view>

class B_EXPORT BString {
public:
    BString() = default;
    BString(const char* text);
    BString(const char* text, int32 length);
    BString(std::string_view text) : fData(text) {}
    BString(const BString&) = default;
    BString(BString&&) noexcept = default;
    BString& operator=(const BString&) = default;
    BString& operator=(BString&&) noexcept = default;
    BString& operator=(const char* text);
    ~BString() = default;

    // Never null: an empty string gives "".
    const char* String() const { return fData.c_str(); }
    // The size_t size is narrowed to int32, so the count is only right for strings below 2 GiB.
    int32 Length() const { return int32(fData.size()); }
    bool IsEmpty() const { return fData.empty(); }

    BString& SetTo(const char* text);
    BString& SetTo(const char* text, int32 length);
    BString& Append(const char* text);
    BString& Append(const char* text, int32 length);
    BString& Append(char c, int32 count);
    BString& operator+=(const char* text) { return Append(text); }
    BString& operator+=(char c) { return Append(c, 1); }
    BString& operator<<(const char* text) { return Append(text); }
    BString& operator<<(int32 value);
    // Shortens the string to at most newLength bytes.
    BString& Truncate(int32 newLength);
    // Removes count bytes starting at from (clipped to the string).
    BString& Remove(int32 from, int32 count);
    // With no argument this empties the string, while the overload above takes the length to keep.
    BString& Truncate() { fData.clear(); return *this; }
    char ByteAt(int32 index) const;

    // The hidden this pointer counts as argument 1, so the format is argument 2 and the checked
    // values start at 3.
    BString& SetToFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool operator==(const BString& other) const { return fData == other.fData; }
    // Null counts as the empty string here, since std::string must not be compared with a null
    // pointer.
    bool operator==(const char* other) const { return fData == (other ? other : ""); }
    bool operator!=(const BString& other) const { return fData != other.fData; }
    bool operator<(const BString& other) const { return fData < other.fData; }

    // Gives a reference to the member itself, valid only as long as this object lives.
    const std::string& Std() const { return fData; }

private:
    std::string fData;
};
