// nubrel-docs: writes the manual page or the bash completion script from the
// command table, the same table nubrel --help is made from. The build runs
// it; it is not installed.
//
//   nubrel-docs man OUT ADDON VERSION
//   nubrel-docs bash OUT

#include "EffectHost.h"
#include "HelpText.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    const std::string what = argc > 2 ? argv[1] : "";
    std::string text;
    if (what == "man" && argc == 5) {
        Result<std::unique_ptr<AddOn>> addOn = AddOn::Load(argv[3]);
        if (!addOn) {
            std::fprintf(stderr, "nubrel-docs: %s\n", addOn.failure().message.c_str());
            return 1;
        }
        Result<std::unique_ptr<EffectHost>> host = EffectHost::Over(std::move(*addOn));
        text = ManPage(host ? DefaultsOf((*host)->GetSettings()) : SettingDefaults(), argv[4]);
    } else if (what == "bash" && argc == 3) {
        text = BashCompletion();
    } else {
        std::fprintf(stderr, "usage: nubrel-docs man OUT ADDON VERSION | nubrel-docs bash OUT\n");
        return 64;
    }
    const std::string out = argv[2];
    const std::string temporary = out + ".part";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file || std::fputs(text.c_str(), file) < 0 || std::fclose(file) != 0 ||
        std::rename(temporary.c_str(), out.c_str()) != 0) {
        std::perror(out.c_str());
        return 1;
    }
    return 0;
}
