// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the canonical tarvelox.config with the two paths given, for setting
// up a working folder: tarvelox-write-config FITS_PATH JPEG_PATH
#include <cstdio>

#include "core/config.h"
#include "core/program_answers.h"

namespace {

const char* const PROGRAM = "tarvelox-write-config";

const char* const USAGE =
    "Usage: tarvelox-write-config FITS_PATH JPEG_PATH > tarvelox.config\n"
    "Prints the canonical tarvelox.config for this version of Tarvelox, with\n"
    "FITS_PATH the folder of the images and JPEG_PATH the folder that saved\n"
    "images and the suspects list go to. Both should end in '/'.\n"
    "\n"
    "  -h, --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Exit status: 0 printed, 1 write error, 2 usage error.\n";

}  // namespace

int main(int argc, char** argv) {
    // A negative answer means the program should carry on; zero or more is already the exit
    // status.
    const int answered = answer_help_or_version(argc, argv, PROGRAM, USAGE);
    if (answered >= 0) return answered;
    // argc counts the program name too, so 3 means exactly two paths.
    if (argc != 3) {
        // Goes to stderr because stdout is normally redirected into tarvelox.config.
        std::fprintf(stderr, "usage: tarvelox-write-config FITS_PATH JPEG_PATH > tarvelox.config\n");
        return 2;
    }
    // Both paths go in as typed: a missing final '/' is neither reported nor added here. The
    // result of print_output becomes the exit status.
    return print_output(PROGRAM, canonical_config_text(argv[1], argv[2]));
}
