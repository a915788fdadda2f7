/*
 * Wraps a std::string in calls that accept null text, negative counts and offsets outside the
 * string, treating them as nothing to do or as an empty result. Lengths and offsets count bytes,
 * not characters, so callers with UTF-8 text must choose the boundaries themselves.
 */
#include <support/String.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

BString::BString(const char* text) : fData(text ? text : "") {}

BString::BString(const char* text, int32 length)
{
    SetTo(text, length);
}

BString& BString::operator=(const char* text)
{
    return SetTo(text);
}

BString& BString::SetTo(const char* text)
{
    fData.assign(text ? text : "");
    return *this;
}

BString& BString::SetTo(const char* text, int32 length)
{
    fData.clear();
    return Append(text, length);
}

BString& BString::Append(const char* text)
{
    if (text)
        fData.append(text);
    return *this;
}

BString& BString::Append(const char* text, int32 length)
{
    if (text && length > 0)
        fData.append(text, strnlen(text, size_t(length)));
    return *this;
}

BString& BString::Append(char c, int32 count)
{
    if (count > 0)
        fData.append(size_t(count), c);
    return *this;
}

BString& BString::operator<<(int32 value)
{
    fData += std::to_string(value);
    return *this;
}

BString& BString::Truncate(int32 newLength)
{
    if (newLength < 0)
        newLength = 0;
    if (size_t(newLength) < fData.size())
        fData.resize(size_t(newLength));
    return *this;
}

BString& BString::Remove(int32 from, int32 count)
{
    if (from < 0 || count <= 0 || size_t(from) >= fData.size())
        return *this;
    // A count that runs past the end removes just what is there.
    fData.erase(size_t(from), size_t(count));
    return *this;
}

char BString::ByteAt(int32 index) const
{
    if (index < 0 || size_t(index) >= fData.size())
        return 0;
    return fData[size_t(index)];
}

BString& BString::SetToFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures. It uses up its argument list, so it gets a copy and leaves
    // args for the second pass.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        fData.clear();
    } else {
        // One byte extra for the terminator that vsnprintf writes, cut off again below.
        fData.assign(size_t(n) + 1, '\0');
        std::vsnprintf(fData.data(), size_t(n) + 1, format, args);
        fData.resize(size_t(n));
    }
    va_end(args);
    return *this;
}
