#include "viewer/slots.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "align/alignment_run.h"
#include "align/blink_products.h"
#include "align/source_list.h"
#include "core/config.h"
#include "core/log.h"
#include "gui/main_window.h"
#include "image/display_transform.h"
#include "image/import.h"
#include "platform/file_stamp.h"
#include "viewer/background_work.h"
#include "viewer/display.h"
#include "viewer/status_line.h"
#include "viewer/suspect_marks.h"

// A file slot's image as loading makes it: read, then combed for hot pixels
// with its own seeing (the comb itself follows FITS_COMB_HOTPIXELS), with
// what the comb changed so that the image as read can be had back for the
// alignment, which combs by its own rule.
struct loaded_image {
    std::string name;
    file_stamp stamp;
    std::string object_name;
    image_ptr image;
    std::vector<pixel_change> comb;
};

// An alignment made off the GUI thread, with what it logged.
struct background_alignment {
    alignment_settings settings;
    alignment_outcome outcome;
    blink_products products;  // of a successful alignment, when made with it
    // The subject and the aligned template for the blink products to be made
    // after the aligned picture is shown (the worker's own copies).
    std::shared_ptr<const image_record> match_subject;
    std::shared_ptr<const image_record> match_aligned;
    std::vector<logged_message> messages;
};

// The next subject and its template, read and aligned ahead of the user.
struct prepared_pair {
    import_settings reading;
    alignment_settings settings;  // of the comb and of the alignment
    loaded_image slot[2];
    std::vector<logged_message> load_messages[2];
    std::optional<background_alignment> alignment;
    std::uint64_t installed_tag[2] = {0, 0};  // the load tags it was installed under
};

namespace {

void set_label(GtkWidget* label, const std::string& text) { gtk_label_set_text(GTK_LABEL(label), text.c_str()); }

// Frees the images from the main loop when it has nothing more urgent to do
// (after the start of an alignment and the redraws): giving an image's
// memory back to the system takes milliseconds that a click on the aligned
// slot need not wait for.
void release_when_idle(std::vector<image_ptr> images) {
    auto* held = new std::vector<image_ptr>(std::move(images));
    g_idle_add_full(
        G_PRIORITY_LOW, [](gpointer) -> gboolean { return FALSE; }, held,
        [](gpointer data) { delete static_cast<std::vector<image_ptr>*>(data); });
}

// The three labels that describe the slot on screen.
void describe_slot(tarvelox_app& app, int n) {
    switch (n) {
        case TEMPLATE_SLOT:
        case SUBJECT_SLOT:
            set_label(app.window.slot_name_label, n == TEMPLATE_SLOT ? "Template" : "Subject");
            set_label(app.window.filename_label, "Filename: " + app.viewer.slot_filename[n]);
            set_label(app.window.object_name_label, "Object name: " + app.viewer.slot_object_name[n]);
            break;
        case ALIGNED_SLOT:
            set_label(app.window.slot_name_label, "Aligned Template");
            // An empty slot says why, rather than claiming a realigned image.
            if (app.viewer.slot_image[ALIGNED_SLOT] != nullptr) {
                set_label(app.window.filename_label, "Template image, realigned to match subject image orientation.");
            } else if (app.viewer.aligning) {
                set_label(app.window.filename_label, "Aligning the template to the subject...");
            } else {
                set_label(app.window.filename_label,
                          "No aligned template" + (app.viewer.aligned_missing_reason.empty()
                                                       ? std::string(".")
                                                       : ": " + app.viewer.aligned_missing_reason));
            }
            set_label(app.window.object_name_label, "Object name: " + app.viewer.slot_object_name[TEMPLATE_SLOT]);
            break;
        default: {
            set_label(app.window.slot_name_label, "Result");
            const viewer_state& viewer = app.viewer;
            // An empty Result says why, or what is under way to fill it.
            if (viewer.result_is_difference && viewer.slot_image[RESULT_SLOT] != nullptr) {
                set_label(app.window.filename_label, "Results of automated supernova search.");
            } else if (viewer.aligning) {
                set_label(app.window.filename_label, "Aligning the template to the subject...");
            } else if (viewer.making_difference) {
                set_label(app.window.filename_label, "Subtracting the matched template from the subject...");
            } else {
                const std::string& reason = !viewer.result_missing_reason.empty() ? viewer.result_missing_reason
                                                                                  : viewer.aligned_missing_reason;
                set_label(app.window.filename_label, "No difference" + (reason.empty() ? std::string(".") : ": " + reason));
            }
            set_label(app.window.object_name_label, "Object name: " + app.viewer.slot_object_name[SUBJECT_SLOT]);
            break;
        }
    }
}

// Shows slot n as it was last rendered; the handlers of the two file slots,
// which are never computed on demand.
gboolean show_rendered_slot(tarvelox_app& app, int n) {
    if (app.viewer.viewer_busy) return TRUE;
    app.viewer.viewer_busy = 1;
    app.viewer.blink_active = 0;
    describe_slot(app, n);
    present_slot(app, n);
    app.viewer.current_slot = n;
    app.viewer.viewer_busy = 0;
    return TRUE;
}

loaded_image load_image_file(const std::string& name, const import_settings& reading,
                             const alignment_settings& settings) {
    loaded_image loaded;
    loaded.name = name;
    std::string path = reading.fits_path + name;
    loaded.stamp = file_stamp_of(path);
    std::optional<std::string> object = fits_object_peek(name.c_str(), reading, nullptr, nullptr);
    loaded.object_name = object ? object->substr(0, SLOT_OBJECT_NAME_LIMIT) : "<undefined>";
    if (!name.empty()) loaded.image = import_fits(name.c_str(), reading);
    if (loaded.image != nullptr) {
        image_record& image = *loaded.image;
        source_list_ptr sources = source_extract(image, settings.max_stars_seeing, settings.list_sources);
        const double seeing = seeing_measure(image, *sources, settings.max_stars_seeing);
        comb_hotpixels(image, seeing, settings, &loaded.comb);
    }
    return loaded;
}

// The image of a file slot as it was read, before the comb; copied into
// spare when given (its buffer is reused when large enough).
image_ptr image_as_read(const image_record& image, const std::vector<pixel_change>& comb, image_ptr spare = nullptr) {
    image_ptr copy;
    if (spare != nullptr) {
        *spare = image;
        copy = std::move(spare);
    } else {
        copy = image_copy(image);
    }
    comb_undo(*copy, comb);
    return copy;
}

// Images no longer shown whose buffers the next copies can reuse: memory
// the process holds already takes no page faults, where a fresh buffer
// takes one for every page it is given.
struct spare_images {
    std::vector<image_ptr> images;

    // One whose buffer holds count pixels, else any; null when none is left.
    image_ptr take(std::size_t count) {
        auto fits = std::find_if(images.begin(), images.end(),
                                 [count](const image_ptr& image) { return image && image->pixels.capacity() >= count; });
        if (fits == images.end()) {
            fits = std::find_if(images.begin(), images.end(), [](const image_ptr& image) { return image != nullptr; });
        }
        if (fits == images.end()) return nullptr;
        image_ptr taken = std::move(*fits);
        images.erase(fits);
        return taken;
    }
};

void set_blink_labels(tarvelox_app& app) {
    set_label(app.window.filename_label, "Blinking subject image and realigned template.");
    set_label(app.window.slot_name_label,
              app.viewer.blink_phase == 0 ? " Template -- Blinking" : " Subject -- Blinking");
}

// Slot n, the aligned template or the Result, is on show with its picture;
// the viewer is free again.
void finish_made_display(tarvelox_app& app, int n) {
    describe_slot(app, n);
    if (app.viewer.blink_active) set_blink_labels(app);
    present_slot(app, n);
    app.viewer.current_slot = n;
    app.viewer.viewer_busy = 0;
}

// The aligned template, matched template and difference of the pair on show
// go, because another image went into a file slot: no slot shows them again.
// Their buffers wait for the next alignment's copies (the newest three).
void drop_pair_products(tarvelox_app& app) {
    viewer_state& viewer = app.viewer;
    std::vector<image_ptr> dropped;
    dropped.push_back(std::move(viewer.slot_image[ALIGNED_SLOT]));
    dropped.push_back(std::move(viewer.aligned_matched));
    if (viewer.result_is_difference) dropped.push_back(std::move(viewer.slot_image[RESULT_SLOT]));
    for (image_ptr& image : dropped) {
        if (image != nullptr) viewer.stale_products.push_back(std::move(image));
    }
    constexpr std::size_t KEPT = 3;
    if (viewer.stale_products.size() > KEPT) {
        viewer.stale_products.erase(viewer.stale_products.begin(),
                                    viewer.stale_products.end() - static_cast<std::ptrdiff_t>(KEPT));
    }
    viewer.aligned_orientation.reset();
    viewer.aligned_fit = brightness_fit{};
    viewer.result_is_difference = false;
    viewer.making_difference = false;
    viewer.aligned_missing_reason.clear();
    viewer.result_missing_reason.clear();
    gui_imagedisplay(app, ALIGNED_SLOT);
    gui_imagedisplay(app, RESULT_SLOT);
}

// Puts the alignment's result into the aligned slot and tells the user what
// it came to (reason: why there is none, when it is null). Blink does not go
// on against an empty slot.
void install_aligned(tarvelox_app& app, image_ptr aligned, const std::string& status, const std::string& reason) {
    app.viewer.aligning = false;
    app.viewer.slot_image[ALIGNED_SLOT] = std::move(aligned);
    app.viewer.aligned_missing_reason = app.viewer.slot_image[ALIGNED_SLOT] == nullptr ? reason : "";
    gui_imagedisplay(app, ALIGNED_SLOT);
    if (app.viewer.slot_image[ALIGNED_SLOT] == nullptr) app.viewer.making_difference = false;
    if (app.viewer.blink_active && app.viewer.slot_image[ALIGNED_SLOT] == nullptr) {
        app.viewer.blink_active = 0;
        status_line_show(app.window, "Blink stopped: there is no aligned template (" + reason + ").");
    } else {
        status_line_show(app.window, status);
    }
    finish_made_display(app, app.viewer.blink_active ? ALIGNED_SLOT : app.viewer.alignment_wanted_by);
}

// The matched template and the difference go into their slots, and the
// fit into the status line after the alignment's own line.
void install_products(tarvelox_app& app, blink_products& products) {
    viewer_state& viewer = app.viewer;
    const brightness_fit& fit = products.fit;
    char text[160];
    if (products.out_of_memory) {
        std::snprintf(text, sizeof text, " Brightness not matched: not enough memory.");
    } else if (fit.valid) {
        std::snprintf(text, sizeof text, " Brightness matched: subject = %.3f x template %+.1f (%d stars).", fit.gain,
                      fit.offset, fit.stars_used);
    } else {
        std::snprintf(text, sizeof text, " Brightness not matched: too few stars.");
    }
    status_line_append(app.window, text);
    viewer.aligned_fit = fit;
    viewer.aligned_matched = std::move(products.matched);
    viewer.slot_image[RESULT_SLOT] = std::move(products.difference);
    viewer.result_is_difference = viewer.slot_image[RESULT_SLOT] != nullptr;
    viewer.making_difference = false;
    viewer.result_missing_reason = viewer.result_is_difference ? ""
                                   : products.out_of_memory    ? "not enough memory"
                                                               : "the difference could not be made";
    gui_imagedisplay(app, ALIGNED_SLOT);
    gui_imagedisplay(app, RESULT_SLOT);
    if (!viewer.blink_active && (viewer.current_slot == ALIGNED_SLOT || viewer.current_slot == RESULT_SLOT)) {
        describe_slot(app, viewer.current_slot);
    }
    present_slot(app, app.viewer.current_slot);
}

void install_outcome(tarvelox_app& app, background_alignment& alignment) {
    const std::string status = alignment_status_text(alignment.outcome, alignment.messages);
    const bool aligned = alignment.outcome.aligned != nullptr;
    if (aligned) app.viewer.aligned_orientation = alignment.outcome.fit;
    const std::string reason = first_error_line(alignment.messages);
    // The products come with a prepared alignment, or are made next.
    app.viewer.making_difference = aligned && !alignment.products.matched && !alignment.products.difference &&
                                   alignment.match_subject && alignment.match_aligned;
    install_aligned(app, std::move(alignment.outcome.aligned), status, reason.empty() ? "the alignment failed" : reason);
    if (aligned && (alignment.products.matched || alignment.products.difference)) {
        install_products(app, alignment.products);
    }
}

// The blink products of the alignment just shown, made on the worker after
// the aligned picture is on screen (they take about as long again as the
// resampling), and dropped if the slots have changed meanwhile.
void make_products_after(tarvelox_app& app, std::uint64_t generation, background_alignment& alignment) {
    if (!alignment.match_subject || !alignment.match_aligned) return;
    viewer_worker().post(
        [app = &app, generation, subject = alignment.match_subject, aligned = alignment.match_aligned,
         stars = std::make_shared<const star_detection>(std::move(alignment.outcome.subject_stars)),
         verbose = alignment.settings.verbose]() -> background_worker::delivery {
            auto products = std::make_shared<blink_products>();
            auto messages = std::make_shared<std::vector<logged_message>>();
            {
                log_capture capture(*messages);
                // The alignment's own stars of the subject: no second search.
                *products = make_blink_products(*subject, *aligned, *stars, verbose);
            }
            return [app, generation, products, messages] {
                if (generation != app->viewer.alignment_generation) return;
                log_replay_without_dialogs(*messages);
                install_products(*app, *products);
            };
        },
        false);
}

// A background result for the slots on show arrives on the GUI thread.
void alignment_delivered(tarvelox_app& app, std::uint64_t generation, background_alignment& result) {
    if (generation != app.viewer.alignment_generation) {
        // A file slot was loaded meanwhile: the result is of images no longer
        // on show. The aligned slot, if still wanted, is made anew.
        app.viewer.viewer_busy = 0;
        if (app.viewer.alignment_stale && app.viewer.current_slot == ALIGNED_SLOT) show_aligned_template(nullptr, &app);
        if (app.viewer.alignment_stale && app.viewer.current_slot == RESULT_SLOT) show_result(nullptr, &app);
        return;
    }
    log_replay_without_dialogs(result.messages);
    install_outcome(app, result);
    make_products_after(app, generation, result);
}

// The aligned template of the slots on show, from the look-ahead when it
// holds the alignment of these very images under these settings.
bool prepared_alignment_fits_slots(const viewer_state& viewer);

bool take_prepared_alignment(tarvelox_app& app, const alignment_settings& settings) {
    viewer_state& viewer = app.viewer;
    if (!prepared_alignment_fits_slots(viewer) || viewer.prepared->alignment->settings != settings) return false;
    background_alignment alignment = std::move(*viewer.prepared->alignment);
    viewer.prepared->alignment.reset();
    log_replay_without_dialogs(alignment.messages);
    install_outcome(app, alignment);
    return true;
}

void load_into_slot(tarvelox_app& app, int n, load_reporting reporting);

// The main loop's start of the alignment, queued by the aligned slot, goes:
// it has been started already, or the app is closing.
void forget_queued_start(viewer_state& viewer) {
    if (viewer.alignment_idle != 0) g_source_remove(viewer.alignment_idle);
    viewer.alignment_idle = 0;
}

// The alignment that a stale aligned slot asked for, started from the main
// loop: the loads of one batch step (template, then subject) have all been
// made by then, so one alignment serves them. Re-reads the configuration
// as every alignment does.
void start_alignment(tarvelox_app& app, spare_images spare = {}) {
    forget_queued_start(app.viewer);
    app.viewer.alignment_start_pending = false;
    app.viewer.alignment_stale = 0;
    int status = 0;
    std::vector<logged_message> configuration_messages;
    {
        log_capture capture(configuration_messages);
        configure(status);
    }
    log_replay_without_dialogs(configuration_messages);
    if (status != 0) {
        const std::string reason = first_error_line(configuration_messages);
        install_aligned(app, nullptr, "Alignment not started: " + reason, "tarvelox.config could not be used");
        return;
    }
    // The configuration may name another FITS_PATH than the slots were read
    // from: they are read again from it, so that one blink never shows
    // images of two folders.
    bool reloaded = false;
    for (int n : {TEMPLATE_SLOT, SUBJECT_SLOT}) {
        if (app.viewer.slot_folder[n] == FITS_PATH) continue;
        if (!reloaded) {
            gui_log(format_message("*** WARNING: FITS_PATH in tarvelox.config is now %s: the template and subject "
                                   "are read again from it ***\n",
                                   FITS_PATH.c_str()));
        }
        reloaded = true;
        app.viewer.slot_image[n].reset();
        load_into_slot(app, n, load_reporting::status_line);
        ++app.viewer.alignment_generation;
        gui_imagedisplay(app, n);
    }
    const alignment_settings settings = alignment_settings_of(current_settings);
    if (take_prepared_alignment(app, settings)) return;

    // The worker gets images of its own, as they were read; a slot whose
    // file could not be read is read again there, as a run would.
    image_ptr images[2];
    try {
        for (int n : {TEMPLATE_SLOT, SUBJECT_SLOT}) {
            if (app.viewer.slot_image[n] != nullptr) {
                const image_record& image = *app.viewer.slot_image[n];
                images[n] = image_as_read(image, app.viewer.slot_comb[n], spare.take(image.pixels.size()));
            }
        }
    } catch (const std::bad_alloc&) {
        gui_log("Error: Not enough memory to align the images.\n");
        install_aligned(app, nullptr, "Alignment failed: not enough memory to align the images.", "not enough memory");
        return;
    }
    app.viewer.aligning = true;
    status_line_show(app.window, "Aligning " + app.viewer.slot_filename[TEMPLATE_SLOT] + " to " +
                                     app.viewer.slot_filename[SUBJECT_SLOT] + "...");
    struct pair_inputs {
        image_ptr image[2];
    };
    auto inputs = std::make_shared<pair_inputs>();
    inputs->image[0] = std::move(images[0]);
    inputs->image[1] = std::move(images[1]);
    const std::uint64_t generation = app.viewer.alignment_generation;
    // The job runs on the worker and reads none of the app; it only hands the
    // app's address on to its delivery, which runs on the GUI thread.
    viewer_worker().post(
        [inputs, generation, app = &app,
         names = std::array<std::string, 2>{app.viewer.slot_filename[0], app.viewer.slot_filename[1]},
         reading = import_settings_of(current_settings), settings]() -> background_worker::delivery {
            auto result = std::make_shared<background_alignment>();
            result->settings = settings;
            {
                log_capture capture(result->messages);
                try {
                    // The run leaves the subject as it was: the match needs it
                    // too. A subject the run had to read itself gets no match.
                    const bool subject_given = inputs->image[1] != nullptr;
                    result->outcome = alignment_run_pair_keeping_subject(
                        std::move(inputs->image[0]), names[0].c_str(), inputs->image[1], names[1].c_str(), reading,
                        settings);
                    if (result->outcome.aligned != nullptr && subject_given) {
                        result->match_subject = std::move(inputs->image[1]);
                        result->match_aligned = image_copy(*result->outcome.aligned);
                    }
                } catch (const std::bad_alloc&) {
                    result->outcome = alignment_outcome{};
                    gui_error("Error: Not enough memory to align the images.\n");
                }
            }
            return [app, result, generation] { alignment_delivered(*app, generation, *result); };
        },
        false);
}

// The start of an alignment queued on the main loop, with the images the
// click dropped for the copies to reuse.
struct queued_start {
    tarvelox_app* app;
    spare_images spare;
};

gboolean start_alignment_from_idle(gpointer data) {
    queued_start& queued = *static_cast<queued_start*>(data);
    tarvelox_app& app = *queued.app;
    app.viewer.alignment_idle = 0;
    if (app.viewer.alignment_start_pending) start_alignment(app, std::move(queued.spare));
    return FALSE;
}

// Queues the start; the spare images left over are freed with the queued
// start, once it has run or has been removed.
guint queue_start(tarvelox_app& app, spare_images spare) {
    return g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, start_alignment_from_idle,
                           new queued_start{&app, std::move(spare)},
                           [](gpointer data) { delete static_cast<queued_start*>(data); });
}

// The look-ahead holds the alignment of the very images on show.
bool prepared_alignment_fits_slots(const viewer_state& viewer) {
    return viewer.prepared != nullptr && viewer.prepared->alignment &&
           viewer.prepared->installed_tag[TEMPLATE_SLOT] == viewer.slot_load_tag[TEMPLATE_SLOT] &&
           viewer.prepared->installed_tag[SUBJECT_SLOT] == viewer.slot_load_tag[SUBJECT_SLOT];
}

// Loads file slot n, from the look-ahead when it read this very file under
// the settings now in force.
void load_into_slot(tarvelox_app& app, int n, load_reporting reporting) {
    const import_settings reading = import_settings_of(current_settings);
    const alignment_settings settings = alignment_settings_of(current_settings);
    loaded_image loaded;
    std::vector<logged_message> messages;
    bool from_look_ahead = false;
    // A file the look-ahead could not read is read again: it may have failed
    // for want of memory that is there now.
    if (app.viewer.prepared != nullptr && app.viewer.prepared->installed_tag[n] == 0 &&
        app.viewer.prepared->slot[n].image != nullptr &&
        app.viewer.prepared->slot[n].name == app.viewer.slot_filename[n] && app.viewer.prepared->reading == reading &&
        app.viewer.prepared->settings == settings &&
        app.viewer.prepared->slot[n].stamp == file_stamp_of(reading.fits_path + app.viewer.slot_filename[n])) {
        loaded = std::move(app.viewer.prepared->slot[n]);
        messages = std::move(app.viewer.prepared->load_messages[n]);
        from_look_ahead = true;
    } else {
        log_capture capture(messages);
        try {
            loaded = load_image_file(app.viewer.slot_filename[n], reading, settings);
        } catch (const std::bad_alloc&) {
            loaded = loaded_image{};
            loaded.object_name = "<undefined>";
            gui_error(format_message("Error: Not enough memory to read %s. Fatal error.\n",
                                     app.viewer.slot_filename[n].c_str()));
        }
    }
    if (reporting == load_reporting::dialogs) {
        log_replay(messages);
    } else {
        log_replay_without_dialogs(messages);
    }
    // The status line says which slot failed and why (a dialog too, for a
    // file the user opened).
    if (loaded.image == nullptr && !app.viewer.slot_filename[n].empty()) {
        const std::string reason = first_error_line(messages);
        status_line_show(app.window, std::string("could not read the ") +
                                         (n == TEMPLATE_SLOT ? "template " : "subject ") + app.viewer.slot_filename[n] +
                                         (reason.empty() ? "" : ": " + reason));
    }
    app.viewer.slot_object_name[n] = loaded.object_name;
    app.viewer.slot_image[n] = std::move(loaded.image);
    app.viewer.slot_comb[n] = std::move(loaded.comb);
    app.viewer.slot_load_tag[n] = ++app.viewer.load_counter;
    app.viewer.slot_folder[n] = reading.fits_path;
    if (from_look_ahead) {
        app.viewer.prepared->installed_tag[n] = app.viewer.slot_load_tag[n];
    } else if (app.viewer.prepared != nullptr && app.viewer.prepared->installed_tag[n] != 0) {
        // Another image went into a slot that the look-ahead had filled: its
        // alignment is not of the slots on show any more.
        app.viewer.prepared.reset();
    }
}

// Reads and aligns a pair on the worker, for the look-ahead.
std::unique_ptr<prepared_pair> prepare_pair(const std::string& template_name, const std::string& subject_name,
                                            const import_settings& reading, const alignment_settings& settings) {
    auto pair = std::make_unique<prepared_pair>();
    pair->reading = reading;
    pair->settings = settings;
    const std::string names[2] = {template_name, subject_name};
    for (int n : {TEMPLATE_SLOT, SUBJECT_SLOT}) {
        log_capture capture(pair->load_messages[n]);
        pair->slot[n] = load_image_file(names[n], reading, settings);
    }
    if (pair->slot[0].image == nullptr || pair->slot[1].image == nullptr) return pair;
    background_alignment alignment;
    alignment.settings = settings;
    {
        log_capture capture(alignment.messages);
        image_ptr subject = image_as_read(*pair->slot[1].image, pair->slot[1].comb);
        alignment.outcome = alignment_run_pair_keeping_subject(image_as_read(*pair->slot[0].image, pair->slot[0].comb),
                                                               names[0].c_str(), subject, names[1].c_str(), reading,
                                                               settings);
        if (alignment.outcome.aligned != nullptr) {
            alignment.products = make_blink_products(*subject, *alignment.outcome.aligned,
                                                     alignment.outcome.subject_stars, settings.verbose);
        }
    }
    pair->alignment = std::move(alignment);
    return pair;
}

}  // namespace

void set_slot_filename(viewer_state& viewer, int slot, const std::string& name) {
    viewer.slot_filename[slot] = name.substr(0, SLOT_FILENAME_LIMIT);
}

void load_slot(tarvelox_app& app, int n, load_reporting reporting) {
    app.viewer.slot_image[n].reset();
    drop_pair_products(app);  // they are of the pair that was on show
    load_into_slot(app, n, reporting);
    if (n == SUBJECT_SLOT) suspects_reload(app);  // its marks, kept in earlier sessions too
    ++app.viewer.alignment_generation;
    gui_imagedisplay(app, n);
    if (n == app.viewer.current_slot) {
        set_label(app.window.filename_label, "Filename: " + app.viewer.slot_filename[n]);
        set_label(app.window.object_name_label, "Object name: " + app.viewer.slot_object_name[n]);
        present_slot(app, n);
    }
    app.viewer.alignment_stale = 1;
    // The aligned slot or the Result on show is made anew for the new pair.
    if (app.viewer.blink_active) return;
    if (app.viewer.current_slot == ALIGNED_SLOT) show_aligned_template(nullptr, &app);
    if (app.viewer.current_slot == RESULT_SLOT) show_result(nullptr, &app);
}

namespace {

// Shows slot n, the aligned template or the Result, of the pair on show:
// when the pair was loaded since its last alignment, it is aligned first (in
// the background; the slot shows empty and says so meanwhile), and the
// difference follows.
gboolean show_made_slot(tarvelox_app& app, int n) {
    if (app.viewer.viewer_busy) return TRUE;
    app.viewer.viewer_busy = 1;
    app.viewer.blink_active = 0;
    app.viewer.alignment_wanted_by = n;
    if (app.viewer.alignment_stale) {
        // The buffers of the last pair's products serve the copies of the
        // alignment; what is left is freed once the alignment is under way.
        spare_images dropped;
        dropped.images = std::move(app.viewer.stale_products);
        app.viewer.stale_products.clear();
        if (!app.viewer.slot_filename[TEMPLATE_SLOT].empty() && !app.viewer.slot_filename[SUBJECT_SLOT].empty()) {
            // The alignment runs off the GUI thread; until it is back the
            // slot shows empty and the viewer is busy.
            app.viewer.aligning = true;
            finish_made_display(app, n);
            app.viewer.viewer_busy = 1;
            if (prepared_alignment_fits_slots(app.viewer)) {
                start_alignment(app);  // ready: shown at once
                release_when_idle(std::move(dropped.images));
            } else if (!app.viewer.alignment_start_pending) {
                app.viewer.alignment_start_pending = true;
                app.viewer.alignment_idle = queue_start(app, std::move(dropped));
            } else {
                release_when_idle(std::move(dropped.images));
            }
            return TRUE;
        }
        release_when_idle(std::move(dropped.images));
        app.viewer.alignment_stale = 0;
        app.viewer.aligned_missing_reason =
            app.viewer.slot_filename[TEMPLATE_SLOT].empty() ? "no template for this subject" : "no subject";
        status_line_show(app.window, "No aligned template: " + app.viewer.aligned_missing_reason + ".");
    }
    finish_made_display(app, n);
    return TRUE;
}

}  // namespace

gboolean show_template(GtkWidget*, gpointer data) { return show_rendered_slot(app_of(data), TEMPLATE_SLOT); }
gboolean show_subject(GtkWidget*, gpointer data) { return show_rendered_slot(app_of(data), SUBJECT_SLOT); }
gboolean show_aligned_template(GtkWidget*, gpointer data) { return show_made_slot(app_of(data), ALIGNED_SLOT); }
gboolean show_result(GtkWidget*, gpointer data) { return show_made_slot(app_of(data), RESULT_SLOT); }

gboolean blink_start(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    // Blinking against an empty aligned slot shows nothing new; it is refused
    // with the reason (a stale slot is made first, and checked then).
    if (!app.viewer.viewer_busy && !app.viewer.alignment_stale && app.viewer.slot_image[ALIGNED_SLOT] == nullptr) {
        const std::string reason = !app.viewer.aligned_missing_reason.empty()        ? app.viewer.aligned_missing_reason
                                   : app.viewer.slot_filename[TEMPLATE_SLOT].empty() ? "no template for this subject"
                                   : app.viewer.slot_filename[SUBJECT_SLOT].empty()  ? "no subject"
                                                                                     : "it has not been made";
        status_line_show(app.window, "Blink needs an aligned template: " + reason + ".");
        return TRUE;
    }
    app.viewer.blink_phase = 1;
    app.viewer.blink_active = 1;
    blink_tick(&app);
    return TRUE;
}

gboolean blink_tick(gpointer data) {
    tarvelox_app& app = app_of(data);
    // While the aligned template is being made the tick waits: the slot
    // handlers would return at once, and the labels would name a slot that
    // is not on show.
    if (!app.viewer.blink_active || app.viewer.viewer_busy) return TRUE;
    if (app.viewer.blink_phase == 0) {
        app.viewer.blink_phase = 1;
        show_subject(nullptr, &app);
    } else {
        app.viewer.blink_phase = 0;
        show_aligned_template(nullptr, &app);
        // An aligned slot that stays empty ends the blink; its caption and
        // the status line say why.
        if (app.viewer.slot_image[ALIGNED_SLOT] == nullptr && !app.viewer.aligning) return TRUE;
    }
    set_blink_labels(app);
    app.viewer.blink_active = 1;
    return TRUE;
}

void viewer_look_ahead(tarvelox_app& app, const char* template_name, const char* subject_name) {
    viewer_worker().drop_queued_look_ahead();
    const std::uint64_t generation = ++app.viewer.look_ahead_generation;
    if (template_name == nullptr || subject_name == nullptr || *template_name == '\0' || *subject_name == '\0') return;
    viewer_worker().post(
        [generation, app = &app, template_name = std::string(template_name), subject_name = std::string(subject_name),
         reading = import_settings_of(current_settings),
         settings = alignment_settings_of(current_settings)]() -> background_worker::delivery {
            std::shared_ptr<prepared_pair> pair;
            try {
                pair = prepare_pair(template_name, subject_name, reading, settings);
            } catch (const std::bad_alloc&) {
                return nullptr;  // the pair is read again when the user gets there
            }
            return [app, pair, generation]() mutable {
                if (generation != app->viewer.look_ahead_generation) return;  // the user has moved on
                app->viewer.prepared = std::make_shared<prepared_pair>(std::move(*pair));
            };
        },
        true);
}

std::string viewer_prepared_subject(const viewer_state& viewer) {
    return viewer.prepared != nullptr ? viewer.prepared->slot[SUBJECT_SLOT].name : "";
}

void viewer_settle(tarvelox_app& app) {
    for (;;) {
        if (app.viewer.alignment_start_pending) start_alignment(app);
        if (!viewer_worker().busy()) return;
        viewer_worker().finish_all();
    }
}

void slots_release(viewer_state& viewer) {
    viewer_worker().stop();
    forget_queued_start(viewer);
    viewer.prepared.reset();
    for (image_ptr& image : viewer.slot_image) image.reset();
    viewer.aligned_matched.reset();
    viewer.stale_products.clear();
    for (std::vector<pixel_change>& comb : viewer.slot_comb) comb.clear();
    for (std::string& folder : viewer.slot_folder) folder.clear();
}

void viewer_reset(tarvelox_app& app) {
    slots_release(app.viewer);
    app.viewer.current_slot = TEMPLATE_SLOT;
    for (double& factor : app.viewer.slot_brightness_factor) factor = 1.0;
    for (std::string& name : app.viewer.slot_filename) name.clear();
    for (std::string& name : app.viewer.slot_object_name) name.clear();
    app.viewer.viewer_busy = app.viewer.blink_active = app.viewer.blink_phase = app.viewer.alignment_stale = 0;
    app.viewer.alignment_start_pending = false;
    app.viewer.aligning = false;
    app.viewer.aligned_missing_reason.clear();
    app.viewer.result_missing_reason.clear();
    app.viewer.making_difference = false;
    app.viewer.result_is_difference = false;
    app.viewer.aligned_orientation.reset();
    app.viewer.alignment_wanted_by = ALIGNED_SLOT;
    ++app.viewer.alignment_generation;
    ++app.viewer.look_ahead_generation;
    app.display.width = app.display.height = 0;
    app.display.transform_type = TRANSFORM_LINEAR;
}
