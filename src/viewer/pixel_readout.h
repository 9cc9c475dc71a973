// The text of the pixel readout under the image.
#pragma once

#include <string>

#include "image/image_record.h"

constexpr const char* PIXEL_READOUT_IDLE = "Pixel value: --  (--,--)";

// "Pixel value: V  (x,y)" for the pixel (x, y) of image, "blank" in place of
// V for a blank pixel; the idle text outside the image or without one.
std::string pixel_readout_text(const image_record* image, int x, int y);
