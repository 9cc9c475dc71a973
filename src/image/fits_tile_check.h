// A look at the raw headers of a FITS file before CFITSIO walks its units.
#pragma once

// False when an extension of the file announces a tile-compressed image
// (ZIMAGE = T) whose ZNAXIS, image axes (ZNAXISn) or tile sizes (ZTILEn, which
// may be absent) are not each one plain integer of at least 1: a card
// missing, repeated, not a number, 0 or less. CFITSIO divides by the tile
// sizes as soon as it moves to such a unit, and a tile size of 0 ends the
// program with a floating-point exception, so such files are refused before
// it gets there; so are such units with an unquoted card value longer than
// any number, on which CFITSIO's integer conversion overflows a buffer. True for every other file, and for one that cannot be read:
// CFITSIO then reports its own failure.
bool fits_tile_parameters_sound(const char* path);
