// SPDX-License-Identifier: GPL-3.0-or-later
// tarvelox-night: a whole night of alignments at once, every subject of a
// folder with its template, over all cores, into one CSV report.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "batch/folder_scan.h"
#include "batch/night_pairs.h"
#include "batch/night_progress.h"
#include "batch/night_report.h"
#include "batch/night_run.h"
#include "core/config.h"
#include "core/log.h"
#include "core/program_answers.h"
#include "platform/csv_writer.h"
#include "platform/memory_budget.h"
#include "platform/output_guard.h"
#include "platform/partial_files.h"
#include "platform/parallel_blocks.h"
#include "platform/replacing_file.h"
#include "search/candidate_index.h"

namespace {

// Turns the command line and tarvelox.config into a night_plan and a night_settings, then hands
// both to night_run and writes down what comes back. The folders and the outputs named up front
// are checked before the first pair is aligned, so a night that is bound to fail there ends at
// once with a reason. During the run two callbacks do the work: one takes a finished pair and
// writes its report row, log block and candidate rows, the other shows the progress. The files
// that could not be read are added as failed rows after the pairs, then the files are closed and
// the page of pictures is written. Output failures are remembered in flags rather than ending the
// run, and they decide the exit status together with the counts by status.
const char* const USAGE =
    "Usage: tarvelox-night [--threads N] [--write-aligned] [--search [--threshold S] [--stamps DIR]]\n"
    "                      SUBJECTS_FOLDER TEMPLATES_FOLDER REPORT.csv\n"
    "Aligns every subject image under SUBJECTS_FOLDER with its template from\n"
    "TEMPLATES_FOLDER and writes one line a subject to REPORT.csv.\n"
    "Run it in a folder that holds tarvelox.config. Both folders are relative to\n"
    "the configuration's FITS_PATH and are scanned with their sub-folders. The\n"
    "subjects are taken in order of observation time; each is paired with the\n"
    "first template (by observation time) of the same object, as the viewer's\n"
    "batch lists pair them; when its OBJECT is empty or a placeholder such as\n"
    "'Unknown', or no template has its name, with the template nearest on the\n"
    "sky within 5' (by the headers' WCS or RA/DEC keys). A file is never paired\n"
    "with itself. REPORT.csv is an ordinary path.\n"
    "\n"
    "  --threads N      align N pairs at a time (default: TARVELOX_THREADS, else\n"
    "                   one a core)\n"
    "  --write-aligned  also write each aligned template as a 16-bit FITS file\n"
    "                   at JPEG_PATH, named after the subject's path below\n"
    "                   SUBJECTS_FOLDER: night2/ngc1234.fits gives\n"
    "                   night2_ngc1234_aligned.fits\n"
    "  --search         also subtract each aligned pair's PSF-matched template and\n"
    "                   search it for new or brightened sources, as\n"
    "                   tarvelox-search does; the candidates of every pair go to\n"
    "                   candidates.csv in REPORT.csv's folder\n"
    "  --threshold S    the significance a peak needs, a number above 0 (default\n"
    "                   5), as in tarvelox-search; with --search only\n"
    "  --stamps DIR     with --search, a JPEG picture of each candidate in DIR\n"
    "                   (made when missing): the aligned template, the subject\n"
    "                   and their difference side by side, 64 x 64 pixels each\n"
    "                   about the candidate, named after the subject as the\n"
    "                   aligned templates are, with the rank: night2_ngc1234_1.jpg;\n"
    "                   and DIR/index.html, a page listing every candidate with\n"
    "                   its picture. DIR is an ordinary path.\n"
    "  -h, --help       display this help and exit\n"
    "      --version    output version information and exit\n"
    "\n"
    "The report is comma-separated text (RFC 4180, CR LF line ends) with a header\n"
    "line and the columns subject, template, object, status (aligned, failed or\n"
    "no template), x_offset, y_offset, rotation (radians), mirrored (0 or 1),\n"
    "matches, confirmed, compared, rms, seconds, message (why a pair failed),\n"
    "scale and model (rigid, similarity or affine). The orientation is that of\n"
    "tarvelox-align (see tarvelox-align --help).\n"
    "With --search two columns follow: candidates (how many the pair has) and\n"
    "best_snr (the S/N of its candidate of rank 1), both empty where the pair was\n"
    "not searched or its search failed (the pair then failed, with the reason).\n"
    "candidates.csv has the header line subject,template,rank,x,y,ra,dec,snr,\n"
    "flux,flux_err,fwhm,elongation,score and a line a candidate, pairs in the\n"
    "report's order, each pair's best first; the columns after template are\n"
    "tarvelox-search's (see tarvelox-search --help).\n"
    "Each pair's messages go to the console and to tarvelox.log in one piece;\n"
    "the progress goes to standard error.\n"
    "\n"
    "A file of the night that cannot be read (an unreadable or damaged image, a\n"
    "sub-folder that cannot be opened, a FIFO or device) is a failed row of its\n"
    "own after the pairs, with the reason in message. A pair that runs short of\n"
    "memory beside others is tried again with fewer pairs at a time, down to\n"
    "alone, before it is reported failed.\n"
    "The report is never written over a file the night reads, an image (FITS or\n"
    "JPEG) under FITS_PATH, or through a link that leads out of its folder; an\n"
    "aligned template neither, nor outside JPEG_PATH; candidates.csv neither,\n"
    "nor outside its folder. A picture never replaces a file the night reads or\n"
    "one outside DIR (it may replace a picture of an earlier night in DIR).\n"
    "\n"
    "Exit status: 0 every pair aligned or had no template (the refusal the report\n"
    "names as 'no template'), 1 a row failed (an alignment refused or failed, a\n"
    "file that cannot be read, an aligned template not written, a search that\n"
    "failed, a picture not written), a usage error, a bad configuration or a\n"
    "folder that cannot be read, 2 the report, candidates.csv or index.html\n"
    "could not be written.\n"
    "Ended by SIGINT, SIGTERM or SIGHUP, it removes its unfinished files (the\n"
    "report is then the one before, if any) and ends by that signal.\n";

// Filled by parse_options alone. Once that has returned true, names holds exactly three entries,
// which main takes by position, and the threshold and pictures are set only together with search.
struct night_options {
    int threads = 0;  // 0: the default
    bool write_aligned = false;
    bool search = false;
    bool threshold_given = false;
    double threshold = 5.0;
    std::string stamps_folder;  // empty: no pictures
    std::vector<std::string> names;  // subjects, templates, report
};

// The range test also catches overflow, because strtol then returns the largest or smallest long,
// which lies outside 1 to 4096. A text without digits leaves end at its start, and "8x" leaves end
// at the x, so both are refused. threads changes only on success, which keeps the 0 that stands
// for the default.
bool parse_threads(const char* text, int& threads) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 4096) return false;
    threads = static_cast<int>(value);
    return true;
}

// The finite test is needed beside the comparison because infinity is above 0. Writing the
// comparison as !(value > 0) refuses 0 and negative numbers alike. threshold keeps its former
// value on a refusal.
bool parse_threshold(const std::string& text, double& threshold) {
    double value = 0.0;
    if (!read_number(text.c_str(), value) || !std::isfinite(value) || !(value > 0)) return false;
    threshold = value;
    return true;
}

// The value of an option given as "--name VALUE" or "--name=VALUE": true
// when argument is that option, with value empty when it is missing.
bool option_value(int argc, char** argv, int& i, const std::string& name, std::string& value) {
    // rfind with position 0 is a test for a prefix. For "--threshold=3" the name has 11
    // characters, so the value starts at 12 and is "3". In this form i stays where it is, as the
    // value is part of the same argument.
    const std::string argument = argv[i];
    if (argument.rfind(name + "=", 0) == 0) {
        value = argument.substr(name.size() + 1);
        return true;
    }
    if (argument != name) return false;
    // In the two-word form i moves on to the value, so the caller's loop does not read it again as
    // an option or a folder. The next word is taken whatever it looks like: "--stamps --search"
    // names a folder "--search". At the end of the line i stays and the value is empty.
    value = i + 1 < argc ? argv[++i] : "";
    return true;
}

// The options, or an error text for the usage message.
bool parse_options(int argc, char** argv, night_options& options, std::string& error) {
    // The named options must be tried before the test for a leading dash, which would call them
    // unknown. option_value may move i within a pass, while argument still holds the word the pass
    // began with.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::string value;
        if (argument == "--write-aligned") {
            options.write_aligned = true;
        } else if (argument == "--search") {
            options.search = true;
        } else if (option_value(argc, argv, i, "--threshold", value)) {
            if (!parse_threshold(value, options.threshold)) {
                error = "--threshold needs a number above 0";
                return false;
            }
            options.threshold_given = true;
        } else if (option_value(argc, argv, i, "--stamps", value)) {
            if (value.empty()) {
                error = "--stamps needs a folder";
                return false;
            }
            options.stamps_folder = value;
        } else if (argument == "--threads") {
            // The bound is tested first, so argv is not read past its last argument. Only the
            // two-word form is taken here; "--threads=4" falls through to the unknown options.
            if (i + 1 >= argc || !parse_threads(argv[i + 1], options.threads)) {
                error = "--threads needs a whole number from 1 to 4096";
                return false;
            }
            // Steps over the number just read, which would otherwise be collected as one of the
            // three names.
            ++i;
        } else if (argument.size() > 1 && argument[0] == '-') {
            // The size test lets a lone "-" through as a name. Help and version arrive here too
            // when they stand beside other arguments, since main answers them only on their own.
            error = "unknown option " + argument;
            return false;
        } else {
            options.names.push_back(argument);
        }
    }
    // One name too many is refused like one too few, so a stray word cannot shift the report's
    // path to another position.
    if (options.names.size() != 3) {
        error = "expected SUBJECTS_FOLDER, TEMPLATES_FOLDER and REPORT.csv";
        return false;
    }
    // Tested after the loop so that the order of the options does not matter: --threshold may
    // stand before --search. threshold_given is needed because a given 5 looks the same as the
    // default.
    if (!options.search && (options.threshold_given || !options.stamps_folder.empty())) {
        error = "--threshold and --stamps go with --search";
        return false;
    }
    return true;
}

// folder as a prefix of names inside it: with a separator at its end (none
// for an empty folder, which stands for the working folder).
std::string folder_prefix(const std::string& folder) {
    // "night2" becomes "night2/", while "night2/" and "" come back unchanged. Adding a slash to
    // the empty name would turn the working folder into the root folder.
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// A folder named relative to FITS_PATH that exists and can be listed.
bool readable_folder(const std::string& name, const import_settings& reading) {
    // Two tests in turn: the first asks whether the name is a folder under the import settings,
    // the second opens it, which fails for a folder that exists but may not be listed.
    if (filelist_directorytest(name.c_str(), reading) != 1) return false;
    const std::string path = folder_prefix(reading.fits_path) + name;
    std::error_code error;
    // With an empty FITS_PATH and an empty name the path is empty too, and "." stands in for it.
    // The error code keeps a failure from being thrown, so it comes back as false and main can
    // name the folder.
    std::filesystem::directory_iterator listing(path.empty() ? "." : path, error);
    return !error;
}

void say(const std::string& text) { std::fputs(("tarvelox-night: " + text + "\n").c_str(), stderr); }

// The file named name in the folder of path (an ordinary path).
std::string beside(const std::string& path, const std::string& name) {
    // The slash is kept with the folder part: "out/night.csv" gives "out/candidates.csv". Without
    // a slash the file lies in the working folder and the name is enough.
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

// Whether two paths name one file, whether or not it exists yet.
bool same_file(const std::string& a, const std::string& b) {
    // weakly_canonical resolves the part of a path that exists, links included, and tidies the
    // rest, so an output still to be made can be compared. When either path cannot be resolved,
    // the two texts are compared as given.
    std::error_code error_a, error_b;
    const std::filesystem::path path_a = std::filesystem::weakly_canonical(a, error_a);
    const std::filesystem::path path_b = std::filesystem::weakly_canonical(b, error_b);
    return error_a || error_b ? a == b : path_a == path_b;
}

// Writes the page to path whole or not at all; false with the reason.
bool write_page(const std::string& path, const std::string& page, std::string& error) {
    replacing_file output;
    FILE* file = output.open(path) ? output.stream() : nullptr;
    // The null test must come first, as fwrite may not be given a null stream. A short write
    // returns before commit, and errno serves as the reason only when the file has no text of its
    // own.
    if (file == nullptr || std::fwrite(page.data(), 1, page.size(), file) != page.size()) {
        error = output.error().empty() ? std::strerror(errno) : output.error();
        return false;
    }
    // Having taken all the bytes into the stream does not finish the file: commit has a result of
    // its own, and a page counts as written only after it.
    if (!output.commit()) {
        error = output.error();
        return false;
    }
    return true;
}

}  // namespace

// The steps up to the run go from cheap to costly. Arguments, configuration and input folders end
// with 1 when they are wrong, an output that cannot be written with 2, and scripts can tell the
// two apart.
int main(int argc, char** argv) {
    // Ended by Ctrl+C, kill or a closed terminal, the tool leaves no
    // half-written file behind.
    remove_partial_files_on_end_signals();
    // A negative answer means that the single argument was neither help nor version. It then goes
    // on to parse_options, which refuses it because three names are needed.
    if (argc == 2) {
        const int answered = answer_help_or_version(argc, argv, "tarvelox-night", USAGE);
        if (answered >= 0) return answered;
    }
    night_options options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        say(error);
        std::fputs(USAGE, stderr);
        return 1;
    }
    const std::string& subjects_folder = options.names[0];
    const std::string& templates_folder = options.names[1];
    const std::string& report_path = options.names[2];

    int status = 0;
    tarvelox_settings configured;
    configure(configured, status);
    if (status != 0) {
        say("cannot read tarvelox.config in this folder");
        return 1;
    }
    const std::string& fits_path = configured.fits_path;
    const std::string& jpeg_path = configured.jpeg_path;
    const import_settings reading = import_settings_of(configured);
    // Both folders are tested before planning, so that a wrong name is reported as such and not as
    // a night with no subjects or no templates.
    for (const std::string& folder : {subjects_folder, templates_folder}) {
        if (!readable_folder(folder, reading)) {
            say("'" + folder + "' is not a folder that can be read under FITS_PATH '" + fits_path + "'");
            return 1;
        }
    }
    // Needed only with --write-aligned, so a night without aligned templates runs whatever
    // JPEG_PATH says. An empty path stands for the working folder.
    if (options.write_aligned && !std::filesystem::is_directory(jpeg_path.empty() ? "." : jpeg_path)) {
        say("JPEG_PATH '" + jpeg_path + "' is not a folder to write the aligned templates to");
        return 1;
    }
    // Skipped at 0, which leaves the thread count at its default. It is set ahead of the plan and
    // the run.
    if (options.threads > 0) set_thread_count(options.threads);

    // pairs refers into plan, so plan has to live until the last callback. The index that
    // night_run passes to the first callback is a position in this same list.
    const night_plan plan = night_plan_of(subjects_folder, templates_folder, reading);
    const std::vector<night_pair>& pairs = plan.pairs;
    // Nothing the night writes may replace what it reads, an image under
    // FITS_PATH, or a file a link leads to outside the folder written to.
    output_guard guard;
    guard.images_folder = fits_path;
    // The plan's names are relative to FITS_PATH, while the guard compares paths, hence the
    // prefix. The list is complete before the first output is checked.
    for (const std::string& file : plan.files) guard.observations.push_back(folder_prefix(fits_path) + file);
    const std::string report_refusal = output_refusal(report_path, guard);
    if (!report_refusal.empty()) {
        say("cannot write the report " + report_path + ": " + report_refusal);
        return 2;
    }
    // With the search: candidates.csv beside the report and, with pictures,
    // their folder and its page, each checked before the night starts.
    const std::string candidates_path = beside(report_path, "candidates.csv");
    // Ends in a slash when pictures are wanted and is empty when they are not.
    // options.stamps_folder keeps the form given by the user and is the one tested for whether
    // pictures are wanted.
    const std::string stamps_folder = folder_prefix(options.stamps_folder);
    const std::string index_path = stamps_folder + "index.html";
    // Copied before it is relaxed below for the pictures, so the report, the candidates and the
    // aligned templates keep the stricter guard.
    output_guard stamps_guard = guard;
    if (options.search) {
        // A report called candidates.csv would be the very file that the candidates go to, and two
        // writers would share one path. Without --search the name is free to use.
        if (same_file(candidates_path, report_path)) {
            say("the report " + report_path + " cannot be named candidates.csv with --search");
            return 2;
        }
        const std::string refusal = output_refusal(candidates_path, guard);
        if (!refusal.empty()) {
            say("cannot write the candidates " + candidates_path + ": " + refusal);
            return 2;
        }
    }
    if (!options.stamps_folder.empty()) {
        std::error_code made;
        std::filesystem::create_directories(options.stamps_folder, made);
        // create_directories reports no error for a folder that is already there, so an earlier
        // night's folder can be used again. The second test makes sure that what stands at the
        // path is a folder, and the message tells the two cases apart.
        if (made || !std::filesystem::is_directory(options.stamps_folder)) {
            say("cannot write the pictures to " + options.stamps_folder + ": " +
                (made ? made.message() : std::string("it is not a folder")));
            return 2;
        }
        // The pictures are the night's own: one may replace a picture of an
        // earlier run, even under FITS_PATH, but never a file the night
        // reads or one a link leads to outside the folder.
        stamps_guard.output_folder = options.stamps_folder;
        stamps_guard.images_folder.reset();
        std::string refusal = output_refusal(index_path, stamps_guard);
        // The guard knows what the night reads, not what it writes, so the page is compared with
        // the other two outputs here. A refusal already found is kept, as it is the first reason.
        if (refusal.empty() && (same_file(index_path, report_path) || same_file(index_path, candidates_path)))
            refusal = "it is the report or the candidates' file";
        if (!refusal.empty()) {
            say("cannot write the page " + index_path + ": " + refusal);
            return 2;
        }
    }
    // Opened only after the refusals have been settled for all the outputs. The header is written
    // at once, which shows a report that cannot be written before hours of aligning.
    csv_file report(report_path);
    if (report.failed() || !report.write(night_report_header(options.search))) {
        say("cannot write the report " + report_path + ": " +
            (report.error().empty() ? std::strerror(errno) : report.error()));
        return 2;
    }
    // A pointer because the file exists only with --search. It stays null otherwise, so code that
    // uses it must first know that a search was made, as the callback does through
    // result.searched.
    std::unique_ptr<csv_file> candidates_file;
    if (options.search) {
        candidates_file = std::make_unique<csv_file>(candidates_path);
        if (candidates_file->failed() || !candidates_file->write(night_candidates_header())) {
            say("cannot write the candidates " + candidates_path + ": " +
                (candidates_file->error().empty() ? std::strerror(errno) : candidates_file->error()));
            return 2;
        }
    }

    night_settings settings;
    settings.alignment = alignment_settings_of(configured);
    settings.reading = reading;
    settings.write_aligned = options.write_aligned;
    settings.aligned_folder = folder_prefix(jpeg_path);
    settings.aligned_guard = guard;
    // Aligned templates keep the images folder in their guard, unlike the pictures, so they may
    // not replace an image under FITS_PATH. Naming the output folder also holds them inside
    // JPEG_PATH.
    settings.aligned_guard.output_folder = jpeg_path.empty() ? "." : jpeg_path;
    // Read once before the pairs start, so the run plans with the memory free at this moment and
    // not with what its own pairs leave.
    settings.available_memory = available_memory_bytes();
    settings.search = options.search;
    settings.candidates.threshold = options.threshold;
    settings.write_stamps = !options.stamps_folder.empty();
    settings.stamps_folder = stamps_folder;
    settings.stamps_guard = stamps_guard;

    // The steady clock is not moved by corrections of the system time, so a night that spans one
    // still gets a true duration.
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    night_progress_line progress_line{isatty(STDERR_FILENO) == 1};
    // The status is cast to an index, so the three values of night_status must be 0, 1 and 2. A
    // further status would need a longer array.
    int counts[3] = {0, 0, 0};  // by night_status
    // These flags make a message appear once, not again for each row after it, and they turn the
    // exit status into 2 at the end. The run itself goes on, as the aligned templates and pictures
    // are still of use.
    bool report_failed = false;
    bool candidates_failed = false;
    std::size_t pairs_searched = 0;
    std::size_t candidates_rows = 0;
    std::vector<indexed_candidate> listed;  // every candidate, for the page
    // Both callbacks change counters, files and lists of main without a lock, so they rely on
    // being called one at a time, although the pairs are aligned in parallel.
    night_run(
        pairs, settings,
        [&](std::size_t index, const night_result& result, const std::vector<logged_message>& messages) {
            const night_pair& pair = pairs[index];
            // The heading goes out just before the pair's captured messages, which keeps them
            // together under it. The count starts at 1 for the reader: index 0 of 12 pairs reads
            // "Pair 1 of 12".
            gui_log(format_message("\n=== Pair %zu of %zu: subject %s, template %s: %s\n", index + 1, pairs.size(),
                                   pair.subject.c_str(), pair.template_name.empty() ? "(none)" : pair.template_name.c_str(),
                                   night_status_word(result.status)));
            log_replay(messages);
            ++counts[static_cast<int>(result.status)];
            // The write stands before the flag in the condition, so it is tried for later rows
            // too. Swapping the two would stop the report after its first failure.
            if (!report.write(night_report_fields(pair, result, options.search)) && !report_failed) {
                report_failed = true;
                say("cannot write the report " + report_path + ": " + std::strerror(errno));
            }
            // The report row is already written at this point, so a pair that was not searched is
            // missing only from the candidates and their totals.
            if (!result.searched) return;
            ++pairs_searched;
            candidates_rows += result.candidates.size();
            for (std::size_t i = 0; i < result.candidates.size(); ++i) {
                const candidate& found = result.candidates[i];
                if (!candidates_file->write(night_candidate_fields(pair, found, result.picture_template)) && !candidates_failed) {
                    candidates_failed = true;
                    say("cannot write the candidates " + candidates_path + ": " + std::strerror(errno));
                }
                // Kept in memory only when there will be a page. A pair may have fewer pictures
                // than candidates: with three candidates and two stamps the third is listed with
                // an empty picture name.
                if (settings.write_stamps)
                    listed.push_back({pair.subject, pair.template_name, found,
                                      i < result.stamps.size() ? result.stamps[i] : std::string()});
            }
        },
        [&](std::size_t done) {
            // update gives a text only when there is something to show, so not every finished pair
            // writes to standard error.
            if (auto text = progress_line.update(done, pairs.size(), elapsed())) std::fputs(text->c_str(), stderr);
        });
    // The files that could not be read pair with nothing, but they are part
    // of the night: each is a failed row, after the pairs.
    for (const night_unread& unread : plan.unread) {
        // Counted as failed, so a single unreadable file is enough for exit status 1 even when all
        // pairs aligned. The sum of the counts can therefore exceed the number of pairs.
        ++counts[static_cast<int>(night_status::failed)];
        if (!report.write(night_report_unread_fields(unread, options.search)) && !report_failed) {
            report_failed = true;
            say("cannot write the report " + report_path + ": " + std::strerror(errno));
        }
    }
    // Taken once, so that the duration and the rate in the summary agree. Closing the files and
    // writing the page are not part of it.
    const double seconds = elapsed();
    // close is called whatever happened before, and its result counts, because buffered rows may
    // reach the disk only now. The flag merely prevents a second message.
    if (!report.close() && !report_failed) {
        report_failed = true;
        say("cannot write the report " + report_path + ": " + std::strerror(errno));
    }
    // The null test comes first, as there is no candidates file without --search.
    if (candidates_file != nullptr && !candidates_file->close() && !candidates_failed) {
        candidates_failed = true;
        say("cannot write the candidates " + candidates_path + ": " + std::strerror(errno));
    }
    // Written last because the page needs the candidates of the whole night. Its failure shares
    // the candidates' flag and so also ends in exit status 2.
    if (settings.write_stamps) {
        std::string page_error;
        if (!write_page(index_path, candidate_index_html(listed, pairs_searched), page_error)) {
            candidates_failed = true;
            say("cannot write the page " + index_path + ": " + page_error);
        }
    }
    char summary[256];
    // The rate counts pairs only, not unreadable files: 120 pairs in 60 seconds give "2.00
    // pairs/s". A duration of 0 gives 0 instead of a division by zero.
    std::snprintf(summary, sizeof summary, "%d aligned, %d failed, %d without a template, %.1f s, %.2f pairs/s",
                  counts[static_cast<int>(night_status::aligned)], counts[static_cast<int>(night_status::failed)],
                  counts[static_cast<int>(night_status::no_template)], seconds,
                  seconds > 0.0 ? static_cast<double>(pairs.size()) / seconds : 0.0);
    std::string summary_line = summary;
    if (options.search) {
        summary_line += ", " + std::to_string(candidates_rows) + " candidates in " + std::to_string(pairs_searched) +
                        " pairs searched";
    }
    say(summary_line);
    // The flush brings out errors that buffering has hidden so far, and ferror finds those of
    // earlier writes. Without both, lost messages would go unnoticed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        say(std::string("cannot write the pairs' messages to standard output: ") + std::strerror(errno));
        return 2;
    }
    // The order sets the rank: a night with a failed pair and a failed report ends with 2, not 1.
    // Pairs without a template do not raise the status.
    if (report_failed || candidates_failed) return 2;
    return counts[static_cast<int>(night_status::failed)] > 0 ? 1 : 0;
}
