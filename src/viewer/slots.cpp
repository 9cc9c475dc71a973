#include "viewer/slots.h"

#include <array>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "align/alignment_run.h"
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

int current_slot = TEMPLATE_SLOT;
image_ptr slot_image[4];
double slot_brightness_factor[4] = {1.0, 1.0, 1.0, 1.0};
std::string slot_filename[2];
std::string slot_object_name[2];
int viewer_busy = 0;
int blink_active = 0;
int blink_phase = 0;
int alignment_stale = 0;

namespace {

void set_label(GtkWidget* label, const std::string& text) { gtk_label_set_text(GTK_LABEL(label), text.c_str()); }

// Why the aligned slot is empty, for its caption; empty while it is being
// made or holds an image.
std::string aligned_missing_reason;
bool aligning = false;  // an alignment of the slots on show is under way

// The three labels that describe the slot on screen.
void describe_slot(int n) {
    switch (n) {
        case TEMPLATE_SLOT:
        case SUBJECT_SLOT:
            set_label(window_handles.slot_name_label, n == TEMPLATE_SLOT ? "Template" : "Subject");
            set_label(window_handles.filename_label, "Filename: " + slot_filename[n]);
            set_label(window_handles.object_name_label, "Object name: " + slot_object_name[n]);
            break;
        case ALIGNED_SLOT:
            set_label(window_handles.slot_name_label, "Aligned Template");
            // An empty slot says why, rather than claiming a realigned image.
            if (slot_image[ALIGNED_SLOT] != nullptr) {
                set_label(window_handles.filename_label, "Template image, realigned to match subject image orientation.");
            } else if (aligning) {
                set_label(window_handles.filename_label, "Aligning the template to the subject...");
            } else {
                set_label(window_handles.filename_label,
                          "No aligned template" + (aligned_missing_reason.empty() ? std::string(".")
                                                                                  : ": " + aligned_missing_reason));
            }
            set_label(window_handles.object_name_label, "Object name: " + slot_object_name[TEMPLATE_SLOT]);
            break;
        default:
            set_label(window_handles.slot_name_label, "Result");
            set_label(window_handles.filename_label, "Results of automated supernova search.");
            set_label(window_handles.object_name_label, "Object name: " + slot_object_name[SUBJECT_SLOT]);
            break;
    }
}

// Shows slot n as it was last rendered; the handlers of the three slots that
// are never computed on demand.
gboolean show_rendered_slot(int n) {
    if (viewer_busy) return TRUE;
    viewer_busy = 1;
    blink_active = 0;
    describe_slot(n);
    present_slot(n);
    current_slot = n;
    viewer_busy = 0;
    return TRUE;
}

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

// The image of a file slot as it was read, before the comb.
image_ptr image_as_read(const image_record& image, const std::vector<pixel_change>& comb) {
    auto copy = std::make_unique<image_record>(image);
    comb_undo(*copy, comb);
    return copy;
}

// What the viewer keeps of each file slot besides its image.
std::vector<pixel_change> slot_comb[2];
std::uint64_t slot_load_tag[2] = {0, 0};  // a new number at each load
std::string slot_folder[2];                // the FITS_PATH each was read from
std::uint64_t load_counter = 0;

// An alignment made off the GUI thread, with what it logged.
struct background_alignment {
    alignment_settings settings;
    alignment_outcome outcome;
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
std::unique_ptr<prepared_pair> prepared;
std::uint64_t look_ahead_generation = 0;  // a look-ahead result of an older one is stale

// The alignment of the slots on show: the inputs' generation moves on at
// every load, and a result of an older generation is dropped.
std::uint64_t alignment_generation = 0;
bool alignment_start_pending = false;

void set_blink_labels() {
    set_label(window_handles.filename_label, "Blinking subject image and realigned template.");
    set_label(window_handles.slot_name_label, blink_phase == 0 ? " Template -- Blinking" : " Subject -- Blinking");
}

// The aligned slot is on show with its picture; the viewer is free again.
void finish_aligned_display() {
    describe_slot(ALIGNED_SLOT);
    if (blink_active) set_blink_labels();
    present_slot(ALIGNED_SLOT);
    current_slot = ALIGNED_SLOT;
    viewer_busy = 0;
}

// Puts the alignment's result into the aligned slot and tells the user what
// it came to (reason: why there is none, when it is null). Blink does not go
// on against an empty slot.
void install_aligned(image_ptr aligned, const std::string& status, const std::string& reason) {
    aligning = false;
    slot_image[ALIGNED_SLOT] = std::move(aligned);
    aligned_missing_reason = slot_image[ALIGNED_SLOT] == nullptr ? reason : "";
    gui_imagedisplay(ALIGNED_SLOT);
    if (blink_active && slot_image[ALIGNED_SLOT] == nullptr) {
        blink_active = 0;
        status_line_show("Blink stopped: there is no aligned template (" + reason + ").");
    } else {
        status_line_show(status);
    }
    finish_aligned_display();
}

void install_outcome(alignment_outcome& outcome, const std::vector<logged_message>& messages) {
    const std::string status = alignment_status_text(outcome, messages);
    const std::string reason = first_error_line(messages);
    install_aligned(std::move(outcome.aligned), status, reason.empty() ? "the alignment failed" : reason);
}

// A background result for the slots on show arrives on the GUI thread.
void alignment_delivered(std::uint64_t generation, background_alignment& result) {
    if (generation != alignment_generation) {
        // A file slot was loaded meanwhile: the result is of images no longer
        // on show. The aligned slot, if still wanted, is made anew.
        viewer_busy = 0;
        if (alignment_stale && current_slot == ALIGNED_SLOT) show_aligned_template(nullptr, nullptr);
        return;
    }
    log_replay(result.messages);
    install_outcome(result.outcome, result.messages);
}

// The aligned template of the slots on show, from the look-ahead when it
// holds the alignment of these very images under these settings.
bool prepared_alignment_fits_slots();

bool take_prepared_alignment(const alignment_settings& settings) {
    if (!prepared_alignment_fits_slots() || prepared->alignment->settings != settings) return false;
    background_alignment alignment = std::move(*prepared->alignment);
    prepared->alignment.reset();
    log_replay(alignment.messages);
    install_outcome(alignment.outcome, alignment.messages);
    return true;
}

void load_into_slot(int n);

// The alignment that a stale aligned slot asked for, started from the main
// loop: the loads of one batch step (template, then subject) have all been
// made by then, so one alignment serves them. Re-reads the configuration
// as every alignment does.
void start_alignment() {
    alignment_start_pending = false;
    alignment_stale = 0;
    int status = 0;
    std::vector<logged_message> configuration_messages;
    {
        log_capture capture(configuration_messages);
        configure(status);
    }
    log_replay(configuration_messages);
    if (status != 0) {
        const std::string reason = first_error_line(configuration_messages);
        install_aligned(nullptr, "Alignment not started: " + reason, "tarvelox.config could not be used");
        return;
    }
    // The configuration may name another FITS_PATH than the slots were read
    // from: they are read again from it, so that one blink never shows
    // images of two folders.
    bool reloaded = false;
    for (int n : {TEMPLATE_SLOT, SUBJECT_SLOT}) {
        if (slot_folder[n] == FITS_PATH) continue;
        if (!reloaded) {
            gui_log(format_message("*** WARNING: FITS_PATH in tarvelox.config is now %s: the template and subject "
                                   "are read again from it ***\n",
                                   FITS_PATH.c_str()));
        }
        reloaded = true;
        slot_image[n].reset();
        load_into_slot(n);
        ++alignment_generation;
        gui_imagedisplay(n);
    }
    const alignment_settings settings = alignment_settings_of(current_settings);
    if (take_prepared_alignment(settings)) return;

    // The worker gets images of its own, as they were read; a slot whose
    // file could not be read is read again there, as a run would.
    image_ptr images[2];
    try {
        for (int n : {TEMPLATE_SLOT, SUBJECT_SLOT}) {
            if (slot_image[n] != nullptr) images[n] = image_as_read(*slot_image[n], slot_comb[n]);
        }
    } catch (const std::bad_alloc&) {
        gui_error("Error: Not enough memory to align the images.\n");
        install_aligned(nullptr, "Alignment failed: not enough memory to align the images.", "not enough memory");
        return;
    }
    aligning = true;
    status_line_show("Aligning " + slot_filename[TEMPLATE_SLOT] + " to " + slot_filename[SUBJECT_SLOT] + "...");
    struct pair_inputs {
        image_ptr image[2];
    };
    auto inputs = std::make_shared<pair_inputs>();
    inputs->image[0] = std::move(images[0]);
    inputs->image[1] = std::move(images[1]);
    const std::uint64_t generation = alignment_generation;
    viewer_worker().post(
        [inputs, generation, names = std::array<std::string, 2>{slot_filename[0], slot_filename[1]},
         reading = import_settings_of(current_settings), settings]() -> background_worker::delivery {
            auto result = std::make_shared<background_alignment>();
            result->settings = settings;
            {
                log_capture capture(result->messages);
                try {
                    result->outcome = alignment_run_pair(std::move(inputs->image[0]), names[0].c_str(),
                                                         std::move(inputs->image[1]),
                                                         names[1].c_str(), reading, settings);
                } catch (const std::bad_alloc&) {
                    result->outcome = alignment_outcome{};
                    gui_error("Error: Not enough memory to align the images.\n");
                }
            }
            return [result, generation] { alignment_delivered(generation, *result); };
        },
        false);
}

gboolean start_alignment_from_idle(gpointer) {
    if (alignment_start_pending) start_alignment();
    return FALSE;
}

// The look-ahead holds the alignment of the very images on show.
bool prepared_alignment_fits_slots() {
    return prepared != nullptr && prepared->alignment &&
           prepared->installed_tag[TEMPLATE_SLOT] == slot_load_tag[TEMPLATE_SLOT] &&
           prepared->installed_tag[SUBJECT_SLOT] == slot_load_tag[SUBJECT_SLOT];
}

// Loads file slot n, from the look-ahead when it read this very file under
// the settings now in force.
void load_into_slot(int n) {
    const import_settings reading = import_settings_of(current_settings);
    const alignment_settings settings = alignment_settings_of(current_settings);
    loaded_image loaded;
    std::vector<logged_message> messages;
    bool from_look_ahead = false;
    if (prepared != nullptr && prepared->installed_tag[n] == 0 && prepared->slot[n].name == slot_filename[n] &&
        prepared->reading == reading && prepared->settings == settings &&
        prepared->slot[n].stamp == file_stamp_of(reading.fits_path + slot_filename[n])) {
        loaded = std::move(prepared->slot[n]);
        messages = std::move(prepared->load_messages[n]);
        from_look_ahead = true;
    } else {
        log_capture capture(messages);
        try {
            loaded = load_image_file(slot_filename[n], reading, settings);
        } catch (const std::bad_alloc&) {
            loaded = loaded_image{};
            loaded.object_name = "<undefined>";
            gui_error(format_message("Error: Not enough memory to read %s. Fatal error.\n", slot_filename[n].c_str()));
        }
    }
    log_replay(messages);
    // The dialogs say what failed; the status line says which slot it was for.
    if (loaded.image == nullptr && !slot_filename[n].empty()) {
        const std::string reason = first_error_line(messages);
        status_line_show(std::string("could not read the ") + (n == TEMPLATE_SLOT ? "template " : "subject ") +
                         slot_filename[n] + (reason.empty() ? "" : ": " + reason));
    }
    slot_object_name[n] = loaded.object_name;
    slot_image[n] = std::move(loaded.image);
    slot_comb[n] = std::move(loaded.comb);
    slot_load_tag[n] = ++load_counter;
    slot_folder[n] = reading.fits_path;
    if (from_look_ahead) {
        prepared->installed_tag[n] = slot_load_tag[n];
    } else if (prepared != nullptr && prepared->installed_tag[n] != 0) {
        // Another image went into a slot that the look-ahead had filled: its
        // alignment is not of the slots on show any more.
        prepared.reset();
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
        alignment.outcome = alignment_run_pair(image_as_read(*pair->slot[0].image, pair->slot[0].comb),
                                               names[0].c_str(), image_as_read(*pair->slot[1].image, pair->slot[1].comb),
                                               names[1].c_str(), reading, settings);
    }
    pair->alignment = std::move(alignment);
    return pair;
}

}  // namespace

void set_slot_filename(int slot, const std::string& name) {
    slot_filename[slot] = name.substr(0, SLOT_FILENAME_LIMIT);
}

void load_slot(int n) {
    slot_image[n].reset();
    load_into_slot(n);
    ++alignment_generation;
    gui_imagedisplay(n);
    if (n == current_slot) {
        set_label(window_handles.filename_label, "Filename: " + slot_filename[n]);
        set_label(window_handles.object_name_label, "Object name: " + slot_object_name[n]);
        present_slot(n);
    }
    alignment_stale = 1;
    if (current_slot == ALIGNED_SLOT && !blink_active) show_aligned_template(nullptr, nullptr);
}

gboolean show_template(GtkWidget*, gpointer) { return show_rendered_slot(TEMPLATE_SLOT); }
gboolean show_subject(GtkWidget*, gpointer) { return show_rendered_slot(SUBJECT_SLOT); }
gboolean show_result(GtkWidget*, gpointer) { return show_rendered_slot(RESULT_SLOT); }

gboolean show_aligned_template(GtkWidget*, gpointer) {
    if (viewer_busy) return TRUE;
    viewer_busy = 1;
    blink_active = 0;
    if (alignment_stale) {
        slot_image[ALIGNED_SLOT].reset();
        gui_imagedisplay(ALIGNED_SLOT);
        if (!slot_filename[TEMPLATE_SLOT].empty() && !slot_filename[SUBJECT_SLOT].empty()) {
            // The alignment runs off the GUI thread; until it is back the
            // aligned slot shows empty and the viewer is busy.
            aligning = true;
            finish_aligned_display();
            viewer_busy = 1;
            if (prepared_alignment_fits_slots()) {
                start_alignment();  // ready: shown at once
            } else if (!alignment_start_pending) {
                alignment_start_pending = true;
                g_idle_add(start_alignment_from_idle, nullptr);
            }
            return TRUE;
        }
        alignment_stale = 0;
        aligned_missing_reason = slot_filename[TEMPLATE_SLOT].empty() ? "no template for this subject" : "no subject";
        status_line_show("No aligned template: " + aligned_missing_reason + ".");
        if (blink_active) blink_active = 0;
    }
    finish_aligned_display();
    return TRUE;
}

gboolean blink_start(GtkWidget*, gpointer) {
    // Blinking against an empty aligned slot shows nothing new; it is refused
    // with the reason (a stale slot is made first, and checked then).
    if (!viewer_busy && !alignment_stale && slot_image[ALIGNED_SLOT] == nullptr) {
        const std::string reason = !aligned_missing_reason.empty() ? aligned_missing_reason
                                   : slot_filename[TEMPLATE_SLOT].empty() ? "no template for this subject"
                                   : slot_filename[SUBJECT_SLOT].empty()  ? "no subject"
                                                                          : "it has not been made";
        status_line_show("Blink needs an aligned template: " + reason + ".");
        return TRUE;
    }
    blink_phase = 1;
    blink_active = 1;
    blink_tick(nullptr);
    return TRUE;
}

gboolean blink_tick(gpointer) {
    // While the aligned template is being made the tick waits: the slot
    // handlers would return at once, and the labels would name a slot that
    // is not on show.
    if (!blink_active || viewer_busy) return TRUE;
    if (blink_phase == 0) {
        blink_phase = 1;
        show_subject(nullptr, nullptr);
    } else {
        blink_phase = 0;
        show_aligned_template(nullptr, nullptr);
        // An aligned slot that stays empty ends the blink; its caption and
        // the status line say why.
        if (slot_image[ALIGNED_SLOT] == nullptr && !aligning) return TRUE;
    }
    set_blink_labels();
    blink_active = 1;
    return TRUE;
}

void viewer_look_ahead(const char* template_name, const char* subject_name) {
    viewer_worker().drop_queued_look_ahead();
    const std::uint64_t generation = ++look_ahead_generation;
    if (template_name == nullptr || subject_name == nullptr || *template_name == '\0' || *subject_name == '\0') return;
    viewer_worker().post(
        [generation, template_name = std::string(template_name), subject_name = std::string(subject_name),
         reading = import_settings_of(current_settings),
         settings = alignment_settings_of(current_settings)]() -> background_worker::delivery {
            std::shared_ptr<prepared_pair> pair;
            try {
                pair = prepare_pair(template_name, subject_name, reading, settings);
            } catch (const std::bad_alloc&) {
                return nullptr;  // the pair is read again when the user gets there
            }
            return [pair, generation]() mutable {
                if (generation != look_ahead_generation) return;  // the user has moved on
                prepared = std::make_unique<prepared_pair>(std::move(*pair));
            };
        },
        true);
}

std::string viewer_prepared_subject() { return prepared != nullptr ? prepared->slot[SUBJECT_SLOT].name : ""; }

void viewer_settle() {
    for (;;) {
        if (alignment_start_pending) start_alignment();
        if (!viewer_worker().busy()) return;
        viewer_worker().finish_all();
    }
}

void slots_release() {
    viewer_worker().stop();
    prepared.reset();
    for (image_ptr& image : slot_image) image.reset();
    for (std::vector<pixel_change>& comb : slot_comb) comb.clear();
    for (std::string& folder : slot_folder) folder.clear();
}

void viewer_reset() {
    slots_release();
    current_slot = TEMPLATE_SLOT;
    for (double& factor : slot_brightness_factor) factor = 1.0;
    for (std::string& name : slot_filename) name.clear();
    for (std::string& name : slot_object_name) name.clear();
    viewer_busy = blink_active = blink_phase = alignment_stale = 0;
    alignment_start_pending = false;
    aligning = false;
    aligned_missing_reason.clear();
    ++alignment_generation;
    ++look_ahead_generation;
    display_width = display_height = 0;
    display_transform_type = TRANSFORM_LINEAR;
}
