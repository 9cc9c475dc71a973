// SPDX-License-Identifier: GPL-3.0-or-later
// A look at the raw headers of a FITS file before CFITSIO walks its units.
#pragma once

// False when a header of the file would make CFITSIO end the program while it
// merely visits the units (a floating-point exception, or an abort on an
// overflowed buffer), so such files are refused before it gets there:
// - a tile-compressed image (ZIMAGE = T) whose ZNAXIS, image axes (ZNAXISn)
//   or tile sizes (ZTILEn, which may be absent) are not each one plain
//   integer of at least 1: a card missing, repeated, not a number, 0 or less;
// - such a unit whose Rice block size is not one such integer, or with a
//   compression value (a Z keyword or BLANK) longer than 28 characters, or
//   any unquoted value longer than any number;
// - an extension whose column name (TTYPEn) is an unquoted text of 70
//   characters or more.
// True for every other file, and for one that cannot be read: CFITSIO then
// reports its own failure. The check is the quick first line: the visit
// itself is also tried in a child process first, and the pixels of a
// compressed image are unpacked in one, because CFITSIO can crash in more
// ways than a look at the headers foresees.
bool fits_headers_safe_to_visit(const char* path);
