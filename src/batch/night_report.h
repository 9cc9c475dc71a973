// The night's report: one CSV record a subject, under a header record.
#pragma once

#include <string>
#include <vector>

#include "batch/night_pairs.h"
#include "batch/night_run.h"

// subject, template, object, status, x_offset, y_offset, rotation, mirrored,
// matches, confirmed, compared, rms, seconds, message.
std::vector<std::string> night_report_header();

// The record of one pair. The orientation and quality fields are empty
// unless an alignment was found; rotation is in radians, mirrored 0 or 1;
// seconds is empty for a subject without a template.
std::vector<std::string> night_report_fields(const night_pair& pair, const night_result& result);

// The record of a file of the night that could not be read: in the subject
// or template column by the folder it was found in, status failed, and why.
std::vector<std::string> night_report_unread_fields(const night_unread& unread);
