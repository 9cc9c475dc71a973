// SPDX-License-Identifier: GPL-3.0-or-later
// The answers of every installed program to --help and --version, in the
// GNU form, with the version text built from the one version constant.
#pragma once

#include <string>

// "PROGRAM (Tarvelox) X.Y.Z", then the copyright and licence lines.
std::string version_text(const char* program);

// Prints help (or version_text of program) on standard output. Returns the
// exit status: 0, or 1 (said on standard error) when standard output cannot
// be written, so that a help page cut short is never taken for a whole one.
int print_help(const char* program, const char* help);
// The same for any text a program prints as its result.
int print_output(const char* program, const std::string& text);
int print_version(const char* program);

// When an argument before any "--" is "-h", "--help" or "--version", prints
// the first such answer and returns its exit status; -1 when none asks.
int answer_help_or_version(int argc, char** argv, const char* program, const char* help);
