// SPDX-License-Identifier: GPL-3.0-or-later
// The candidate lists as rows of a CSV report: one row a detection, numbers
// written locale-free with fixed precision, the sky position empty where the
// subject has no celestial WCS.
#pragma once

#include <string>
#include <vector>

#include "search/candidates.h"

// rank,x,y,ra,dec,snr,flux,flux_err,fwhm,elongation,score and, with_reason,
// a last column reason.
std::vector<std::string> candidate_report_header(bool with_reason);

// The fields of one detection under that header; reason is written only
// with_reason.
std::vector<std::string> candidate_report_fields(const candidate& found, bool with_reason, const std::string& reason);

// The whole report as CSV text (CR LF line ends): the header, the kept
// candidates and, with_rejected, the rejected detections with their reasons
// and then the faded stars with the reason "faded".
std::string candidate_report_text(const candidate_list& list, bool with_rejected);
