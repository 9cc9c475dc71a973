// SPDX-License-Identifier: GPL-3.0-or-later
// The candidate search on a pair once it is aligned: the PSF-matched
// subtraction, the aligned template's stars, the subject's celestial WCS and
// the candidates, one step after another, each step logged under the
// program's name.
#pragma once

#include <cstdint>
#include <string>

#include "align/alignment_run.h"
#include "align/star_detect.h"
#include "image/image_record.h"
#include "search/candidates.h"
#include "search/psf_matched_difference.h"

// Bytes a pixel of the subject that the search needs beyond the alignment's:
// the subject kept beside the aligned template (4), the difference's three
// float planes and their masks (up to 16, the masks freed before the
// score). On a 2048 x 2048 pair the search's peak measured 15 a pixel above
// the alignment's.
constexpr std::int64_t SEARCH_BYTES_PER_PIXEL = 16;

struct pair_search {
    psf_matched_difference difference;
    candidate_list list;
    // Why there are no candidates to trust ("the subtraction failed: ...",
    // "the search failed: ..."); empty when the search ran.
    std::string failure;
    // Why its candidates deserve less trust although it ran
    // (picture_template_warning); empty otherwise.
    std::string warning;
};

// The steps alone, quietly: subject against the template aligned to it in
// its frame, with the subject's stars as the alignment found them. The
// subject's WCS is read from subject_path. May throw std::bad_alloc.
pair_search search_aligned_images(const image_record& subject, const image_record& aligned_template,
                                  const star_detection& subject_stars, const std::string& subject_path,
                                  const candidate_settings& settings);

// Searches subject against the template aligned to it (outcome of a
// successful alignment that kept the subject). The subject's WCS is read
// from subject_path for the candidates' sky positions. Reports through
// gui_log and gui_error, each line beginning "program: "; a failure is
// reported and also returned; a warning is logged as a "*** WARNING: ..."
// line before the count of candidates. May throw std::bad_alloc.
pair_search search_aligned_pair(const image_record& subject, const alignment_outcome& outcome,
                                const std::string& subject_path, const candidate_settings& settings,
                                const char* program);
