// Prints the canonical tarvelox.config with the two paths given, for setting
// up a working folder: tarvelox-write-config FITS_PATH JPEG_PATH
#include <cstdio>

#include "core/config.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarvelox-write-config FITS_PATH JPEG_PATH > tarvelox.config\n");
        return 2;
    }
    std::fputs(canonical_config_text(argv[1], argv[2]).c_str(), stdout);
    return 0;
}
