#include "viewer/display.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "image/display_transform.h"
#include "platform/parallel_blocks.h"
#include "shell/log.h"
#include "shell/main_window.h"
#include "viewer/slots.h"

int display_width = 0;
int display_height = 0;
int display_transform_type = TRANSFORM_LINEAR;

namespace {

// Pixel values inside this range go through a table made once per render
// pass: one transform evaluation per distinct value instead of per pixel.
constexpr int TABLE_LOW = BLANK_VALUE;
constexpr int TABLE_HIGH = 65535;
constexpr std::size_t RENDER_ROWS_PER_BLOCK = 64;

bool is_defined_type(int type) {
    return type == TRANSFORM_LINEAR || type == TRANSFORM_LOG || type == TRANSFORM_GAMMA;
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

void render_slot(int n) {
    GdkImage* picture = window_handles.display_images[n];
    if (picture == nullptr) return;  // a display of 0 x 0 has no picture to draw in
    gdk_rgb_init();
    guint32 grey_pixels[256];
    for (guint32 g = 0; g < 256; ++g) grey_pixels[g] = static_cast<guint32>(gdk_rgb_xpixel_from_rgb(g * 65793u));

    picture_writer writer(picture);
    // Rows go side by side when they are written straight into the
    // picture's memory; through GDK, one at a time on this thread.
    auto for_rows = [&writer](int rows, const std::function<void(int, int)>& work) {
        if (!writer.direct()) return work(0, rows);
        parallel_for_blocks(static_cast<std::size_t>(std::max(rows, 0)), RENDER_ROWS_PER_BLOCK,
                            [&work](const work_block& block) {
                                work(static_cast<int>(block.begin), static_cast<int>(block.end));
                            });
    };
    for_rows(display_height, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            for (int x = 0; x < display_width; ++x) writer.put(x, y, grey_pixels[0]);
        }
    });
    const image_record* image = slot_image[n].get();
    if (image == nullptr) return;

    transform_ptr transform = transform_init(*image, slot_brightness_factor[n], display_transform_type);
    const bool use_table = is_defined_type(transform->type);
    std::vector<std::uint8_t> table;
    if (use_table) {
        table.resize(TABLE_HIGH - TABLE_LOW + 1);
        for (int v = TABLE_LOW; v <= TABLE_HIGH; ++v) {
            table[v - TABLE_LOW] = static_cast<std::uint8_t>(transform_do(*transform, static_cast<double>(v)));
        }
    }
    for_rows(image->height, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const std::int32_t* row = image->pixels.data() + static_cast<std::size_t>(y) * image->width;
            for (int x = 0; x < image->width; ++x) {
                const std::int32_t value = row[x];
                int grey;
                if (use_table && value >= TABLE_LOW && value <= TABLE_HIGH) {
                    grey = table[value - TABLE_LOW];
                } else {
                    grey = transform_do(*transform, static_cast<double>(value));
                }
                writer.put(x, y, grey_pixels[grey]);
            }
        }
    });
    transform_free(std::move(transform));
}

}  // namespace

void gui_imagedisplay(int n) {
    int width = 0;
    int height = 0;
    for (const image_ptr& image : slot_image) {
        if (image == nullptr) continue;
        if (image->width > width) width = image->width;
        if (image->height > height) height = image->height;
    }
    if (width != display_width || height != display_height) {
        display_width = width;
        display_height = height;
        for (int i = 0; i < SLOT_COUNT; ++i) {
            GdkImage*& picture = window_handles.display_images[i];
            if (picture != nullptr) gdk_image_unref(picture);
            picture = nullptr;
            if (width > 0 && height > 0) {
                picture = gdk_image_new(GDK_IMAGE_FASTEST, gdk_visual_get_system(), width, height);
            }
            gui_imagedisplay(i);
        }
        return;
    }
    if (n < 0 || n >= SLOT_COUNT) {
        gui_error(format_message("# gui_imagedisplay(): Illegal image number. Something very bad has happened.\n"));
        return;
    }
    render_slot(n);
}

void present_slot(int n) {
    gtk_image_set_from_image(GTK_IMAGE(window_handles.image_view), window_handles.display_images[n], nullptr);
    gtk_widget_queue_draw(window_handles.image_view);
}

gboolean image_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer) {
    const image_record* image = slot_image[current_slot].get();
    if (image != nullptr && !image->pixels.empty() && x >= 0 && x < image->width && y >= 0 && y < image->height) {
        gtk_label_set_text(GTK_LABEL(window_handles.pixel_value_label), "Pixel value: --  (--,--)");
    }
    return FALSE;
}

void display_images_release() {
    for (GdkImage*& picture : window_handles.display_images) {
        if (picture != nullptr) gdk_image_unref(picture);
        picture = nullptr;
    }
}
