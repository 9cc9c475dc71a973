// A look at the raw headers of a FITS file before CFITSIO walks its units.
#pragma once

// False when an extension of the file announces a tile-compressed image
// (ZIMAGE = T) with a tile size of 0: ZTILEn = 0, or no ZTILE1 and ZNAXIS1 = 0.
// CFITSIO divides by it as soon as it moves to such a unit, which ends the
// program with a floating-point exception, so such files are refused before.
// True for every other file, and for one that cannot be read: CFITSIO then
// reports its own failure.
bool fits_tile_parameters_sound(const char* path);
