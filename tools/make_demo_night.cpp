// SPDX-License-Identifier: GPL-3.0-or-later
// make_demo_night: writes the demo night (older templates and tonight's
// subjects of a handful of galaxy fields, two with a supernova) into a folder
// and prints its truth table. Run with --help for the options.
#include <cstdio>
#include <cstring>
#include <string>

#include "star_field/demo_night.h"

namespace {

const char* const HELP = R"(Usage: make_demo_night [--small] FOLDER

Writes the demo night into FOLDER (made if missing): templates/ with older
images of galaxy fields and subjects/ with tonight's, in folders by date, and
the truth table as README.txt and truth.csv. The marker file .generated is
written last, once everything else is complete. The same options always give
the same files.

  --small   frames of a quarter of the width and height, for tests
  --help    show this text
)";

}  // namespace

int main(int argc, char** argv) {
    bool small = false;
    const char* folder = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(HELP, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--small") == 0) {
            small = true;
        } else if (argv[i][0] == '-' || folder != nullptr) {
            std::fprintf(stderr, "make_demo_night: unexpected argument %s (see --help)\n", argv[i]);
            return 2;
        } else {
            folder = argv[i];
        }
    }
    if (folder == nullptr) {
        std::fprintf(stderr, "make_demo_night: give the folder to write into (see --help)\n");
        return 2;
    }
    int status = 0;
    const std::unique_ptr<demo_night> night = demo_night_write(folder, small, status);
    if (!night) return 1;
    std::printf("make_demo_night: wrote %zu images into %s\n\n", night->files.size(), folder);
    std::fputs(demo_night_readme(*night).c_str(), stdout);
    return 0;
}
