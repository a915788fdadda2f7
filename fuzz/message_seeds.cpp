// Writes the seed corpus of the BMessage fuzz targets into the folder given:
// the byte forms of messages like the ones the kit carries, nested a little.

#include <app/Message.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void Write(const std::string& folder, const char* name, const BMessage& m)
{
    const std::vector<uint8> bytes = m.Flatten();
    std::string path = folder + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 64;
    }
    BMessage extension(B_FOURCC('n', 'u', 'b', 'r'));
    extension.AddRect("selection_rect", BRect(0, 0, 99, 49));
    extension.AddInt32("nubrel/depth", 20);
    extension.AddInt32("nubrel/noise", 10);
    extension.AddBool("nubrel/preview", true);
    extension.AddPointer("preview_invoker", nullptr);
    extension.AddString("label", "Generating nubrel");
    extension.AddFloat("percentage", 0.25f);
    extension.AddColor("colour", make_color(1, 2, 3, 4));
    Write(argv[1], "extension", extension);

    BMessage nested = extension;
    for (int i = 0; i < 4; ++i) {
        BMessage outer(B_FOURCC('n', 'e', 's', 't'));
        outer.AddMessage("m", &nested);
        outer.AddInt64("level", i);
        nested = outer;
    }
    Write(argv[1], "nested", nested);
    Write(argv[1], "empty", BMessage());
    return 0;
}
