// SPDX-License-Identifier: GPL-3.0-or-later
// tarvelox-search: the candidate search from the command line. Aligns a
// template to a subject, subtracts the PSF-matched template and lists the
// new or brightened sources as CSV on standard output.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "core/config.h"
#include "core/log.h"
#include "core/program_answers.h"
#include "core/version.h"
#include "image/fits_export.h"
#include "image/fits_header_cards.h"
#include "image/import.h"
#include "platform/output_guard.h"
#include "platform/partial_files.h"
#include "search/candidate_report.h"
#include "search/candidates.h"
#include "search/search_pair.h"

namespace {

// Searches one pair of images and keeps the CSV apart from everything else the run prints. main
// reads the options, then saves standard output under a new descriptor and points the old one at
// standard error, so log lines written to stdout during the run cannot mix with the result.
// run_search refuses unsuitable outputs before any work, then aligns, subtracts and searches,
// writes the requested planes and puts the list out last. Each step returns an exit status, and
// the first failure ends the run.
const char* const USAGE =
    "Usage: tarvelox-search [OPTION]... TEMPLATE SUBJECT\n"
    "Aligns the template image to the subject image, subtracts the template matched\n"
    "to the subject's point-spread function and brightness, and lists the new or\n"
    "brightened sources of the subject as CSV on standard output.\n"
    "\n"
    "Run it in a folder that holds tarvelox.config. TEMPLATE and SUBJECT are FITS file\n"
    "names relative to the configuration's FITS_PATH, as the viewer names them.\n"
    "Progress and errors go to standard error and to tarvelox.log in this folder;\n"
    "standard output holds only the CSV.\n"
    "\n"
    "  --threshold=S        the significance a peak needs, a number above 0 (default 5)\n"
    "  --difference=FILE    write the difference image (subject - matched template,\n"
    "                       in the subject's units) as a 32-bit float FITS file\n"
    "  --significance=FILE  write the significance image (the difference filtered\n"
    "                       with the PSF, over its noise) as a 32-bit float FITS file\n"
    "  --rejected           list the detections the cuts left out after the\n"
    "                       candidates, with a last column reason saying why; the\n"
    "                       stars that faded (negative peaks that pass the cuts)\n"
    "                       follow them with the reason \"faded\"\n"
    "  -h, --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "The CSV (RFC 4180, CR LF line ends) has the header row\n"
    "  rank,x,y,ra,dec,snr,flux,flux_err,fwhm,elongation,score\n"
    "and one row a candidate, best (highest score) first: x and y in subject pixels,\n"
    "0-based with pixel centres at whole numbers; ra and dec in degrees through the\n"
    "subject's celestial WCS, empty without one; snr = flux / flux_err; flux and\n"
    "flux_err the PSF-fitted flux on the difference in subject units; fwhm in pixels;\n"
    "elongation the major over the minor axis; score = |snr| times the shape score\n"
    "(1 for a round source as wide as the PSF).\n"
    "\n"
    "FILE is written at JPEG_PATH followed by FILE, with the subject's header cards\n"
    "(its WCS among them) and HISTORY lines saying what the image is; masked pixels\n"
    "are NaN. FILE is refused (exit status 2, before any work) when it would replace\n"
    "TEMPLATE, SUBJECT or another image (FITS or JPEG) under FITS_PATH, or write\n"
    "through a link that leads out of FILE's folder.\n"
    "\n"
    "Exit status: 0 searched (whatever the number of candidates), 1 the alignment or\n"
    "the subtraction failed, 2 usage error or an output that cannot be written.\n"
    "Ended by SIGINT, SIGTERM or SIGHUP, it removes an unfinished FILE and ends by\n"
    "that signal.\n";

const char* const PROGRAM = "tarvelox-search";

// An empty file name means that the plane is not wanted. The template and subject are kept as
// typed, relative to FITS_PATH, and are joined to it where a full path is needed.
struct search_options {
    double threshold = 5.0;
    std::string difference_file;
    std::string significance_file;
    bool rejected = false;
    std::string template_name;
    std::string subject_name;
};

// Returns the status as well as printing, so that a caller can report and leave in one statement.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", PROGRAM, message.c_str(), PROGRAM);
    return 2;
}

// Reads the command line; -1 when the run goes on, else the exit status
// (help and version printed, or a usage error reported).
int read_options(int argc, char** argv, search_options& options) {
    // Starting at 256 keeps these codes above any character, so an option without a letter cannot
    // be taken for 'h', ':' or '?'. --help uses 'h' itself and shares the case of -h.
    enum { THRESHOLD = 256, DIFFERENCE, SIGNIFICANCE, REJECTED, VERSION };
    const option long_options[] = {{"threshold", required_argument, nullptr, THRESHOLD},
                                   {"difference", required_argument, nullptr, DIFFERENCE},
                                   {"significance", required_argument, nullptr, SIGNIFICANCE},
                                   {"rejected", no_argument, nullptr, REJECTED},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, VERSION},
                                   {nullptr, 0, nullptr, 0}};
    // Turns off getopt's own messages, as usage_error writes them. The colon that opens ":h"
    // belongs with this: it makes a missing argument come back as ':' and not as '?', which gives
    // it its own message.
    opterr = 0;
    int code = 0;
    while ((code = getopt_long(argc, argv, ":h", long_options, nullptr)) != -1) {
        switch (code) {
        case THRESHOLD: {
            double value = 0.0;
            // Infinity passes the comparison with 0, so it needs the finite test. The text is
            // quoted in the message because the user may have mistyped it.
            if (!read_number(optarg, value) || !std::isfinite(value) || !(value > 0))
                return usage_error(std::string("the threshold must be a number above 0, not '") + optarg + "'");
            options.threshold = value;
            break;
        }
        case DIFFERENCE: options.difference_file = optarg; break;
        case SIGNIFICANCE: options.significance_file = optarg; break;
        case REJECTED: options.rejected = true; break;
        case 'h': return print_help(PROGRAM, USAGE);
        case VERSION: return print_version(PROGRAM);
        // An argument can be missing only at the end of the line, so the word before optind is the
        // option that lacks it.
        case ':': return usage_error(std::string("option '") + argv[optind - 1] + "' requires an argument");
        default:
            // A short option is named by its letter (it may stand inside a cluster).
            return usage_error(std::string("unrecognized option '") +
                               (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1]) + "'");
        }
    }
    // After the loop optind stands at the first word that is not an option, and the two names are
    // read from there. The count must be exactly two, as a third word would otherwise be dropped
    // in silence.
    if (argc - optind != 2) return usage_error("TEMPLATE and SUBJECT are needed, and nothing else");
    options.template_name = argv[optind];
    options.subject_name = argv[optind + 1];
    // Two planes sent to one file would leave only the later one. The first test is needed because
    // two names that were not given are equal as well, both being empty.
    if (!options.difference_file.empty() && options.difference_file == options.significance_file)
        return usage_error("--difference and --significance name the same file");
    return -1;
}

// The refusal of an output file, before any work: it must not replace either
// image, any image under FITS_PATH, or a file a link leads to outside its
// folder. Empty when every named file may be written.
std::string output_refusals(const search_options& options) {
    // The run reads and reports the configuration itself; this reading only
    // finds the folders, quietly.
    tarvelox_settings settings;
    // Held apart from the exit status, as a bad configuration is not an output's fault and is not
    // reported here.
    int configured = 0;
    {
        // The vector is declared before the capture that fills it, so it is destroyed after it.
        // The block ends the capture before the checks, and later messages reach the log again.
        std::vector<logged_message> quiet;
        log_capture capture(quiet);
        configure(settings, configured);
    }
    // An empty answer lets run_search go on to read the configuration itself, where the same
    // failure is logged and gives exit status 1 instead of 2.
    if (configured != 0) return "";
    output_guard guard;
    guard.images_folder = settings.fits_path;
    // The paths are joined as they stand, with no separator added, in the same way as where the
    // planes are written. The check and the write must build the same path, or the wrong file
    // would be checked.
    guard.observations = {settings.fits_path + options.template_name, settings.fits_path + options.subject_name};
    // The first refusal ends the check, and the difference comes before the significance. Names
    // that were not given are skipped, since JPEG_PATH alone would be checked as a file otherwise.
    for (const std::string& file : {options.difference_file, options.significance_file}) {
        if (file.empty()) continue;
        const std::string path = settings.jpeg_path + file;
        const std::string refusal = output_refusal(path, guard);
        if (!refusal.empty()) return format_message("%s: %s is not written: %s.\n", PROGRAM, path.c_str(), refusal.c_str());
    }
    return "";
}

// What a written plane is, for its HISTORY lines.
std::vector<std::string> plane_history(const char* what, const search_options& options,
                                       const psf_matched_difference& difference) {
    // Builds the lines in the order in which they are to stand in the header: what the plane is,
    // its two images, which one was convolved, the kernel, the PSF width and the program.
    std::vector<std::string> history = {std::string("Tarvelox search: ") + what,
                                        "Template: " + options.template_name, "Subject: " + options.subject_name};
    history.push_back(difference.template_convolved ? "Convolved: the template (the sharper image)"
                                                    : "Convolved: the subject (the sharper image)");
    // Without a fitted kernel only the brightness was matched, so the line gives the scale and the
    // reason. The order, the star count and the half width are left out, as they describe a fit.
    if (difference.kernel_fitted) {
        history.push_back(format_message("Kernel: scale %.6f, spatial order %d, %d stars, half width %d px",
                                         difference.scale, difference.spatial_order, difference.stars_used,
                                         difference.kernel_half_width));
    } else {
        history.push_back(format_message("Kernel: none, brightness match (scale %.6f): ", difference.scale) +
                          difference.fallback_reason);
    }
    history.push_back(format_message("PSF sigma %.3f px", difference.psf_sigma));
    history.push_back(std::string("Program: ") + PROGRAM + " " + TARVELOX_VERSION);
    return history;
}

// Writes one plane at JPEG_PATH + file with the subject's cards; false when
// that failed (already reported).
bool write_plane(const std::vector<float>& plane, const psf_matched_difference& difference, const std::string& file,
                 const char* what, const search_options& options, const tarvelox_settings& configured) {
    fits_header_notes notes;
    std::string error;
    // A header that cannot be read does not stop the plane: it costs the subject's cards, with a
    // note in the log, while the pixels and the history are still written.
    if (!fits_observation_cards(configured.fits_path + options.subject_name, notes.cards, error))
        gui_log(format_message("%s: the subject's header is not carried on: %s\n", PROGRAM, error.c_str()));
    notes.history = plane_history(what, options, difference);
    int status = 0;
    // Reports through status, which starts at 0 and is turned into the returned truth value below.
    fits_make_float(plane, difference.width, difference.height, configured.jpeg_path + file, notes, status,
                    configured.fits_verbose != 0);
    return status == 0;
}

// The search once the options are read: the exit status.
int run_search(const search_options& options, FILE* report) {
    // Runs ahead of the alignment so that a name that may not be written costs no computing time.
    // Its status is 2, which sets it apart from a failed search.
    const std::string refusal = output_refusals(options);
    if (!refusal.empty()) {
        gui_error(refusal.c_str());
        return 2;
    }
    int status = 0;
    tarvelox_settings configured;
    // The configuration is read again, this time with its messages going to the log.
    // output_refusals kept its own copy and passed nothing on.
    configure(configured, status);
    if (status != 0) return 1;
    image_ptr subject;
    alignment_outcome outcome = alignment_run_pair_keeping_subject(
        nullptr, options.template_name.c_str(), subject, options.subject_name.c_str(), import_settings_of(configured),
        alignment_settings_of(configured));
    // All three are needed before going on: the status tells of a failed alignment, and the two
    // images are used by the search, which takes the subject by reference and so cannot accept a
    // null one.
    if (outcome.status != 0 || outcome.aligned == nullptr || subject == nullptr) return 1;

    candidate_settings settings;
    settings.threshold = options.threshold;
    // The result owns the planes and the list, and the two references below point into it, so it
    // has to stay alive until the CSV is written.
    const pair_search search =
        search_aligned_pair(*subject, outcome, configured.fits_path + options.subject_name, settings, PROGRAM);
    if (!search.failure.empty()) return 1;
    const psf_matched_difference& difference = search.difference;
    const candidate_list& list = search.list;

    // The planes are written before the list, so a plane that fails ends the run with 2 and no
    // CSV, and a script does not receive a list whose requested images are missing.
    if (!options.difference_file.empty() &&
        !write_plane(difference.difference, difference, options.difference_file,
                     "difference (subject - matched template)", options, configured))
        return 2;
    // This plane is converted to floats first, while the difference is handed over as it is.
    if (!options.significance_file.empty() &&
        !write_plane(difference.significance.to_floats(), difference, options.significance_file,
                     "significance (difference filtered with the PSF, over its noise)", options, configured))
        return 2;

    // The list is the result: a script that cannot read it must not take the
    // run for a success.
    const std::string text = candidate_report_text(list, options.rejected);
    // A full pipe or disk may show only on the flush, since fwrite can succeed by filling the
    // buffer. The tests run in this order, so the flush is tried only after a complete write.
    if (std::fwrite(text.data(), 1, text.size(), report) != text.size() || std::fflush(report) != 0 ||
        std::ferror(report) != 0) {
        gui_error(format_message("%s: cannot write the candidates to standard output: %s\n", PROGRAM,
                                 std::strerror(errno)));
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Ended by Ctrl+C, kill or a closed terminal, the tool leaves no
    // half-written file behind.
    remove_partial_files_on_end_signals();
    search_options options;
    const int early = read_options(argc, argv, options);
    // Any status from 0 up ends the program here, and -1 goes on. Help and version have status 0
    // and their text must have arrived, so it is flushed and checked; a usage error went to
    // standard error and needs no such check.
    if (early >= 0) {
        if (early == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) return 2;
        return early;
    }
    // Standard output is the report's alone: the log's console lines go to
    // standard error, and the report to a copy of the original descriptor.
    std::fflush(stdout);
    // The order matters: what is buffered is flushed to the real standard output, that output is
    // then copied, and only afterwards does dup2 replace it. With dup2 first the copy would lead
    // to standard error and the CSV would be lost there.
    const int report_descriptor = dup(STDOUT_FILENO);
    FILE* report = report_descriptor >= 0 ? fdopen(report_descriptor, "w") : nullptr;
    // From here on, printing to stdout ends up on standard error, and only report reaches the
    // original output. If either step fails the run stops, because the CSV and the log could mix.
    if (report == nullptr || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "%s: cannot set up standard output: %s\n", PROGRAM, std::strerror(errno));
        return 2;
    }
    int status = 0;
    // The handler stands around the whole search, so the images and planes are already released
    // when the message is written, and report can still be closed below.
    try {
        status = run_search(options, report);
    } catch (const std::bad_alloc&) {
        // Short of memory the run ends with a reason, not an abort.
        gui_error("tarvelox-search: not enough memory to search these images. Fatal error.\n");
        status = 1;
    }
    // Closing can bring out a last write error, which turns a success into 2. A status already set
    // by an earlier failure is kept, as it names the first cause.
    if (std::fclose(report) != 0 && status == 0) {
        std::fprintf(stderr, "%s: cannot write the candidates to standard output: %s\n", PROGRAM, std::strerror(errno));
        return 2;
    }
    return status;
}
