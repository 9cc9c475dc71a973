#include "batch/night_run.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <optional>

#include "image/fits_export.h"
#include "platform/parallel_blocks.h"

namespace {

// One ended pair waiting for the pairs before it.
struct ended_pair {
    night_result result;
    std::vector<logged_message> messages;
};

// Aligns a pair whose template is known; may throw (out of memory).
night_result align_known_pair(const night_pair& pair, const night_settings& settings) {
    night_result result;
    alignment_outcome outcome = alignment_run_pair(nullptr, pair.template_name.c_str(), nullptr, pair.subject.c_str(),
                                                   settings.reading, settings.alignment);
    if (outcome.status != 0 || outcome.aligned == nullptr) return result;
    result.fitted = true;
    result.fit = outcome.fit;
    result.quality = outcome.quality;
    if (settings.write_aligned) {
        int status = 0;
        fits_make(*outcome.aligned, settings.aligned_folder + pair.aligned_name, status, settings.reading.verbose);
        if (status != 0) return result;
    }
    result.status = night_status::aligned;
    return result;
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
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

void night_run(const std::vector<night_pair>& pairs, const night_settings& settings, const night_finished& finished,
               const night_progress& progress) {
    std::mutex handing_on;
    std::vector<std::optional<ended_pair>> ended(pairs.size());
    std::size_t next = 0;  // the first pair not yet handed to finished
    std::size_t done = 0;
    parallel_for_blocks(pairs.size(), 1, [&](const work_block& block) {
        ended_pair pair_end;
        {
            log_capture capture(pair_end.messages);
            pair_end.result = night_align_pair(pairs[block.index], settings);
        }
        if (pair_end.result.status == night_status::failed && pair_end.result.message.empty()) {
            pair_end.result.message = first_error_line(pair_end.messages);
            if (pair_end.result.message.empty()) pair_end.result.message = "the alignment failed";
        }
        std::lock_guard lock(handing_on);
        ended[block.index] = std::move(pair_end);
        progress(++done);
        for (; next < ended.size() && ended[next].has_value(); ++next) {
            finished(next, ended[next]->result, ended[next]->messages);
            ended[next].reset();
        }
    });
}
