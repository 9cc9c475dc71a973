// SPDX-License-Identifier: GPL-3.0-or-later
// What the viewer holds: the four image slots, the names of the two file
// slots, the flags of the slot handlers and blink, and the bookkeeping of the
// alignments and the look-ahead that run in the background. GUI-thread state:
// the worker never reads it.
#pragma once

#include <glib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "align/brightness_match.h"
#include "align/orientation.h"
#include "align/source_list.h"
#include "image/celestial_wcs_cache.h"
#include "image/image_record.h"
#include "marks/suspects_file.h"
#include "viewer/candidate_list.h"
#include "viewer/night_candidates.h"

constexpr int TEMPLATE_SLOT = 0;
constexpr int SUBJECT_SLOT = 1;
constexpr int ALIGNED_SLOT = 2;
constexpr int RESULT_SLOT = 3;

// The next subject and its template, read and aligned ahead of the user.
struct prepared_pair;
// A search of the whole batch under way (batch_search.h).
struct batch_search_job;

struct viewer_state {
    int current_slot = TEMPLATE_SLOT;                    // the slot shown in the image area
    image_ptr slot_image[4];                             // null when empty
    double slot_brightness_factor[4] = {1.0, 1.0, 1.0, 1.0};
    std::string slot_filename[2];     // template and subject file names, relative to FITS_PATH
    std::string slot_object_name[2];  // their object names
    int viewer_busy = 0;              // a display handler is running
    int blink_active = 0;             // blink mode is on
    int blink_phase = 0;              // 0: the aligned template is on show; 1: the subject
    int alignment_stale = 0;          // a file slot was loaded since the last alignment

    // The blink's brightness match: the aligned template scaled to the
    // subject (shown in the aligned slot while match_brightness is on; the
    // slot's own pixels stay the resampled template, which Save to FITS
    // writes), its fit, and whether the Result slot holds their difference.
    image_ptr aligned_matched;
    brightness_fit aligned_fit;
    bool match_brightness = true;
    bool result_is_difference = false;

    // The suspects kept in JPEG_PATH's suspects.csv, as last read or written;
    // those of the subject on show are drawn on every slot.
    std::vector<suspect_mark> suspects;
    // The orientation of the aligned template on show: it carries a mark
    // between the subject's pixels and the template's. None until the pair
    // on show is aligned.
    std::optional<orientation> aligned_orientation;

    // Why the aligned slot is empty, for its caption; empty while it is being
    // made or holds an image.
    std::string aligned_missing_reason;
    bool aligning = false;  // an alignment of the slots on show is under way
    // The slot that asked for the alignment under way (aligned or Result):
    // the one on show when it is back.
    int alignment_wanted_by = ALIGNED_SLOT;
    // The matched template and the difference of the aligned pair on show
    // are being made; why the Result holds no difference, for its caption.
    bool making_difference = false;
    std::string result_missing_reason;
    // The Result holds the search's PSF-matched difference, which the
    // brightness match's difference does not replace.
    bool result_is_search = false;
    // The subject's stars as the alignment on show found them, for its search.
    std::shared_ptr<const star_detection> aligned_subject_stars;
    // The search's candidates of the pair on show, and the list the panel shows.
    candidate_view_state candidates;
    // What the batch search kept of each pair, and the search under way
    // (null when none runs).
    night_candidates night;
    std::shared_ptr<batch_search_job> batch_job;
    // The aligned template, matched template and difference of a pair no
    // longer on show: never shown again, kept only so that the next
    // alignment's copies can reuse their buffers (no page faults).
    std::vector<image_ptr> stale_products;

    // What the viewer keeps of each file slot besides its image.
    std::vector<pixel_change> slot_comb[2];  // what the hot-pixel comb changed
    std::uint64_t slot_load_tag[2] = {0, 0};  // a new number at each load
    std::string slot_folder[2];               // the FITS_PATH each was read from
    std::uint64_t load_counter = 0;

    std::shared_ptr<prepared_pair> prepared;  // null when the look-ahead holds nothing
    std::uint64_t look_ahead_generation = 0;  // a look-ahead result of an older one is stale

    // The alignment of the slots on show: the inputs' generation moves on at
    // every load, and a result of an older generation is dropped.
    std::uint64_t alignment_generation = 0;
    bool alignment_start_pending = false;
    guint alignment_idle = 0;  // the main-loop source that starts it; 0 when none is queued

    // The celestial WCS of the files on show, for the pixel readout.
    celestial_wcs_cache sky_frames;
};

// The image slot n shows: the matched aligned template when there is one and
// matching is on, else the slot's own image.
inline const image_record* shown_image(const viewer_state& viewer, int n) {
    if (n == ALIGNED_SLOT && viewer.match_brightness && viewer.aligned_matched) return viewer.aligned_matched.get();
    return viewer.slot_image[n].get();
}
