// SPDX-License-Identifier: GPL-3.0-or-later
// The blink products of the pair on show in their slots: the matched
// template (the aligned slot while matching is on) and the difference (the
// Result), made on the worker after the aligned picture is shown, and
// dropped when another pair comes on show.
#pragma once

#include <cstdint>

#include "align/blink_products.h"
#include "viewer/viewer_state.h"
#include "viewer/window_alignment.h"

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

// The aligned template, matched template and difference of the pair on show
// go, because another image went into a file slot: no slot shows them again.
// Their buffers wait for the next alignment's copies (the newest three).
void drop_pair_products(tarvelox_app& app);

// The matched template and the difference go into their slots, and the
// fit into the status line after the alignment's own line.
void install_products(tarvelox_app& app, blink_products& products);

// The blink products of the alignment just shown, made on the worker after
// the aligned picture is on screen (they take about as long again as the
// resampling), and dropped if the slots have changed meanwhile.
void make_products_after(tarvelox_app& app, std::uint64_t generation, background_alignment& alignment);
