// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/display.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "core/log.h"
#include "gui/app.h"
#include "image/display_transform.h"
#include "platform/parallel_blocks.h"
#include "viewer/slot_overlays.h"
#include "viewer/view.h"

namespace {

// Pixel values inside this range go through a table made once per render
// pass: one transform evaluation per distinct value instead of per pixel.
constexpr int TABLE_LOW = BLANK_VALUE;
constexpr int TABLE_HIGH = 65535;
constexpr std::size_t RENDER_ROWS_PER_BLOCK = 32;

bool is_defined_type(int type) {
    return type == TRANSFORM_LINEAR || type == TRANSFORM_LOG || type == TRANSFORM_GAMMA || type == TRANSFORM_AUTO ||
           type == TRANSFORM_DIFFERENCE;
}

// Writes device pixels straight into the picture's memory when its layout is
// the common 32-bit one in host byte order; otherwise through GDK, pixel by pixel.
class picture_writer {
public:
    explicit picture_writer(GdkImage* picture) : picture_(picture) {
        const bool host_lsb = [] {
            const std::uint16_t probe = 1;
            return *reinterpret_cast<const std::uint8_t*>(&probe) == 1;
        }();
        direct_ = picture->bpp == 4 && picture->mem != nullptr &&
                  (picture->byte_order == GDK_LSB_FIRST) == host_lsb;
    }
    bool direct() const { return direct_; }
    void put(int x, int y, guint32 pixel) {
        if (direct_) {
            auto* row = static_cast<std::uint8_t*>(picture_->mem) + static_cast<std::size_t>(y) * picture_->bpl;
            std::memcpy(row + static_cast<std::size_t>(x) * 4, &pixel, 4);
        } else {
            gdk_image_put_pixel(picture_, x, y, pixel);
        }
    }

private:
    GdkImage* picture_;
    bool direct_ = false;
};

// Slot n's picture at the size of the visible part of the view, made anew
// when that size changes; null when nothing is visible.
GdkImage* picture_for(main_window_handles& window, int n, const view_geometry& view) {
    GdkImage*& picture = window.display_images[n];
    const int width = visible_width(view);
    const int height = visible_height(view);
    if (picture != nullptr && (picture->width != width || picture->height != height)) {
        gdk_image_unref(picture);
        picture = nullptr;
    }
    if (picture == nullptr && width > 0 && height > 0) {
        picture = gdk_image_new(GDK_IMAGE_FASTEST, gdk_visual_get_system(), width, height);
        if (picture == nullptr) {
            gui_log(format_message("Not enough memory for the %d x %d picture of the view; nothing is drawn.\n",
                                   width, height));
        }
    }
    return picture;
}

// The grey level of one pixel value: from the table when it holds the value.
struct grey_levels {
    const display_transform& transform;
    const std::vector<std::uint8_t>& table;
    int operator()(std::int32_t value) const {
        if (!table.empty() && value >= TABLE_LOW && value <= TABLE_HIGH) return table[value - TABLE_LOW];
        return transform_do(transform, static_cast<double>(value));
    }
};

// Draws the part of slot n that the view shows into its picture. Each screen
// pixel gets the mean of the grey levels of the image pixels under it: zoomed
// out, a faint star raises the mean of its screen pixel instead of falling
// between the samples; at 1:1 and zoomed in that is the one pixel under it.
// Throws std::bad_alloc when memory runs out.
void draw_slot(tarvelox_app& app, int n, const view_geometry& view, GdkImage* picture, const guint32* grey_pixels) {
    const image_record* image = shown_image(app.viewer, n);
    const int type = shown_transform_type(app, n);
    transform_ptr transform = image ? transform_init(*image, app.viewer.slot_brightness_factor[n], type) : nullptr;
    std::vector<std::uint8_t> table;
    if (transform != nullptr && is_defined_type(transform->type)) {
        table.resize(TABLE_HIGH - TABLE_LOW + 1);
        for (int v = TABLE_LOW; v <= TABLE_HIGH; ++v) {
            table[v - TABLE_LOW] = static_cast<std::uint8_t>(transform_do(*transform, static_cast<double>(v)));
        }
    }
    const int width = picture->width;
    const int height = picture->height;
    const pixel_spans columns = spans_under(view.zoom, view.left, width, image ? image->width : 0);
    const pixel_spans rows = spans_under(view.zoom, view.top, height, image ? image->height : 0);

    picture_writer writer(picture);
    auto render_rows = [&](int first, int end) {
        std::vector<int> sums(static_cast<std::size_t>(width));
        for (int r = first; r < end; ++r) {
            const int y0 = rows.starts[r];
            const int y1 = rows.ends[r];
            std::fill(sums.begin(), sums.end(), 0);
            if (image != nullptr) {
                const grey_levels grey{*transform, table};
                for (int y = y0; y < y1; ++y) {
                    const std::int32_t* row = image->pixels.data() + static_cast<std::size_t>(y) * image->width;
                    for (int c = 0; c < width; ++c) {
                        int sum = 0;
                        for (int x = columns.starts[c]; x < columns.ends[c]; ++x) sum += grey(row[x]);
                        sums[c] += sum;
                    }
                }
            }
            for (int c = 0; c < width; ++c) {
                const int count = (columns.ends[c] - columns.starts[c]) * (y1 - y0);
                const int level = count > 0 ? (sums[c] + count / 2) / count : 0;  // outside the image: black
                writer.put(c, r, grey_pixels[level]);
            }
        }
    };
    // Rows go side by side when they are written straight into the picture's
    // memory and every value is in the table; through GDK, or with the
    // transform reporting an undefined type, one at a time on this thread.
    if (writer.direct() && (image == nullptr || !table.empty())) {
        parallel_for_blocks(static_cast<std::size_t>(height), RENDER_ROWS_PER_BLOCK, [&](const work_block& block) {
            render_rows(static_cast<int>(block.begin), static_cast<int>(block.end));
        });
    } else {
        render_rows(0, height);
    }
    if (transform != nullptr) transform_free(std::move(transform));
}

// Renders the part of slot n that the view shows. Short of memory (the
// table, a block's sums) the picture is cleared to black rather than left
// half drawn, and the window goes on.
void render_slot(tarvelox_app& app, int n, const view_geometry& view) {
    app.display.pictures.rendered_for[n] = view;
    app.display.pictures.current[n] = true;
    GdkImage* picture = picture_for(app.window, n, view);
    if (picture == nullptr) return;  // nothing of the frame is on screen, or no memory for it
    gdk_rgb_init();
    guint32 grey_pixels[256];
    for (guint32 g = 0; g < 256; ++g) grey_pixels[g] = static_cast<guint32>(gdk_rgb_xpixel_from_rgb(g * 65793u));
    try {
        draw_slot(app, n, view, picture, grey_pixels);
    } catch (const std::bad_alloc&) {
        picture_writer writer(picture);
        for (int y = 0; y < picture->height; ++y) {
            for (int x = 0; x < picture->width; ++x) writer.put(x, y, grey_pixels[0]);
        }
        gui_log("Not enough memory to draw the image; it shows black until it is drawn again.\n");
    }
}

}  // namespace

void gui_imagedisplay(tarvelox_app& app, int n) {
    int width = 0;
    int height = 0;
    for (const image_ptr& image : app.viewer.slot_image) {
        if (image == nullptr) continue;
        if (image->width > width) width = image->width;
        if (image->height > height) height = image->height;
    }
    if (width != app.display.width || height != app.display.height) {
        app.display.width = width;
        app.display.height = height;
        view_fit(app);  // a new frame size opens fitted
        for (int i = 0; i < SLOT_COUNT; ++i) gui_imagedisplay(app, i);
        return;
    }
    if (n < 0 || n >= SLOT_COUNT) {
        gui_error(format_message("# gui_imagedisplay(): Illegal image number. Something very bad has happened.\n"));
        return;
    }
    render_slot(app, n, view_now(app));
}

int shown_transform_type(const tarvelox_app& app, int n) {
    return n == RESULT_SLOT && app.viewer.result_is_difference ? TRANSFORM_DIFFERENCE : app.display.transform_type;
}

void present_slot(tarvelox_app& app, int n) {
    app.display.pictures.shown = n;
    if (app.window.image_view != nullptr) gtk_widget_queue_draw(app.window.image_view);
    view_refresh_readout(app);
}

int slot_on_show(const display_state& display) { return display.pictures.shown; }

void display_pictures_outdated(tarvelox_app& app) {
    for (bool& current : app.display.pictures.current) current = false;
    app.display.pictures.shown = app.viewer.current_slot;
}

gboolean image_expose(GtkWidget* widget, GdkEventExpose* event, gpointer data) {
    if (event->window != GTK_LAYOUT(widget)->bin_window) return FALSE;
    tarvelox_app& app = app_of(data);
    const slot_pictures& pictures = app.display.pictures;
    const int n = pictures.shown;
    const view_geometry view = view_now(app);
    if (!pictures.current[n] || !(pictures.rendered_for[n] == view)) render_slot(app, n, view);
    GdkImage* picture = app.window.display_images[n];
    if (picture == nullptr) return FALSE;
    // The bin window scrolls with the layout: the visible part sits at the
    // scroll position, a picture smaller than the area in its middle.
    GdkRectangle placed = {view.left + margin_left(view), view.top + margin_top(view), picture->width,
                           picture->height};
    GdkRectangle part;
    if (gdk_rectangle_intersect(&event->area, &placed, &part)) {
        gdk_draw_image(event->window, widget->style->black_gc, picture, part.x - placed.x, part.y - placed.y, part.x,
                       part.y, part.width, part.height);
    }
    overlays_draw(app, n, event->window, view, event->area);
    return FALSE;
}

gboolean image_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    tarvelox_app& app = app_of(data);
    const image_record* image = app.viewer.slot_image[app.viewer.current_slot].get();
    const view_geometry view = view_now(app);
    const int image_x = image_coordinate(view.zoom, picture_column(view, x));
    const int image_y = image_coordinate(view.zoom, picture_row(view, y));
    if (image != nullptr && !image->pixels.empty() && image_x >= 0 && image_x < image->width && image_y >= 0 &&
        image_y < image->height) {
        gtk_label_set_text(GTK_LABEL(app.window.pixel_value_label), "Pixel value: --  (--,--)");
    }
    return FALSE;
}

void display_images_release(main_window_handles& window) {
    for (GdkImage*& picture : window.display_images) {
        if (picture != nullptr) gdk_image_unref(picture);
        picture = nullptr;
    }
}
