// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/blink_products.h"

#include <new>

#include "core/log.h"
#include "image/difference_image.h"

namespace {

// Both images from the fit made by fit_once; the fit logged when verbose.
template <typename fit_function>
blink_products products_of(const image_record& subject, const image_record& aligned, bool verbose,
                           const fit_function& fit_once) {
    blink_products products;
    try {
        products.fit = fit_once();
        // In the subject's units, it is drawn with the subject's levels: a
        // star or galaxy of unchanged light is the same grey in both.
        products.matched = apply_brightness(aligned, products.fit, &subject);
        products.difference = make_difference(subject, aligned, products.fit.gain, products.fit.offset).image;
    } catch (const std::bad_alloc&) {
        products.out_of_memory = true;
    }
    // The images are made from images of one size: one missing means memory ran out.
    if (products.out_of_memory || products.matched == nullptr || products.difference == nullptr) {
        products.matched.reset();
        products.difference.reset();
        products.out_of_memory = true;
        gui_log("*** WARNING: not enough memory to match the brightness: the aligned template is shown as it "
                "is ***\n");
        return products;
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

}  // namespace

blink_products make_blink_products(const image_record& subject, const image_record& aligned, bool verbose) {
    return products_of(subject, aligned, verbose, [&] { return fit_brightness(subject, aligned); });
}

blink_products make_blink_products(const image_record& subject, const image_record& aligned,
                                   const star_detection& subject_stars, bool verbose) {
    return products_of(subject, aligned, verbose, [&] { return fit_brightness(subject, aligned, subject_stars); });
}
