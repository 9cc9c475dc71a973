// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/night_run.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <optional>

#include "image/fits_export.h"
#include "image/image_path.h"
#include "image/image_size.h"
#include "platform/memory_budget.h"
#include "platform/parallel_blocks.h"
#include "search/candidate_stamps.h"
#include "search/search_pair.h"

namespace {

// One ended pair waiting for the pairs before it.
struct ended_pair {
    night_result result;
    std::vector<logged_message> messages;
};

// The stamps' file name stem of a pair: its aligned template's name
// without "_aligned.fits".
std::string stamp_stem(const std::string& aligned_name) {
    const std::string suffix = "_aligned.fits";
    // "night2_ngc1234_aligned.fits" gives "night2_ngc1234". The size must be strictly greater, so
    // a name that is nothing but the suffix is kept whole and the stem is not empty.
    if (aligned_name.size() > suffix.size() && aligned_name.ends_with(suffix))
        return aligned_name.substr(0, aligned_name.size() - suffix.size());
    return aligned_name;
}

// Searches an aligned pair and writes its stamps; false (with the reason in
// result.message) when either failed.
bool search_pair(const night_pair& pair, const image_record& subject, const alignment_outcome& outcome,
                 const night_settings& settings, night_result& result) {
    const pair_search search = search_aligned_pair(subject, outcome, settings.reading.fits_path + pair.subject,
                                                   settings.candidates, "tarvelox-night");
    if (!search.failure.empty()) {
        result.message = search.failure;
        return false;
    }
    // Set before the stamps are written: if writing them fails, the pair ends as failed but its
    // candidates still reach the report.
    result.searched = true;
    result.candidates = search.list.kept;
    result.picture_template = !search.warning.empty();
    if (!settings.write_stamps) return true;
    written_stamps written = write_candidate_stamps(settings.stamps_folder, stamp_stem(pair.aligned_name),
                                                    settings.stamps_guard, *outcome.aligned, subject,
                                                    search.difference, search.list.kept);
    result.stamps = std::move(written.names);
    result.message = written.failure;
    return written.failure.empty();
}

// Aligns a pair whose template is known; may throw (out of memory).
night_result align_known_pair(const night_pair& pair, const night_settings& settings) {
    // The result starts as failed, and each early return below leaves it so; the status becomes
    // aligned only once every requested step has succeeded.
    night_result result;
    image_ptr subject;
    alignment_outcome outcome =
        settings.search ? alignment_run_pair_keeping_subject(nullptr, pair.template_name.c_str(), subject,
                                                             pair.subject.c_str(), settings.reading,
                                                             settings.alignment)
                        : alignment_run_pair(nullptr, pair.template_name.c_str(), nullptr, pair.subject.c_str(),
                                             settings.reading, settings.alignment);
    if (outcome.status != 0 || outcome.aligned == nullptr) return result;
    // Recorded before anything is written, so a pair that fails later still reports its
    // orientation and quality.
    result.fitted = true;
    result.fit = outcome.fit;
    result.quality = outcome.quality;
    if (settings.write_aligned) {
        const std::string path = settings.aligned_folder + pair.aligned_name;
        const std::string refusal = output_refusal(path, settings.aligned_guard);
        if (!refusal.empty()) {
            gui_error(format_message("Error: the aligned template is not written to %s: %s.\n", path.c_str(),
                                     refusal.c_str()));
            return result;
        }
        int status = 0;
        fits_make(*outcome.aligned, path, status, settings.reading.verbose);
        if (status != 0) return result;
    }
    // The order of the tests matters: without a search nothing here runs, and the null test guards
    // the dereference of subject.
    if (settings.search && (subject == nullptr || !search_pair(pair, *subject, outcome, settings, result)))
        return result;
    result.status = night_status::aligned;
    return result;
}

// What a pair needs from reading to the aligned template, by its larger
// image's header; 0 when no header tells.
std::int64_t pair_memory_need(const night_pair& pair, const night_settings& settings) {
    const import_settings& reading = settings.reading;
    std::int64_t pixels = 0;
    for (const std::string& name : {pair.subject, pair.template_name}) {
        std::string path;
        if (name.empty() || !image_full_path(reading.fits_path, name.c_str(), false, path)) continue;
        // The larger image counts, not the sum: 12,000,000 pixels beside 4,000,000 give
        // 12,000,000. A name that resolves to no path adds nothing.
        pixels = std::max(pixels, image_pixel_count(path));
    }
    return pixels * (ALIGNMENT_BYTES_PER_PIXEL + (settings.search ? SEARCH_BYTES_PER_PIXEL : 0));
}

// A failure for want of memory, which another try with fewer pairs beside
// it may cure.
bool short_of_memory(const night_result& result, const std::vector<logged_message>& messages) {
    if (result.status != night_status::failed) return false;
    // The result's own message comes first, since an exception caught in night_align_pair leaves
    // its reason there and not in the log. The match is on the word "memory", so the "out of
    // memory" text set there must keep it for the retry to work.
    const std::string reason = result.message.empty() ? first_error_line(messages) : result.message;
    return reason.find("memory") != std::string::npos;
}

// Aligns one pair within the night's shared memory, trying it again with
// fewer pairs at a time while it runs short of memory beside others.
ended_pair align_within_share(const night_pair& pair, const night_settings& settings, memory_share& share) {
    ended_pair pair_end;
    const std::int64_t need = pair.template_name.empty() ? 0 : pair_memory_need(pair, settings);
    for (;;) {
        // Fresh for each try, so an error of an earlier try cannot make this one look short of
        // memory; the messages of all tries are still gathered in pair_end.
        std::vector<logged_message> attempt;
        // Each enter is matched by a leave with the same need, or the other pairs would go on
        // counting this one's share as taken.
        const int limit = share.enter(need);
        {
            // The capture ends with this inner scope, before attempt is read below.
            log_capture capture(attempt);
            pair_end.result = night_align_pair(pair, settings);
        }
        share.leave(need);
        // A pair that ran with a limit of one had no others beside it to reduce, so its failure is
        // final.
        const bool retry = limit > 1 && short_of_memory(pair_end.result, attempt);
        pair_end.messages.insert(pair_end.messages.end(), attempt.begin(), attempt.end());
        if (!retry) {
            if (pair_end.result.status == night_status::failed && pair_end.result.message.empty()) {
                // Only a final failure is given a reason here, from the last try's errors or else
                // the fixed text, so no failed pair leaves this function without a message.
                pair_end.result.message = first_error_line(attempt);
                if (pair_end.result.message.empty()) pair_end.result.message = "the alignment failed";
            }
            return pair_end;
        }
        const int fewer = share.narrow(limit);
        log_capture capture(pair_end.messages);
        gui_log(format_message("Not enough memory with up to %d pairs at a time: the pair is tried again with up to "
                               "%d.\n",
                               limit, fewer));
    }
}

}  // namespace

const char* night_status_word(night_status status) {
    switch (status) {
    case night_status::aligned:
        return "aligned";
    case night_status::no_template:
        return "no template";
    default:
        return "failed";
    }
}

night_result night_align_pair(const night_pair& pair, const night_settings& settings) {
    const auto start = std::chrono::steady_clock::now();
    night_result result;
    if (pair.template_name.empty()) {
        result.status = night_status::no_template;
        result.message =
            pair.missing_reason.empty() ? "no template with object " + pair.identifier : pair.missing_reason;
        // Returns before the time is taken, so seconds stays 0, and night_report_fields leaves
        // that column empty for this status.
        return result;
    }
    try {
        result = align_known_pair(pair, settings);
    } catch (const std::bad_alloc&) {
        result = night_result{};
        result.message = "out of memory";
    } catch (const std::exception& error) {
        result = night_result{};
        result.message = error.what();
    }
    // Covers this call alone: the wait in share.enter lies outside it, and after a retry the last
    // try's result, with its own time, replaces the earlier one.
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

void night_run(const std::vector<night_pair>& pairs, const night_settings& settings, const night_finished& finished,
               const night_progress& progress, const std::atomic<bool>* stop) {
    // Guards ended, skipped, next and done, and is held during both callbacks, which is what keeps
    // their calls from overlapping. A slow callback therefore delays other pairs that are ending.
    std::mutex handing_on;
    std::vector<std::optional<ended_pair>> ended(pairs.size());
    std::vector<char> skipped(pairs.size(), 0);  // not started: the night was stopped before
    std::size_t next = 0;  // the first pair not yet handed to finished
    std::size_t done = 0;
    memory_share share(settings.available_memory, thread_count());
    parallel_for_blocks(pairs.size(), 1, [&](const work_block& block) {
        std::optional<ended_pair> pair_end;
        // Runs before the lock is taken, so pairs align side by side. stop is read once, before
        // the start; a pair already past this test is not interrupted.
        if (stop == nullptr || !stop->load()) pair_end = align_within_share(pairs[block.index], settings, share);
        std::lock_guard lock(handing_on);
        if (pair_end.has_value()) {
            ended[block.index] = std::move(pair_end);
            progress(++done);
        } else {
            // Marked so that the loop below can step over it; otherwise a pair that never started
            // would hold back every later one.
            skipped[block.index] = 1;
        }
        // Hands on the unbroken run of ended pairs from next. If pair 2 ends first it waits; when
        // pair 0 ends, only 0 is handed on; when pair 1 ends, 1 and 2 follow together.
        for (; next < ended.size() && (ended[next].has_value() || skipped[next] != 0); ++next) {
            if (skipped[next] != 0) continue;
            finished(next, ended[next]->result, ended[next]->messages);
            // Frees the result and its messages as soon as they are handed on; next has no way
            // back to this slot.
            ended[next].reset();
        }
    }, settings.pool);
}
