// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/slot_loading.h"

#include <new>
#include <optional>

#include "align/alignment_run.h"
#include "core/config.h"
#include "core/log.h"
#include "gui/app.h"
#include "viewer/display.h"
#include "viewer/look_ahead.h"
#include "viewer/pair_products.h"
#include "viewer/slot_captions.h"
#include "viewer/slots.h"
#include "viewer/status_line.h"
#include "viewer/suspect_marks.h"
#include "viewer/window_search.h"

import_settings window_reading() {
    import_settings reading = import_settings_of(current_settings);
    reading.keep_file_values = true;
    return reading;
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

image_ptr image_as_read(const image_record& image, const std::vector<pixel_change>& comb, image_ptr spare) {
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

void load_into_slot(tarvelox_app& app, int n, load_reporting reporting) {
    const import_settings reading = window_reading();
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

void set_slot_filename(viewer_state& viewer, int slot, const std::string& name) {
    viewer.slot_filename[slot] = name.substr(0, SLOT_FILENAME_LIMIT);
}

void load_slot(tarvelox_app& app, int n, load_reporting reporting) {
    app.viewer.slot_image[n].reset();
    drop_pair_products(app);  // they are of the pair that was on show
    load_into_slot(app, n, reporting);
    search_pair_loaded(app);  // the look-ahead may have searched the pair now on show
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
