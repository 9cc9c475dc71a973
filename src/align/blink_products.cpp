#include "align/blink_products.h"

#include <new>

#include "core/log.h"
#include "image/difference_image.h"

blink_products make_blink_products(const image_record& subject, const image_record& aligned, bool verbose) {
    blink_products products;
    try {
        products.fit = fit_brightness(subject, aligned);
        products.matched = apply_brightness(aligned, products.fit);
        products.difference = make_difference(subject, aligned, products.fit.gain, products.fit.offset).image;
    } catch (const std::bad_alloc&) {
        products.matched.reset();
        products.difference.reset();
    }
    if (verbose) {
        if (products.fit.valid) {
            gui_log(format_message("Brightness match: subject = %.4f x aligned template %+.1f, from %d stars\n",
                                   products.fit.gain, products.fit.offset, products.fit.stars_used));
        } else {
            gui_log(format_message("Brightness match: too few stars to fit (%d); the aligned template is shown as "
                                   "it is\n",
                                   products.fit.stars_used));
        }
    }
    return products;
}
