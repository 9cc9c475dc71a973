// SPDX-License-Identifier: GPL-3.0-or-later
// The night's report: one CSV record a subject, under a header record.
#pragma once

#include <string>
#include <vector>

#include "batch/night_pairs.h"
#include "batch/night_run.h"

// subject, template, object, status, x_offset, y_offset, rotation, mirrored,
// matches, confirmed, compared, rms, seconds, message, scale, model; when
// searched, then candidates and best_snr.
std::vector<std::string> night_report_header(bool searched = false);

// The record of one pair. The orientation and quality fields are empty
// unless an alignment was found; rotation is in radians, mirrored 0 or 1;
// seconds is empty for a subject without a template. When searched, the
// number of candidates and the S/N of the best (rank 1) follow, both empty
// where the pair was not searched or the search failed, best_snr also where
// it found none.
std::vector<std::string> night_report_fields(const night_pair& pair, const night_result& result,
                                             bool searched = false);

// The record of a file of the night that could not be read: in the subject
// or template column by the folder it was found in, status failed, and why.
std::vector<std::string> night_report_unread_fields(const night_unread& unread, bool searched = false);

// The night's candidates file: subject, template, the columns of
// tarvelox-search's list (candidate_report.h) and template_8bit, 1 where the
// template was an 8-bit picture (its bright stars leave false candidates),
// else 0; one record a candidate.
std::vector<std::string> night_candidates_header();
std::vector<std::string> night_candidate_fields(const night_pair& pair, const candidate& found,
                                                bool picture_template);
