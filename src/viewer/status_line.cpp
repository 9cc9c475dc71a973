// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/status_line.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace {

// Keeps the pair text and the message in the window's status parts and rebuilds both labels from
// them after each change, so one layout rule serves the three setters. A new pair clears the
// message, a shown text replaces it and an appended text extends it. The alignment line is only
// composed here, from an outcome and its log, and touches no label.
void set_line(GtkWidget* label, const std::string& text) {
    if (label == nullptr) return;
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    // Null takes the tooltip away, so a line that has become empty leaves no old text behind.
    gtk_widget_set_tooltip_text(label, text.empty() ? nullptr : text.c_str());
}

// The pair on the first line and the message on the second; a message
// without a pair on the first.
void show_parts(const main_window_handles& window) {
    const status_line_parts& parts = window.status;
    const bool two_lines = !parts.pair.empty() && !parts.message.empty();
    set_line(window.status_label, parts.pair.empty() ? parts.message : parts.pair);
    // The second label is emptied when the message has moved up to the first, which would
    // otherwise show it twice.
    set_line(window.status_message_label, two_lines ? parts.message : "");
}

}  // namespace

void status_line_set_pair(main_window_handles& window, const std::string& pair) {
    window.status.pair = pair;
    window.status.message.clear();
    show_parts(window);
}

void status_line_show(main_window_handles& window, const std::string& text) {
    window.status.message = text;
    show_parts(window);
}

void status_line_append(main_window_handles& window, const std::string& text) {
    window.status.message += text;
    show_parts(window);
}

std::string status_line_text(const main_window_handles& window) {
    if (window.status_label == nullptr) return "";
    const std::string first = gtk_label_get_text(GTK_LABEL(window.status_label));
    const std::string second =
        window.status_message_label != nullptr ? gtk_label_get_text(GTK_LABEL(window.status_message_label)) : "";
    // The second label holds text only while the first holds the pair, so the join reads pair,
    // then message.
    return second.empty() ? first : first + "; " + second;
}

std::string alignment_status_text(const alignment_outcome& outcome, const std::vector<logged_message>& messages) {
    // A zero status without an aligned image counts as a failure too, so the figures below are
    // read only for a finished alignment.
    if (outcome.status != 0 || outcome.aligned == nullptr) {
        // The run's own reason; a failure before it had one (a file that
        // could not be read) has said why in the log.
        const std::string reason =
            outcome.reason.message.empty() ? first_error_line(messages) : outcome.reason.message;
        return reason.empty() ? "Alignment failed." : "Alignment failed: " + reason;
    }
    // The fit's rotation is in radians: 0.5 is shown as 28.65 degrees.
    constexpr double DEGREES_PER_RADIAN = 57.29577951308232;
    char text[256];
    // No star counts or rms here, since the stars did not decide this fit.
    if (outcome.quality.wcs_only) {
        std::snprintf(text, sizeof text,
                      "Aligned by the headers' WCS alone (too few stars match): x offset %.2f px, y offset %.2f px, "
                      "rotation %.2f\u00b0, scale %.4f (%s)%s.",
                      outcome.fit.x_offset, outcome.fit.y_offset, outcome.fit.rotation * DEGREES_PER_RADIAN,
                      transform_scale(outcome.fit), transform_model_name(outcome.fit.model),
                      outcome.fit.mirrored ? " (subject mirrored)" : "");
        return text;
    }
    std::snprintf(text, sizeof text,
                  "Aligned: x offset %.2f px, y offset %.2f px, rotation %.2f\u00b0, scale %.4f (%s)%s; %d of %d stars "
                  "confirm it, rms %.2f px%s.",
                  outcome.fit.x_offset, outcome.fit.y_offset, outcome.fit.rotation * DEGREES_PER_RADIAN,
                  transform_scale(outcome.fit), transform_model_name(outcome.fit.model),
                  outcome.fit.mirrored ? " (subject mirrored)" : "", outcome.quality.confirmed,
                  outcome.quality.compared, outcome.quality.rms,
                  outcome.quality.refined_from_wcs ? ", refined from the headers' WCS" : "");
    return text;
}
