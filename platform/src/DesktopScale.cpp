/*
 * Works out the desktop's scale from two text settings. DesktopScale() gathers them from the
 * environment and the X server, and DesktopScaleFrom() applies the rule, using Number() to reject
 * text that isn't a plain positive number and Rounded() to bring the result into range.
 */
#include "DesktopScale.h"

// Only the types: libX11 is reached through the dynamic loader.
#include <X11/Xlib.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32 kMaxScale = 4;

// A positive number, or 0 when text is none.
double Number(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    double value = std::strtod(begin, &end);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    // The whole text has to be used up, apart from trailing blanks: "2 " gives 2, while "2x",
    // "inf" and "-1" give 0.
    if (end == begin || !end || *end != '\0' || !std::isfinite(value) || value <= 0)
        return 0;
    return value;
}

int32 Rounded(double scale)
{
    // Adding a half before floor sends 1.5 to 2 and 1.25 to 1; 0.4 becomes 0 and is raised to 1.
    return std::clamp<int32>(int32(std::floor(scale + 0.5)), 1, kMaxScale);
}

// The value of Xft.dpi in the server's resource string, or "".
std::string XftDpi()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return "";
    // Loaded at the first call that gets here and kept for the life of the process; a failed load
    // isn't tried again.
    static void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY);
    if (!x11)
        return "";
    using Open = Display* (*)(const char*);
    using Close = int (*)(Display*);
    using Resources = char* (*)(Display*);
    auto open = reinterpret_cast<Open>(::dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<Close>(::dlsym(x11, "XCloseDisplay"));
    auto resources = reinterpret_cast<Resources>(::dlsym(x11, "XResourceManagerString"));
    if (!open || !close || !resources)
        return "";
    // A null name makes Xlib use DISPLAY, tested above.
    Display* connection = open(nullptr);
    if (!connection)
        return "";
    std::string value;
    // One "name:\tvalue" a line; the string belongs to the connection.
    if (const char* all = resources(connection)) {
        const char* at = all;
        while (at && *at) {
            const char* end = std::strchr(at, '\n');
            std::string line(at, end ? size_t(end - at) : std::strlen(at));
            // Searching backwards from position 0 can match only at the start of the line. The 8
            // below is the length of this prefix, and if several lines match, the last one wins.
            if (line.rfind("Xft.dpi:", 0) == 0) {
                value = line.substr(8);
                value.erase(0, value.find_first_not_of(" \t"));
            }
            at = end ? end + 1 : nullptr;
        }
    }
    // The value is a copy by now, since closing frees the string it was read from.
    close(connection);
    return value;
}

}  // namespace

int32 DesktopScaleFrom(const std::string& gdkScale, const std::string& xftDpi)
{
    if (double scale = Number(gdkScale); scale > 0)
        return Rounded(scale);
    // 96 dpi is scale 1, so 192 gives 2 and 120 gives 1.25, rounded to 1.
    if (double dpi = Number(xftDpi); dpi > 0)
        return Rounded(dpi / 96.0);
    return 1;
}

int32 DesktopScale()
{
    const char* gdk = std::getenv("GDK_SCALE");
    return DesktopScaleFrom(gdk ? gdk : "", XftDpi());
}
