// SPDX-License-Identifier: GPL-3.0-or-later
// The synthetic star-field generator: determinism, where the light lands in
// both frames, the noise and brightness models, and the files it writes.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "star_field/star_field.h"
#include "star_field/star_field_catalogue.h"
#include "star_field/star_field_fits.h"
#include "star_field/star_field_jpeg.h"
#include "support/temp_folder.h"

namespace {

constexpr double PI = 3.141592653589793;

// The counts that the tests demand, such as 20 isolated stars or 50 shared ones, depend on this
// size and seed. A change to either can push a test below its minimum without the generator being
// wrong. With stars set to 0 the frame holds only the sky and whatever the test adds.
star_field_params small_field(int stars = 120) {
    star_field_params p;
    p.width = 384;
    p.height = 320;
    p.seed = 77;
    p.star_count = stars;
    return p;
}

// ASSERT_ macros need a function that returns void, so a bad status is only recorded here and the
// pointer is returned as it is. A test that must not go on with a null image has to assert the
// pointer itself.
star_field_image_ptr make_template(const star_field_params& p) {
    int status = 0;
    star_field_image_ptr image = star_field_make_template(p, status);
    EXPECT_EQ(status, 0);
    return image;
}

star_field_image_ptr make_subject(const star_field_params& p, const star_field_subject_params& s) {
    int status = 0;
    star_field_image_ptr image = star_field_make_subject(p, s, status);
    EXPECT_EQ(status, 0);
    return image;
}

// Stars of the list with no other star brighter than a twentieth of them
// within radius, and at least margin pixels inside the frame.
std::vector<star_field_star> isolated_stars(const star_field_image& image, double radius, double margin) {
    std::vector<star_field_star> chosen;
    for (const star_field_star& s : image.stars) {
        // Pixel centres lie on whole numbers, so the last column is width - 1. With a width of 384
        // and a margin of 15, stars from x = 15 to x = 368 are kept.
        if (s.x < margin || s.y < margin || s.x > image.width - 1 - margin || s.y > image.height - 1 - margin) {
            continue;
        }
        bool alone = true;
        for (const star_field_star& other : image.stars) {
            // The search runs over the whole list, so a neighbour inside the margin strip still
            // disqualifies a star. Fainter ones are ignored: a star of peak 20000 may have
            // neighbours of up to 1000 beside it. When all peaks are equal, any neighbour within
            // radius counts.
            if (other.id != s.id && std::hypot(other.x - s.x, other.y - s.y) < radius && other.peak > s.peak / 20) {
                alone = false;
            }
        }
        if (alone) chosen.push_back(s);
    }
    return chosen;
}

// The brightest pixel within reach of (x, y).
void brightest_pixel(const star_field_image& image, double x, double y, int reach, int& bx, int& by) {
    bx = static_cast<int>(std::lround(x)), by = static_cast<int>(std::lround(y));
    // The window stays around the starting pixel, while bx and by move as brighter pixels turn up.
    // It is not clipped to the frame, so callers pass places at least reach pixels inside the
    // edges.
    const int cx = bx, cy = by;
    for (int j = cy - reach; j <= cy + reach; ++j) {
        for (int i = cx - reach; i <= cx + reach; ++i) {
            // The strict comparison keeps the earlier pixel on a tie, and the starting pixel wins
            // over equals.
            if (image.at(i, j) > image.at(bx, by)) bx = i, by = j;
        }
    }
}

// ---- Determinism -------------------------------------------------------------

TEST(star_field, same_parameters_give_the_same_images_and_new_seeds_new_ones) {
    star_field_params p = small_field();
    p.galaxy = star_field_galaxy{150, 140, 3000, 25, 2, 0.6, 40};
    p.hot_pixel_count = 5;
    star_field_subject_params s;
    s.x_offset = 11.5;
    s.rotation = 0.2;

    const auto a = make_template(p), b = make_template(p);
    ASSERT_TRUE(a && b);
    // Pixels are compared exactly, without a tolerance, because the same parameters must repeat
    // the image bit for bit.
    EXPECT_EQ(a->pixels, b->pixels);
    ASSERT_EQ(a->stars.size(), b->stars.size());
    for (std::size_t i = 0; i < a->stars.size(); ++i) EXPECT_EQ(a->stars[i].x, b->stars[i].x);
    EXPECT_EQ(make_subject(p, s)->pixels, make_subject(p, s)->pixels);

    star_field_params other_sky = p;
    other_sky.seed = 78;
    // One star's x is enough to show that another seed makes another sky.
    EXPECT_NE(make_template(other_sky)->stars[0].x, a->stars[0].x);

    // A new noise seed keeps the sky and changes only the noise.
    star_field_subject_params renoised = s;
    renoised.noise_seed = 99;
    const auto first = make_subject(p, s), second = make_subject(p, renoised);
    // The sizes must agree before the loop indexes both lists with one counter.
    ASSERT_EQ(first->stars.size(), second->stars.size());
    for (std::size_t i = 0; i < first->stars.size(); ++i) {
        EXPECT_EQ(first->stars[i].id, second->stars[i].id);
        EXPECT_EQ(first->stars[i].x, second->stars[i].x);
    }
    EXPECT_NE(first->pixels, second->pixels);
}

TEST(star_field, a_subject_has_its_own_noise) {
    // Same frame, no stars: were the subject's noise the template's, the two
    // would be correlated pixel by pixel. Even a noise seed equal to the sky
    // seed gives the subject noise of its own.
    star_field_params p = small_field(0);
    star_field_subject_params same_number;
    same_number.noise_seed = p.seed;
    const auto t = make_template(p);
    const auto s = make_subject(p, same_number);
    double st = 0, ss = 0, sts = 0;
    for (std::size_t i = 0; i < t->pixels.size(); ++i) {
        // The known sky level serves as the mean, since a frame without stars is only sky and
        // noise.
        const double a = t->pixels[i] - p.sky_level, b = s->pixels[i] - p.sky_level;
        st += a * a, ss += b * b, sts += a * b;
    }
    // This is the correlation coefficient: 1 for identical noise and near 0 for independent noise.
    // With 384 x 320 = 122880 pixels, chance alone gives about 1 / sqrt(122880) = 0.003, so the
    // limit of 0.02 leaves about seven times that.
    EXPECT_LE(std::abs(sts / std::sqrt(st * ss)), 0.02);
}

// ---- Where the light lands ---------------------------------------------------

struct placement_case {
    const char* name;
    star_profile profile;
    double shift_x, shift_y;  // of the subject's centre on the template
    // In radians, as it goes straight into std::cos and std::sin.
    double rotation;
};

class star_field_placement : public testing::TestWithParam<placement_case> {};

TEST_P(star_field_placement, stars_peak_where_the_truth_says_in_both_frames) {
    const placement_case& c = GetParam();
    star_field_params p = small_field(150);
    p.profile = c.profile;
    p.faintest_peak = 1500;  // every star far above the noise
    p.brightest_peak = 40000;
    // The offsets that put the subject's centre at the template's centre
    // plus the shift, so that the two frames overlap.
    const double cs = std::cos(c.rotation), sn = std::sin(c.rotation);
    // The middle between the first and the last pixel centre, (191.5, 159.5) for the 384 x 320
    // frame, not half the width and height.
    const double xc = (p.width - 1) / 2.0, yc = (p.height - 1) / 2.0;
    star_field_subject_params s;
    // A subject point is turned and then has the offsets subtracted to give its template place.
    // Solving that for the centre gives these two lines. In the case "shift", with no turn and a
    // shift of (10, -5), the offsets come out as -10 and 5.
    s.x_offset = xc * cs + yc * sn - (xc + c.shift_x);
    s.y_offset = -xc * sn + yc * cs - (yc + c.shift_y);
    s.rotation = c.rotation;
    const auto t = make_template(p);
    const auto sub = make_subject(p, s);
    ASSERT_TRUE(t && sub);
    EXPECT_EQ(sub->orientation.x_offset, s.x_offset);
    EXPECT_EQ(sub->orientation.y_offset, s.y_offset);
    EXPECT_EQ(sub->orientation.rotation, c.rotation);

    // The truth follows the stated transformation, and a star seen in both
    // frames has the same place on the sky in both lists.
    int shared = 0;
    for (const star_field_star& star : sub->stars) {
        EXPECT_LE(std::abs(star.x * cs + star.y * sn - s.x_offset - star.template_x), 1e-6);
        EXPECT_LE(std::abs(-star.x * sn + star.y * cs - s.y_offset - star.template_y), 1e-6);
        for (const star_field_star& in_template : t->stars) {
            // The id ties the two records of one star together, as its index can differ between
            // the lists.
            if (in_template.id != star.id) continue;
            ++shared;
            EXPECT_EQ(in_template.template_x, star.template_x);
            // In the template's own list the frame position is the template position, so it must
            // equal what the subject's list states as template_x.
            EXPECT_EQ(in_template.x, star.template_x);
            EXPECT_EQ(in_template.peak, star.peak);
        }
    }
    // The half turn with a shift of 150.5 has the smallest overlap, about 61 percent of the width,
    // or some 91 of 150 stars if they are spread evenly. The minimum also proves that the
    // comparisons inside the loop really ran.
    EXPECT_GE(shared, 50);

    for (const star_field_image* image : {t.get(), sub.get()}) {
        // The margin of 15 keeps the search window of 3 pixels inside the frame, and the
        // separation of 12 keeps a comparable neighbour's peak out of that window.
        const auto stars = isolated_stars(*image, 12, 15);
        // Without this minimum the loop below could pass by checking nothing.
        ASSERT_GE(stars.size(), 20u) << "too few stars to check";
        for (const star_field_star& star : stars) {
            int bx, by;
            brightest_pixel(*image, star.x, star.y, 3, bx, by);
            // A star's true place is up to half a pixel from the nearest pixel centre on each
            // axis. A star at 100.5 lights pixels 100 and 101 alike, and noise decides which one
            // wins, so a whole pixel is allowed.
            EXPECT_LE(std::abs(bx - star.x), 1.0) << (image == t.get() ? "template" : "subject") << " star "
                                                  << star.id << " at " << star.x << ", " << star.y;
            EXPECT_LE(std::abs(by - star.y), 1.0);
        }
    }
}

// GoogleTest builds the test names from the case names, so these must be unique and hold only
// letters, digits and underscores. The cases cover both profiles, turns in both directions and a
// frame that partly leaves the template.
INSTANTIATE_TEST_SUITE_P(
    star_field, star_field_placement,
    testing::Values(placement_case{"identity", star_profile::moffat, 0, 0, 0},
                    placement_case{"shift", star_profile::gaussian, 10, -5, 0},
                    placement_case{"shift_and_turn", star_profile::moffat, 37.25, -21.5, 0.3},
                    placement_case{"quarter_turn", star_profile::gaussian, 0, 20, PI / 2},
                    placement_case{"turn_back", star_profile::moffat, -14, 30.5, -2.5},
                    placement_case{"half_turn_off_the_edge", star_profile::gaussian, 150.5, 0, PI}),
    [](const testing::TestParamInfo<placement_case>& info) { return info.param.name; });

struct centroid_case {
    const char* name;
    star_profile profile;
    double fwhm;
};

class star_field_centroid : public testing::TestWithParam<centroid_case> {};

// Without noise and sky, the light of a star is centred on its true place
// and adds up to its flux: no half-pixel shift, no lost or doubled light.
TEST_P(star_field_centroid, light_is_centred_on_the_star_and_sums_to_its_flux) {
    const centroid_case& c = GetParam();
    star_field_params p = small_field(40);
    p.profile = c.profile;
    p.fwhm = c.fwhm;
    // Sky or noise would add to the sums over the box and pull the centroid towards the middle of
    // the box, so both are turned off.
    p.sky_level = 0;
    p.noise = false;
    p.faintest_peak = p.brightest_peak = 1000;
    const auto image = make_template(p);
    ASSERT_TRUE(image);
    // The half-width of the box grows with the star: 15 pixels for a FWHM of 3, 6 for 1.2 and 8
    // for 1.5.
    const int reach = static_cast<int>(std::ceil(5 * c.fwhm));
    // For a FWHM of 3 the nearest neighbour is at least 37.5 pixels away, while the corner of the
    // box is only about 21 from its centre. The extra pixel of margin leaves room for rounding the
    // centre, so the box stays in the frame.
    const auto stars = isolated_stars(*image, 2.5 * reach, reach + 1);
    ASSERT_GE(stars.size(), 5u);
    for (const star_field_star& star : stars) {
        double sum = 0, sx = 0, sy = 0;
        const int cx = static_cast<int>(std::lround(star.x)), cy = static_cast<int>(std::lround(star.y));
        for (int y = cy - reach; y <= cy + reach; ++y) {
            for (int x = cx - reach; x <= cx + reach; ++x) {
                // The zeroth and first moments of the light. Dividing the first by the zeroth
                // gives the centroid, which can be compared with the true place far more finely
                // than the brightest pixel can.
                sum += image->at(x, y), sx += x * image->at(x, y), sy += y * image->at(x, y);
            }
        }
        EXPECT_LE(std::abs(sx / sum - star.x), 0.02) << "star " << star.id;
        EXPECT_LE(std::abs(sy / sum - star.y), 0.02) << "star " << star.id;
        // The limit is looser than the one on position because a Moffat profile has wide wings,
        // and some of their light can fall outside the box.
        EXPECT_LE(std::abs(sum - star.flux), 0.015 * star.flux) << "star " << star.id;
    }
}

INSTANTIATE_TEST_SUITE_P(star_field, star_field_centroid,
                         testing::Values(centroid_case{"gaussian", star_profile::gaussian, 3.0},
                                         centroid_case{"gaussian_undersampled", star_profile::gaussian, 1.2},
                                         centroid_case{"moffat", star_profile::moffat, 3.0},
                                         centroid_case{"moffat_sharp", star_profile::moffat, 1.5}),
                         [](const testing::TestParamInfo<centroid_case>& info) { return info.param.name; });

TEST(star_field, the_galaxy_turns_with_the_subject) {
    star_field_params p = small_field(0);
    p.width = p.height = 300;
    // The second moments below weight light by the square of its distance from the galaxy. Even a
    // faint even sky over the whole frame would outweigh the galaxy there and hide its angle.
    p.sky_level = 0;
    p.noise = false;
    p.galaxy = star_field_galaxy{140, 160, 5000, 20, 1, 0.4, 30};
    for (double rotation : {0.0, 0.5, -1.2}) {
        // The offset that shows the galaxy near the middle of the subject.
        const double cs = std::cos(rotation), sn = std::sin(rotation);
        star_field_subject_params s;
        s.rotation = rotation;
        // These offsets make the subject's point (145, 150) show the template's point (140, 160),
        // where the galaxy lies. Without a turn they are 5 and -10.
        s.x_offset = 145 * cs + 150 * sn - 140;
        s.y_offset = -145 * sn + 150 * cs - 160;
        const auto image = make_subject(p, s);
        ASSERT_TRUE(image && image->galaxy);
        EXPECT_LE(std::abs(image->galaxy->x * cs + image->galaxy->y * sn - s.x_offset - 140), 1e-9);
        EXPECT_LE(std::abs(-image->galaxy->x * sn + image->galaxy->y * cs - s.y_offset - 160), 1e-9);
        int bx, by;
        brightest_pixel(*image, image->galaxy->x, image->galaxy->y, 4, bx, by);
        EXPECT_LE(std::abs(bx - image->galaxy->x), 1.0);
        EXPECT_LE(std::abs(by - image->galaxy->y), 1.0);
        // The major axis from the light's second moments: the position angle
        // seen in the subject is the template's turned by the rotation.
        double sum = 0, xx = 0, yy = 0, xy = 0;
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                // Distances are taken from the true centre, which the checks above have just
                // confirmed, so no centroid has to be worked out first.
                const double v = image->at(x, y), dx = x - image->galaxy->x, dy = y - image->galaxy->y;
                sum += v, xx += v * dx * dx, yy += v * dy * dy, xy += v * dx * dy;
            }
        }
        // The direction of the major axis follows from the second moments as half the angle of (xx
        // - yy, 2 xy). The result lies between -PI / 2 and PI / 2.
        const double seen = 0.5 * std::atan2(2 * xy, xx - yy);
        const double expected = 30 * PI / 180 + rotation;
        // An axis has no front or back, so angles that differ by PI are the same. The remainder
        // folds the difference accordingly. For a rotation of 0.5 the expected angle is 0.524 +
        // 0.5 = 1.024.
        EXPECT_LE(std::abs(std::remainder(seen - expected, PI)), 0.01) << "rotation " << rotation;
    }
}

// ---- Trap subjects: mirrored and scaled -----------------------------------------

struct trap_case {
    const char* name;
    // In radians.
    double rotation;
    bool mirrored;
    // Template pixels per subject pixel: at 1.05 the subject covers 5 percent more of the sky
    // along each side than the template.
    double scale;
    double shift_x, shift_y;  // of the subject's centre on the template
    // It adds curvature times y squared to the template x, and curvature times x squared to the
    // template y. At 2e-5, a star at y = 319 is moved by about 2 pixels.
    double curvature;         // the optics' bend, per pixel
};

class star_field_trap : public testing::TestWithParam<trap_case> {};

// x' = -xs for a mirrored subject, then the turn, then the scale, then the
// offsets: written out here rather than taken from the library.
TEST_P(star_field_trap, stars_of_a_mirrored_or_scaled_subject_are_where_the_truth_says) {
    const trap_case& c = GetParam();
    star_field_params p = small_field(150);
    p.faintest_peak = 1500;
    p.brightest_peak = 40000;
    star_field_orientation o =
        star_field_about_centre(p.width, p.height, c.rotation, c.shift_x, c.shift_y, c.mirrored, c.scale);
    const double xc = (p.width - 1) / 2.0, yc = (p.height - 1) / 2.0;
    const star_field_point centre = star_field_to_template(o, xc, yc);
    // The shift is subtracted here, the opposite sign to the placement cases above. A shift of (3,
    // 4) takes the centre (191.5, 159.5) to (188.5, 155.5).
    EXPECT_NEAR(centre.x, xc - c.shift_x, 1e-9);
    EXPECT_NEAR(centre.y, yc - c.shift_y, 1e-9);
    // The bend is set only after the centre has been checked, because it moves the centre too:
    // 2e-5 times 159.5 squared adds about 0.51 pixels to x, far more than the tolerance of 1e-9.
    o.curvature = c.curvature;

    star_field_subject_params s;
    star_field_set_orientation(s, o);
    const auto t = make_template(p);
    const auto sub = make_subject(p, s);
    ASSERT_TRUE(t && sub);
    EXPECT_EQ(sub->orientation.mirrored, c.mirrored);
    EXPECT_EQ(sub->orientation.scale, c.scale);

    const double cs = std::cos(c.rotation), sn = std::sin(c.rotation);
    int shared = 0;
    for (const star_field_star& star : sub->stars) {
        // The mirror acts on the subject's own x before the turn. Applied after it, the same
        // rotation would turn the stars the other way.
        const double x = c.mirrored ? -star.x : star.x;
        EXPECT_NEAR(c.scale * (x * cs + star.y * sn) - o.x_offset + c.curvature * star.y * star.y, star.template_x,
                    1e-6);
        EXPECT_NEAR(c.scale * (-x * sn + star.y * cs) - o.y_offset + c.curvature * x * x, star.template_y, 1e-6);
        // The way back is checked on its own, because the bend makes the transformation quadratic
        // and its inverse is then more than a turn with the sign changed.
        const star_field_point back = star_field_to_subject(o, star.template_x, star.template_y);
        EXPECT_NEAR(back.x, star.x, 1e-6);
        EXPECT_NEAR(back.y, star.y, 1e-6);
        for (const star_field_star& in_template : t->stars) {
            // A star counts as shared only if the id matches and the place is exactly the same, so
            // a slightly different place lowers the count and fails the minimum below.
            if (in_template.id == star.id && in_template.x == star.template_x) ++shared;
        }
    }
    // About the centre, the subject shows mostly the template's field.
    EXPECT_GE(shared, 90);

    const auto stars = isolated_stars(*sub, 12, 15);
    ASSERT_GE(stars.size(), 20u) << "too few stars to check";
    for (const star_field_star& star : stars) {
        int bx, by;
        brightest_pixel(*sub, star.x, star.y, 3, bx, by);
        EXPECT_LE(std::abs(bx - star.x), 1.0) << "star " << star.id << " at " << star.x << ", " << star.y;
        EXPECT_LE(std::abs(by - star.y), 1.0);
    }
}

// The cases start with one effect at a time and then combine them, so that a wrong order of
// mirror, turn and scale shows up. The last two add a bend, one of each sign.
INSTANTIATE_TEST_SUITE_P(
    star_field, star_field_trap,
    testing::Values(trap_case{"mirrored", 0, true, 1, 0, 0, 0},
                    trap_case{"mirrored_shifted_and_turned", 0.3, true, 1, 12.5, -7.25, 0},
                    trap_case{"scaled_by_1_percent", 0.05, false, 1.01, 3, 4, 0},
                    trap_case{"scaled_by_5_percent", 0, false, 1.05, 0, 0, 0},
                    trap_case{"shrunk_mirrored_and_turned_back", -1.1, true, 0.95, -6, 9, 0},
                    trap_case{"bent", 0.1, false, 1, 2, -3, 2e-5},
                    trap_case{"bent_back_mirrored", -0.2, true, 1.02, -4, 1, -3e-5}),
    [](const testing::TestParamInfo<trap_case>& info) { return info.param.name; });

// Without noise, a subject mirrored about the centre and not turned is the
// template flipped left to right, galaxy and stars spilling in included.
TEST(star_field, a_mirrored_subject_is_the_template_flipped_left_to_right) {
    star_field_params p = small_field(150);
    // The noise belongs to the frame and not to the sky, so it would not be mirrored along with
    // the stars.
    p.noise = false;
    p.galaxy = star_field_galaxy{120, 150, 3000, 20, 1, 0.5, 30};
    star_field_subject_params s;
    // The centre must map to itself, so column x of the subject shows column width - 1 - x of the
    // template: 0 and 383 change places.
    star_field_set_orientation(s, star_field_about_centre(p.width, p.height, 0, 0, 0, true));
    const auto t = make_template(p);
    const auto sub = make_subject(p, s);
    ASSERT_TRUE(t && sub && sub->galaxy);
    // The galaxy's centre moves from x = 120 to 383 - 120 = 263.
    EXPECT_NEAR(sub->galaxy->x, p.width - 1 - 120, 1e-9);
    double worst = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const double expected = t->at(p.width - 1 - x, y);
            // The error is relative for bright pixels and close to absolute for faint ones. The
            // added 1 keeps the division defined where the expected value is 0.
            worst = std::max(worst, std::abs(sub->at(x, y) - expected) / (1 + expected));
        }
    }
    EXPECT_LE(worst, 1e-4);
}

// ---- Brightness and noise ----------------------------------------------------

class star_field_luminosity : public testing::TestWithParam<double> {};

TEST_P(star_field_luminosity, many_faint_stars_and_few_bright_ones) {
    const double slope = GetParam();
    star_field_params p = small_field(4000);
    p.noise = false;
    p.faintest_peak = 10;
    p.brightest_peak = 1e6;
    p.luminosity_slope = slope;
    const auto image = make_template(p);
    ASSERT_TRUE(image);
    // Every star of the template's own tile lies in the frame: exactly as many as asked.
    ASSERT_EQ(image->stars.size(), 4000u);
    int above_ten_times = 0;
    for (const star_field_star& s : image->stars) {
        EXPECT_GE(s.peak, p.faintest_peak);
        EXPECT_LE(s.peak, p.brightest_peak);
        // Ten times the faintest peak is 100, so this counts the stars with peaks from there up to
        // a million.
        if (s.peak > 10 * p.faintest_peak) ++above_ten_times;
    }
    // N(> peak) ~ peak^-slope, cut at the brightest peak.
    const double floor_fraction = std::pow(p.faintest_peak / p.brightest_peak, slope);
    // For a slope of 0.5 the cut-off share is 0.0032, so (0.3162 - 0.0032) / (1 - 0.0032) = 0.314,
    // or about 1256 of the 4000 stars.
    const double expected = (std::pow(10.0, -slope) - floor_fraction) / (1 - floor_fraction);
    // Chance spreads the counted share by about 0.007 for 4000 stars at a slope of 0.5, so fewer
    // stars would need a wider limit.
    EXPECT_LE(std::abs(above_ten_times / 4000.0 - expected), 0.02);
}

INSTANTIATE_TEST_SUITE_P(star_field, star_field_luminosity, testing::Values(0.5, 0.8, 1.5));

struct seeing_case {
    const char* name;
    star_profile profile;
    double template_fwhm;
    double subject_fwhm;
};

class star_field_seeing : public testing::TestWithParam<seeing_case> {};

// The sum of the pixels from inner to outer (px) about (x, y).
double light_between(const star_field_image& image, double x, double y, double inner, double outer) {
    double sum = 0;
    for (int j = static_cast<int>(std::floor(y - outer)); j <= static_cast<int>(std::ceil(y + outer)); ++j) {
        for (int i = static_cast<int>(std::floor(x - outer)); i <= static_cast<int>(std::ceil(x + outer)); ++i) {
            const double r = std::hypot(i - x, j - y);
            // Both ends count, so an inner radius of 0 gives a full disc with its centre pixel.
            // The loops cover the enclosing square without clipping, so the outer circle must lie
            // inside the frame.
            if (r >= inner && r <= outer) sum += image.at(i, j);
        }
    }
    return sum;
}

// Seeing spreads a star's light without changing it: summed in both frames,
// a star holds the same light (its peak changes instead). The galaxy, whose
// centre is softened by the seeing, is the same in both frames outside that
// centre.
TEST_P(star_field_seeing, stars_keep_their_light_and_the_galaxy_its_brightness) {
    const seeing_case& c = GetParam();
    star_field_params p = small_field(30);
    p.width = p.height = 600;
    p.profile = c.profile;
    p.fwhm = c.template_fwhm;
    p.sky_level = 0;
    p.noise = false;
    // Equal peaks make any neighbour within the radius disqualify a star, so no other star's core
    // gets into the sums.
    p.faintest_peak = p.brightest_peak = 1000;
    star_field_subject_params s;
    s.fwhm = c.subject_fwhm;
    s.x_offset = 0.4;  // off the pixel grid, so the frames are sampled differently
    const auto template_image = make_template(p);
    const auto subject = make_subject(p, s);
    ASSERT_TRUE(template_image && subject);
    // Both frames are summed over the same radius, taken from the wider of the two profiles. With
    // 2.5 and 4.0 pixels it is 20.
    const double radius = 5 * std::max(c.template_fwhm, c.subject_fwhm);
    // Two radii between stars keep their circles apart. The 2 extra pixels of margin leave room
    // for the shift of 0.4 and for rounding outwards.
    const auto stars = isolated_stars(*template_image, 2 * radius, radius + 2);
    ASSERT_GE(stars.size(), 5u);
    for (const star_field_star& star : stars) {
        const double before = light_between(*template_image, star.x, star.y, 0, radius);
        // With no turn, the template x is the subject x less the offset, so the star stands 0.4
        // further right in the subject.
        const double after = light_between(*subject, star.x + 0.4, star.y, 0, radius);
        EXPECT_LE(std::abs(after - before), 0.01 * before) << "star " << star.id;
    }

    // The same parameters are used again with the galaxy alone, so that no star adds light to the
    // ring.
    p.star_count = 0;
    p.galaxy = star_field_galaxy{150, 150, 2000, 15, 1, 0.6, 30, 6000, 4};
    const auto template_galaxy = make_template(p);
    const auto subject_galaxy = make_subject(p, s);
    ASSERT_TRUE(template_galaxy && subject_galaxy);
    // The softened centre is left out up to 8 times the wider FWHM. At 4 pixels that compares the
    // ring from 32 to 140 pixels, which stays inside the 600 pixel frame.
    const double core = 8 * std::max(c.template_fwhm, c.subject_fwhm);
    const double before = light_between(*template_galaxy, 150, 150, core, 140);
    const double after = light_between(*subject_galaxy, 150.4, 150, core, 140);
    EXPECT_LE(std::abs(after - before), 0.01 * before) << after / before;
}

INSTANTIATE_TEST_SUITE_P(
    star_field, star_field_seeing,
    testing::Values(seeing_case{"moffat_wider", star_profile::moffat, 2.5, 4.0},
                    seeing_case{"gaussian_narrower", star_profile::gaussian, 4.0, 2.0}),
    [](const testing::TestParamInfo<seeing_case>& info) { return info.param.name; });

struct noise_case {
    // The read noise is in pixel counts, since it enters the variance squared and without the
    // gain. The sky's photon noise is divided by the gain.
    double sky, gain, read_noise;
};

class star_field_noise : public testing::TestWithParam<noise_case> {};

TEST_P(star_field_noise, the_sky_has_its_level_and_photon_plus_read_noise) {
    const noise_case& c = GetParam();
    star_field_params p = small_field(0);
    p.sky_level = c.sky, p.gain = c.gain, p.read_noise = c.read_noise;
    const auto image = make_template(p);
    ASSERT_TRUE(image);
    double sum = 0, squares = 0;
    // The sums are kept in double, as adding up the squares of 122880 pixels in float would lose
    // the digits that the variance depends on.
    for (float v : image->pixels) sum += v, squares += static_cast<double>(v) * v;
    const double n = static_cast<double>(image->pixels.size());
    const double mean = sum / n, variance = squares / n - mean * mean;
    // Independent variances add up: a sky of 400 with gain 4 and read noise 3 gives 100 + 9 = 109.
    const double expected_variance = c.sky / c.gain + c.read_noise * c.read_noise;
    // Four standard errors of the mean. For a sky of 1000 and a variance of 1025 that is about
    // 0.37 counts.
    EXPECT_LE(std::abs(mean - c.sky), 4 * std::sqrt(expected_variance / n));
    // For near-Gaussian noise the measured variance itself scatters by about sqrt(2 / n), or 0.4
    // percent here, so 3 percent is a wide limit that still catches a missing noise term.
    EXPECT_LE(std::abs(variance - expected_variance), 0.03 * expected_variance);
}

INSTANTIATE_TEST_SUITE_P(star_field, star_field_noise,
                         testing::Values(noise_case{1000, 1, 5}, noise_case{400, 4, 3},
                                         noise_case{5, 1, 0},  // counts small enough to be exact
                                         noise_case{20000, 0.5, 10}));

TEST(star_field, bright_stars_saturate_at_65535) {
    star_field_params p = small_field(60);
    p.faintest_peak = 2000;
    p.brightest_peak = 500000;
    // A shallow slope gives more of the 60 stars very high peaks, so that enough of them saturate.
    p.luminosity_slope = 0.3;
    const auto image = make_template(p);
    ASSERT_TRUE(image);
    int saturated = 0;
    for (const star_field_star& s : image->stars) {
        // The nearest pixel can be half a pixel off the star's centre on each axis and gets less
        // than the peak. Only stars with twice the saturation level are required to fill it.
        if (s.peak > 2 * STAR_FIELD_SATURATION) {
            ++saturated;
            EXPECT_EQ(image->at(static_cast<int>(std::lround(s.x)), static_cast<int>(std::lround(s.y))), 65535.0f);
        }
    }
    EXPECT_GE(saturated, 3);
    // An assertion stops at the first bad pixel instead of reporting thousands.
    for (float v : image->pixels) ASSERT_LE(v, 65535.0f);
}

TEST(star_field, hot_pixels_are_single_pixels_fixed_to_the_camera) {
    star_field_params p = small_field(0);
    p.hot_pixel_count = 25;
    p.hot_pixel_peak = 30000;
    star_field_subject_params s;
    // The subject is moved and turned so that hot pixels tied to the sky would land elsewhere and
    // fail the comparison of places below.
    s.x_offset = 40, s.rotation = 0.4;
    const auto t = make_template(p);
    const auto sub = make_subject(p, s);
    ASSERT_EQ(t->hot_pixels.size(), 25u);
    ASSERT_EQ(sub->hot_pixels.size(), 25u);
    for (std::size_t i = 0; i < t->hot_pixels.size(); ++i) {
        const star_field_hot_pixel& h = t->hot_pixels[i];
        EXPECT_EQ(h.x, sub->hot_pixels[i].x);
        EXPECT_EQ(h.y, sub->hot_pixels[i].y);
        // Amplitudes range from a twentieth of the highest, 1500, up to the full 30000.
        EXPECT_GE(h.amplitude, 30000 / 20.0);
        EXPECT_LE(h.amplitude, 30000);
        // Comparing each hot pixel with all earlier ones proves that no place was drawn twice. Two
        // at one place would leave fewer real hot pixels than the list claims.
        for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(h.x == t->hot_pixels[j].x && h.y == t->hot_pixels[j].y);
        for (const star_field_image* image : {t.get(), sub.get()}) {
            const double value = image->at(h.x, h.y);
            EXPECT_GE(value, p.sky_level + h.amplitude - 200);
            // Its neighbours are plain sky.
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int x = h.x + dx, y = h.y + dy;
                if (x < 0 || y < 0 || x >= image->width || y >= image->height) continue;
                bool hot_neighbour = false;
                // Two hot pixels may touch, and then the neighbour is rightly bright. The
                // template's list serves for both images because the places in the two lists are
                // required to be equal.
                for (const star_field_hot_pixel& other : t->hot_pixels) hot_neighbour |= other.x == x && other.y == y;
                if (!hot_neighbour) {
                    EXPECT_LE(image->at(x, y), p.sky_level + 300);
                }
            }
        }
    }
}

TEST(star_field, the_supernova_appears_only_in_the_subject) {
    star_field_params p = small_field(80);
    star_field_subject_params s;
    s.x_offset = -12.5, s.y_offset = 7, s.rotation = 0.15;
    // A place on the sky with no star near it.
    const auto t = make_template(p);
    // An x of 0 means that no place has been found yet. It ends both search loops once it changes,
    // and it cannot be mistaken for a result because the search starts at x = 60.
    star_field_supernova sn{0, 0, 3000};
    for (int y = 60; y < 260 && sn.x == 0; y += 7) {
        for (int x = 60; x < 320 && sn.x == 0; x += 7) {
            bool empty = true;
            for (const star_field_star& star : t->stars) empty &= std::hypot(star.x - x, star.y - y) > 15;
            // The fractions put the new star off the pixel grid, so a place rounded to whole
            // pixels would show in the checks of 1e-9 below.
            if (empty) sn.x = x + 0.3, sn.y = y - 0.2;
        }
    }
    ASSERT_NE(sn.x, 0);
    // Both subjects use the same noise seed, so their difference is the new star's light and not
    // the sum of two unrelated noise patterns.
    const auto without = make_subject(p, s);
    s.supernova = sn;
    const auto with = make_subject(p, s);
    ASSERT_TRUE(with && with->supernova && !t->supernova);
    const star_field_star& truth = *with->supernova;
    const double cs = std::cos(s.rotation), si = std::sin(s.rotation);
    EXPECT_LE(std::abs(truth.x * cs + truth.y * si - s.x_offset - sn.x), 1e-9);
    EXPECT_LE(std::abs(-truth.x * si + truth.y * cs - s.y_offset - sn.y), 1e-9);

    // The subject gains the new star's light at its place, and only there.
    double added = 0;
    int bx = 0, by = 0;
    // Starting below 0 lets an unchanged pixel, with a difference of 0, take the place of the
    // initial value.
    float most = -1;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const float d = with->at(x, y) - without->at(x, y);
            added += d;
            if (d > most) most = d, bx = x, by = y;
        }
    }
    EXPECT_LE(std::abs(bx - truth.x), 1.0);
    EXPECT_LE(std::abs(by - truth.y), 1.0);
    // The sum runs over the whole frame, so light added anywhere else would count against the
    // limit as well.
    EXPECT_LE(std::abs(added - truth.flux), 0.03 * truth.flux);
    // The template shows plain sky there.
    int tx, ty;
    brightest_pixel(*t, sn.x, sn.y, 2, tx, ty);
    EXPECT_LE(t->at(tx, ty), p.sky_level + 200);
    // The brightest pixel must keep at least half of the peak of 3000, allowing for the star's
    // place between pixels and for noise.
    EXPECT_GE(with->at(bx, by), p.sky_level + 1500);
}

TEST(star_field, a_record_holds_the_pixels_as_a_16_bit_file_would) {
    star_field_params p = small_field(30);
    p.sky_level = 0;
    p.noise = false;
    // The longest name that is accepted; the refusal cases below use 69 characters. The record
    // must hold it without cutting it off.
    p.object = std::string(68, 'N');
    const auto image = make_template(p);
    const image_ptr record = star_field_to_record(*image);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->width, image->width);
    EXPECT_EQ(record->height, image->height);
    EXPECT_STREQ(record->object_name, p.object.c_str());
    int blank = 0;
    for (std::size_t i = 0; i < image->pixels.size(); ++i) {
        const long rounded = std::lround(image->pixels[i]);
        // Values are rounded first and then tested: 0.4 becomes 0 and is stored as blank, while
        // 0.5 becomes 1 and is kept.
        if (rounded < 1) {
            ++blank;
            EXPECT_EQ(record->pixels[i], BLANK_VALUE);
        } else {
            EXPECT_EQ(record->pixels[i], rounded);
        }
    }
    // With no sky and no noise, pixels far from the stars are close to 0. This makes sure that the
    // blank branch was really used.
    EXPECT_GT(blank, 0);
}

// ---- Bad parameters -----------------------------------------------------------

struct bad_case {
    const char* name;
    // Changes one thing in parameters that are otherwise valid, so that the one expected message
    // can only come from that change.
    std::function<void(star_field_params&, star_field_subject_params&)> spoil;
    const char* message;  // the expected error, after "star_field_make_subject: "
};

class star_field_refusal : public testing::TestWithParam<bad_case> {};

TEST_P(star_field_refusal, bad_parameters_are_refused_with_a_clear_error) {
    temp_folder folder;
    working_folder inside(folder.path());
    error_recorder errors;
    star_field_params p = small_field();
    star_field_subject_params s;
    GetParam().spoil(p, s);
    int status = 0;
    EXPECT_EQ(star_field_make_subject(p, s, status), nullptr);
    EXPECT_EQ(status, 1);
    // Exactly one message: the refusal must not be reported again by a caller further up.
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0], std::string("star_field_make_subject: ") + GetParam().message + ".\n");
}

// Two limits in one message. A frame of 20000 x 20000 keeps to the side limit, yet its 400 million
// pixels exceed 16384 x 16384 = 268435456.
const char* const SIZE_MESSAGE = "width and height must be 1 to 32768, with at most 16384 x 16384 pixels";

// The cases with NaN matter because every ordered comparison with NaN is false. A check that only
// looks for values too small or too large would let it through, so the range has to be tested as
// being met.
INSTANTIATE_TEST_SUITE_P(
    star_field, star_field_refusal,
    testing::Values(
        bad_case{"zero_width", [](auto& p, auto&) { p.width = 0; }, SIZE_MESSAGE},
        bad_case{"too_many_pixels", [](auto& p, auto&) { p.width = p.height = 20000; }, SIZE_MESSAGE},
        bad_case{"negative_stars", [](auto& p, auto&) { p.star_count = -1; }, "the star count must be 0 to 1000000"},
        bad_case{"faint_above_bright", [](auto& p, auto&) { p.faintest_peak = 2 * p.brightest_peak; },
                 "star peaks must satisfy 0 < faintest <= brightest <= 1e9"},
        bad_case{"flat_slope", [](auto& p, auto&) { p.luminosity_slope = 0; },
                 "the luminosity slope must be above 0 and at most 10"},
        bad_case{"no_width", [](auto& p, auto&) { p.fwhm = 0; }, "the FWHM must be 0.5 to 100 pixels"},
        bad_case{"moffat_without_wings", [](auto& p, auto&) { p.moffat_beta = 1; },
                 "the Moffat beta must be above 1 and at most 100"},
        bad_case{"sky_not_a_number", [](auto& p, auto&) { p.sky_level = NAN; }, "the sky level must be 0 to 65535"},
        bad_case{"flat_galaxy", [](auto& p, auto&) { p.galaxy = star_field_galaxy{}; p.galaxy->axis_ratio = 0; },
                 "the galaxy axis ratio must be above 0 and at most 1"},
        bad_case{"hot_pixels_everywhere", [](auto& p, auto&) { p.hot_pixel_count = p.width * p.height; },
                 "the hot pixel count must be 0 to a quarter of the pixels"},
        bad_case{"object_too_long", [](auto& p, auto&) { p.object = std::string(69, 'x'); },
                 "OBJECT must be at most 68 printable ASCII characters"},
        bad_case{"date_with_newline", [](auto&, auto& s) { s.date_obs = "2005-11-01\n"; },
                 "DATE-OBS must be at most 68 printable ASCII characters"},
        bad_case{"offset_infinite", [](auto&, auto& s) { s.x_offset = INFINITY; },
                 "the offsets must be within 100000 pixels"},
        bad_case{"subject_fwhm", [](auto&, auto& s) { s.fwhm = 0.1; }, "the FWHM must be 0.5 to 100 pixels"},
        bad_case{"no_scale", [](auto&, auto& s) { s.scale = 0; }, "the scale must be 0.1 to 10"},
        bad_case{"scale_not_a_number", [](auto&, auto& s) { s.scale = NAN; }, "the scale must be 0.1 to 10"},
        bad_case{"dark_supernova", [](auto&, auto& s) { s.supernova = star_field_supernova{1, 1, -5}; },
                 "the supernova peak must be 0 to 1e9"}),
    [](const testing::TestParamInfo<bad_case>& info) { return info.param.name; });

// ---- Files -------------------------------------------------------------------

struct fits_contents {
    int bitpix = 0;
    // The values that the FITS standard gives a file without these keywords, so an absent keyword
    // and a plain file compare equal.
    double bzero = 0, bscale = 1;
    long width = 0, height = 0;
    std::string object, date_obs;
    // NaN stands for an absent keyword, which is how a template file is told from a subject file.
    double sf_x = NAN, sf_y = NAN, sf_theta = NAN;
    std::vector<double> pixels;
};

// Reads a FITS file with CFITSIO alone.
fits_contents read_fits(const std::string& path) {
    fits_contents c;
    fitsfile* file = nullptr;
    int status = 0;
    // This call takes the path literally. The usual fits_open_file would read brackets and
    // parentheses in a name as its own syntax and fail on the name used below.
    fits_open_diskfile(&file, path.c_str(), READONLY, &status);
    EXPECT_EQ(status, 0) << path;
    if (status != 0) return c;
    char text[FLEN_VALUE] = "";
    // CFITSIO functions do nothing once the status shows an error, so a chain of reads needs only
    // one check at its end.
    fits_read_key(file, TINT, "BITPIX", &c.bitpix, nullptr, &status);
    fits_read_key(file, TLONG, "NAXIS1", &c.width, nullptr, &status);
    fits_read_key(file, TLONG, "NAXIS2", &c.height, nullptr, &status);
    fits_read_key(file, TSTRING, "OBJECT", text, nullptr, &status);
    c.object = text;
    fits_read_key(file, TSTRING, "DATE-OBS", text, nullptr, &status);
    c.date_obs = text;
    EXPECT_EQ(status, 0);
    auto optional_key = [&](const char* key, double& value) {
        // Each optional keyword gets its own status. A missing one then leaves the default in
        // place and does not stop the reads that follow.
        int key_status = 0;
        fits_read_key(file, TDOUBLE, key, &value, nullptr, &key_status);
    };
    optional_key("BZERO", c.bzero);
    optional_key("BSCALE", c.bscale);
    optional_key("SF_X", c.sf_x);
    optional_key("SF_Y", c.sf_y);
    optional_key("SF_THETA", c.sf_theta);
    c.pixels.resize(static_cast<std::size_t>(c.width * c.height));
    // CFITSIO applies BZERO and BSCALE while reading, so these are the real brightness values and
    // not the stored numbers. The first pixel has the number 1.
    fits_read_img(file, TDOUBLE, 1, c.width * c.height, nullptr, c.pixels.data(), nullptr, &status);
    EXPECT_EQ(status, 0);
    fits_close_file(file, &status);
    return c;
}

struct bitpix_case {
    int bitpix;
    // An offset of 32768 fits 0 to 65535 into signed 16-bit numbers. For 8 bits a step of 257 does
    // the same, as 255 x 257 = 65535.
    double bzero, bscale;
    // Half a step for the integer types, 0.5 or 128.5, and 0 for the floating-point types, which
    // must hold the values exactly.
    double tolerance;  // between the file's values and the image's
};

class star_field_fits_file : public testing::TestWithParam<bitpix_case> {};

TEST_P(star_field_fits_file, reads_back_with_its_type_size_headers_and_saturation) {
    const bitpix_case& c = GetParam();
    temp_folder folder;
    star_field_params p = small_field(60);
    // These peaks and the shallow slope make some stars saturate, which the check of the largest
    // value at the end depends on.
    p.faintest_peak = 2000;
    p.brightest_peak = 500000;
    p.luminosity_slope = 0.3;
    p.object = "NGC 1234";
    star_field_subject_params s;
    s.x_offset = 3.25, s.y_offset = -7.5, s.rotation = 0.125;
    s.date_obs = "2005-11-01T23:14:15";
    const auto image = make_subject(p, s);
    ASSERT_TRUE(image);
    // CFITSIO's own file-name syntax must not apply: this is one plain file.
    const std::string path = folder.slash() + "sub[1].fits(b.fits)";
    int status = 0;
    star_field_write_fits(*image, path.c_str(), c.bitpix, status);
    ASSERT_EQ(status, 0);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "b.fits"));

    const fits_contents f = read_fits(path);
    EXPECT_EQ(f.bitpix, c.bitpix == 8 ? 8 : c.bitpix);
    EXPECT_EQ(f.bzero, c.bzero);
    EXPECT_EQ(f.bscale, c.bscale);
    EXPECT_EQ(f.width, p.width);
    EXPECT_EQ(f.height, p.height);
    EXPECT_EQ(f.object, "NGC 1234");
    EXPECT_EQ(f.date_obs, "2005-11-01T23:14:15");
    // The three orientation values are exact both in binary and in a few decimal digits, so they
    // can be compared without a tolerance.
    EXPECT_EQ(f.sf_x, 3.25);
    EXPECT_EQ(f.sf_y, -7.5);
    EXPECT_EQ(f.sf_theta, 0.125);
    ASSERT_EQ(f.pixels.size(), image->pixels.size());
    double largest = 0;
    for (std::size_t i = 0; i < f.pixels.size(); ++i) {
        ASSERT_LE(std::abs(f.pixels[i] - image->pixels[i]), c.tolerance) << "pixel " << i;
        largest = std::max(largest, f.pixels[i]);
    }
    // The saturation level survives in every type: 32767 + 32768 for 16 bits and 255 x 257 for 8
    // bits.
    EXPECT_EQ(largest, 65535.0);
}

INSTANTIATE_TEST_SUITE_P(star_field, star_field_fits_file,
                         testing::Values(bitpix_case{16, 32768, 1, 0.5}, bitpix_case{8, 0, 257, 128.5},
                                         bitpix_case{32, 0, 1, 0.5}, bitpix_case{-32, 0, 1, 0},
                                         bitpix_case{-64, 0, 1, 0}),
                         [](const testing::TestParamInfo<bitpix_case>& info) {
                             // A test name may not contain a minus sign, so -32 becomes
                             // bitpix_minus_32 and stays distinct from bitpix_32.
                             return "bitpix_" + std::string(info.param.bitpix < 0 ? "minus_" : "") +
                                    std::to_string(std::abs(info.param.bitpix));
                         });

TEST(star_field, an_old_file_is_replaced_and_a_failed_write_leaves_nothing_behind) {
    temp_folder folder;
    working_folder inside(folder.path());
    error_recorder errors;
    star_field_params p = small_field(10);
    p.width = p.height = 16;
    const auto image = make_template(p);
    const std::string path = folder.slash() + "t.fits";
    // The old file is not even valid FITS, so the write can only succeed by replacing it, not by
    // updating it.
    write_text_file(path, "not a FITS file");
    int status = 0;
    star_field_write_fits(*image, path.c_str(), 16, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(read_fits(path).width, 16);
    ASSERT_TRUE(errors.messages().empty());

    // Each failure is reported, and a folder in the way is left alone.
    const std::string missing = folder.slash() + "missing/t";
    // A folder at the target path cannot be replaced by a file, which makes the last step of a
    // write fail for each of the three writers.
    const std::string in_the_way = folder.slash() + "folder";
    std::filesystem::create_directory(in_the_way);
    struct failure {
        std::function<void(int&)> write;
        // Only the start of the message is fixed, since the rest can hold a status number or the
        // system's own wording.
        std::string message_start;
    };
    const failure failures[] = {
        {[&](int& s) { star_field_write_fits(*image, (folder.slash() + "t2.fits").c_str(), 12, s); },
         "star_field_write_fits: BITPIX must be 8, 16, 32, -32 or -64 (given 12).\n"},
        {[&](int& s) { star_field_write_fits(*image, missing.c_str(), 16, s); },
         "star_field_write_fits: cannot create " + missing + " (CFITSIO status"},
        {[&](int& s) { star_field_write_fits(*image, in_the_way.c_str(), 16, s); },
         "star_field_write_fits: cannot replace " + in_the_way + " ("},
        {[&](int& s) { star_field_write_jpeg(*image, missing.c_str(), false, s); },
         "star_field_write_jpeg: cannot create " + missing + " ("},
        {[&](int& s) { star_field_write_jpeg(*image, in_the_way.c_str(), true, s); },
         "star_field_write_jpeg: cannot replace " + in_the_way + " ("},
        {[&](int& s) { star_field_write_catalogue(*image, in_the_way.c_str(), s); },
         "star_field_write_catalogue: cannot replace " + in_the_way + " ("},
    };
    for (const failure& f : failures) {
        // Each failure must add exactly one message of its own, so the earlier ones are dropped
        // first.
        errors.clear();
        int failed = 0;
        f.write(failed);
        EXPECT_EQ(failed, 1) << f.message_start;
        ASSERT_EQ(errors.messages().size(), 1u) << f.message_start;
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(errors.messages()[0].rfind(f.message_start, 0), 0u) << errors.messages()[0];
    }
    EXPECT_TRUE(std::filesystem::is_directory(in_the_way));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "t2.fits"));
    // The good write and the failed ones all used this folder, so one pass over it shows whether
    // any of them left a partial file.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
    }
}

// Reads a JPEG back with libjpeg: size, components and grey levels.
bool read_jpeg(const std::string& path, int& width, int& height, int& components, std::vector<unsigned char>& grey) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    // The error handler must be in place before the decompressor is created, because creating it
    // can already report errors. The standard handler ends the process on a fatal error, so a
    // broken file stops the whole suite.
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The output size and the number of components are settled only once decompression has
    // started, so they are read here and not after the header.
    width = static_cast<int>(info.output_width), height = static_cast<int>(info.output_height);
    components = info.output_components;
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * components);
    grey.clear();
    // libjpeg moves output_scanline on by itself as rows are read.
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        // Only the first component of each pixel is kept. In an RGB picture that is red, which
        // stands for the grey level.
        for (int x = 0; x < width; ++x) grey.push_back(row[static_cast<std::size_t>(x) * components]);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

TEST(star_field, jpeg_pictures_show_a_dark_sky_and_bright_stars) {
    temp_folder folder;
    star_field_params p = small_field(100);
    const auto image = make_template(p);
    for (bool rgb : {false, true}) {
        const std::string path = folder.slash() + (rgb ? "rgb.jpg" : "grey.jpg");
        int status = 0;
        star_field_write_jpeg(*image, path.c_str(), rgb, status);
        ASSERT_EQ(status, 0);
        int width = 0, height = 0, components = 0;
        std::vector<unsigned char> grey;
        ASSERT_TRUE(read_jpeg(path, width, height, components, grey));
        EXPECT_EQ(width, p.width);
        EXPECT_EQ(height, p.height);
        EXPECT_EQ(components, rgb ? 3 : 1);
        // nth_element reorders its input, and the original order is needed below to find a star's
        // pixel by its place.
        std::vector<unsigned char> sorted = grey;
        // Stars cover only a small part of the frame, so the median is a sky pixel, whereas a mean
        // would be raised by the bright stars.
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        EXPECT_LE(sorted[sorted.size() / 2], 90) << "the sky should look dark";
        EXPECT_GE(sorted[sorted.size() / 2], 10) << "the sky should not be crushed to black";
        // This relies on the star list starting with the brightest star.
        const star_field_star& brightest = image->stars.front();
        const std::size_t at = static_cast<std::size_t>(std::lround(brightest.y)) * width +
                               static_cast<std::size_t>(std::lround(brightest.x));
        EXPECT_GE(grey[at], 200);
    }
}

TEST(star_field, the_catalogue_lists_every_star_with_both_positions) {
    temp_folder folder;
    star_field_params p = small_field(20);
    star_field_subject_params s;
    s.x_offset = 5, s.supernova = star_field_supernova{100, 100, 2000};
    const auto image = make_subject(p, s);
    const std::string path = folder.slash() + "s.csv";
    int status = 0;
    star_field_write_catalogue(*image, path.c_str(), status);
    ASSERT_EQ(status, 0);
    const std::string text = read_text_file(path);
    // The newline in front requires the column names to start a line, and also means that at least
    // one line comes before them.
    EXPECT_NE(text.find("\nkind,id,x,y,template_x,template_y,peak,flux\n"), std::string::npos);
    char row[200];
    const star_field_star& first = image->stars.front();
    // The newline and the closing comma pin the match to a whole row start and to complete
    // numbers. Peak and flux follow and are not compared.
    std::snprintf(row, sizeof row, "\nstar,%lld,%.6f,%.6f,%.6f,%.6f,", static_cast<long long>(first.id), first.x,
                  first.y, first.template_x, first.template_y);
    EXPECT_NE(text.find(row), std::string::npos);
    std::size_t rows = 0;
    for (std::size_t at = text.find("\nstar,"); at != std::string::npos; at = text.find("\nstar,", at + 1)) ++rows;
    EXPECT_EQ(rows, image->stars.size());
    // With an offset of 5 and no turn, the template place (100, 100) appears at x = 105 in the
    // subject. The supernova has no id, so that column is empty.
    EXPECT_NE(text.find("\nsupernova,,105.000000,100.000000,100.000000,100.000000,"), std::string::npos);
}

// ---- The program -----------------------------------------------------------

// The program sits in the build's tools folder, beside this suite's tests folder.
std::filesystem::path program_path() {
    // Linux gives the path of the running program through this link. From build/tests/suite the
    // two parent steps lead to build, so the start folder of the tests does not matter.
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "tools" / "make_star_field";
}

int run_program(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
    // Everything is wrapped in single quotes for the shell, so spaces are fine but an argument or
    // path may not contain a single quote itself.
    std::string command = "cd '" + folder.string() + "' && '" + program_path().string() + "'";
    for (const std::string& a : arguments) command += " '" + a + "'";
    command += " >out.txt 2>err.txt";
    const int result = std::system(command.c_str());
    // The exit status is the shell's, which passes on that of the program. The -1 covers a shell
    // that could not be started or was ended by a signal, and it matches none of the expected
    // codes.
    return WIFEXITED(result) ? WEXITSTATUS(result) : -1;
}

TEST(star_field, the_program_writes_the_pair_it_is_asked_for) {
    if (!std::filesystem::exists(program_path())) GTEST_SKIP() << "make_star_field is not built";
    temp_folder folder;
    EXPECT_EQ(run_program({"--help"}, folder.path()), 0);
    EXPECT_NE(read_text_file(folder.path() / "out.txt").find("Usage: make_star_field"), std::string::npos);
    // A wrong value must be refused before any output is written. The check below that t.fits does
    // not exist depends on this call having named it.
    EXPECT_EQ(run_program({"--template", "t.fits", "--fwhm", "three"}, folder.path()), 2);
    EXPECT_EQ(run_program({"--bogus"}, folder.path()), 2);
    EXPECT_EQ(run_program({"--fwhm", "3"}, folder.path()), 2);  // nothing to write
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "t.fits"));

    // An assertion, because the files are read right after it and would be missing if the run had
    // failed.
    ASSERT_EQ(run_program({"--template", "t.fits", "--subject", "s.fits", "--size", "200x150", "--stars", "50",
                           "--offset", "12.5,-3", "--rotation", "90", "--bitpix", "-32", "--object", "IC 342",
                           "--supernova", "80,70", "--subject-jpeg", "s.jpg"},
                          folder.path()),
              0);
    const fits_contents t = read_fits(folder.slash() + "t.fits");
    const fits_contents s = read_fits(folder.slash() + "s.fits");
    EXPECT_EQ(t.bitpix, -32);
    EXPECT_EQ(t.width, 200);
    EXPECT_EQ(t.height, 150);
    EXPECT_EQ(s.object, "IC 342");
    EXPECT_EQ(s.sf_x, 12.5);
    EXPECT_EQ(s.sf_y, -3);
    EXPECT_LE(std::abs(s.sf_theta - PI / 2), 1e-12);  // degrees on the command line, radians in the file
    EXPECT_TRUE(std::isnan(t.sf_x));                  // a template has no orientation
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "s.jpg"));
    // The same command makes the same subject.
    ASSERT_EQ(run_program({"--subject", "again.fits", "--size", "200x150", "--stars", "50", "--offset", "12.5,-3",
                           "--rotation", "90", "--bitpix", "-32", "--object", "IC 342", "--supernova", "80,70"},
                          folder.path()),
              0);
    // This second run writes no template, so the equal pixels also show that the subject does not
    // depend on which other files are asked for.
    EXPECT_EQ(read_fits(folder.slash() + "again.fits").pixels, s.pixels);
}

}  // namespace
