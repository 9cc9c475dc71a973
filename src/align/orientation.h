// SPDX-License-Identifier: GPL-3.0-or-later
// The alignment's placement of a subject on its template: the subject ->
// template pixel transform (rigid: offset, rotation and mirroring; or with a
// scale, or affine), under the name its callers store it by.
#pragma once

#include "align/pixel_transform.h"

using orientation = pixel_transform;
