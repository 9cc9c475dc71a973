// SPDX-License-Identifier: GPL-3.0-or-later
// A whole night of alignments: every pair aligned on the thread pool, one
// pair a block, each pair's images read in its block and released when it
// ends, so memory grows with the threads and not with the night.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "batch/night_pairs.h"
#include "core/log.h"
#include "image/import.h"
#include "platform/output_guard.h"
#include "platform/parallel_blocks.h"
#include "search/candidates.h"

enum class night_status { aligned, failed, no_template };

// The status as the report writes it: "aligned", "failed", "no template".
const char* night_status_word(night_status status);

// What became of one pair. fitted tells whether an alignment was found (a
// pair can fail after it, in the writing); seconds is the pair's wall time, reading and writing
// included.
struct night_result {
    night_status status = night_status::failed;
    bool fitted = false;
    orientation fit;
    alignment_quality quality;
    double seconds = 0.0;
    std::string message;  // why it failed: the first line of its first error
    // With the search: whether it ran to its candidates (kept, best first)
    // and, with stamps, their pictures' file names in the same order.
    bool searched = false;
    std::vector<candidate> candidates;
    // The search ran against an 8-bit picture template (picture_template.h):
    // its candidates include the false ones of the template's bright stars.
    bool picture_template = false;
    std::vector<std::string> stamps;
};

struct night_settings {
    alignment_settings alignment;
    import_settings reading;
    bool write_aligned = false;
    std::string aligned_folder;  // JPEG_PATH: where aligned templates are written
    // What an aligned template must not replace: the night's files, the
    // images under FITS_PATH, anything a link leads to outside aligned_folder.
    output_guard aligned_guard;
    // After its alignment each pair is PSF-matched and searched for
    // candidates at these settings; with stamps_folder (ending in its
    // separator) a picture of each is written there, under stamps_guard.
    bool search = false;
    candidate_settings candidates;
    bool write_stamps = false;
    std::string stamps_folder;
    output_guard stamps_guard;
    // The memory all pairs running at once share (-1: unknown): a pair
    // waits while its need and theirs would pass it.
    std::int64_t available_memory = -1;
    // The pool the pairs run on: the background one for a night searched
    // while the window is used.
    block_pool_choice pool = block_pool_choice::normal;
};

// Reads both images of pair, aligns them and, when asked, writes the aligned
// template as aligned_folder + aligned_name, searches the pair and writes
// its candidates' pictures. Reports through gui_log and
// gui_error; a caller on a worker thread captures them. Never throws.
night_result night_align_pair(const night_pair& pair, const night_settings& settings);

// A pair's result and the messages it logged, handed on in pair order.
using night_finished =
    std::function<void(std::size_t index, const night_result& result, const std::vector<logged_message>& messages)>;
// How many pairs have ended so far, in whatever order they end.
using night_progress = std::function<void(std::size_t done)>;

// Aligns every pair on settings.pool (thread_count() threads). finished is called
// once a pair, in pair order whatever order they end in, and progress once a
// pair as it ends; never two calls at the same time, so neither needs a lock.
// A failing pair is reported and the night goes on. Pairs share
// available_memory (each needs ALIGNMENT_BYTES_PER_PIXEL for each pixel of
// its larger image, and SEARCH_BYTES_PER_PIXEL more when searched); a pair that runs short of memory beside others is tried
// again with half as many at a time from then on, down to alone, before it
// is reported failed. Once stop (when given) is set, no pair starts: those
// not started are neither handed to finished nor counted, and the pairs
// under way end as usual.
void night_run(const std::vector<night_pair>& pairs, const night_settings& settings, const night_finished& finished,
               const night_progress& progress, const std::atomic<bool>* stop = nullptr);
