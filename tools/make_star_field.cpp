// SPDX-License-Identifier: GPL-3.0-or-later
// make_star_field: writes a synthetic star field as FITS (and optionally
// JPEG): a template, a subject of it moved by a known offset and rotation, or
// both. Run with --help for the options.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "star_field/star_field.h"
#include "star_field/star_field_catalogue.h"
#include "star_field/star_field_fits.h"
#include "star_field/star_field_jpeg.h"

namespace {

// Turns command-line options into a synthetic template image, a subject image of the same sky, or
// both, and writes each with its optional picture and catalogue. The options are collected into
// one structure by small strict parsers, and nothing is generated until the whole command line has
// passed its checks. The template is made from the sky settings alone, the subject from the sky
// and subject settings together, so either can be made without the other. Both go through the same
// writing function, and the first failure ends the run.
constexpr double PI = 3.141592653589793;

// The defaults in brackets are plain text. The real ones are the initial values of the structures
// that the options fill, so a change there has to be repeated here.
const char* const HELP = R"(Usage: make_star_field [OPTION...]

Writes a synthetic star field as a FITS image: a template, a subject of the
same sky (moved by an offset and a rotation, with new noise and optionally a
supernova), or both. The same options always give the same images.

Output (at least one of --template and --subject):
  --template FILE          write the template to FILE
  --subject FILE           write the subject to FILE
  --bitpix N               16 (unsigned, BZERO 32768; the default), 8, 32, -32, -64
  --template-jpeg FILE     also write a stretched JPEG picture of the template
  --subject-jpeg FILE      the same for the subject
  --rgb                    write the JPEGs in RGB (three equal channels), not grey
  --template-catalogue FILE  write the template's stars as comma-separated text
  --subject-catalogue FILE   the same for the subject, with both frames' positions

Sky and camera (the subject shares them):
  --size WxH               image size in pixels (1024x1024)
  --seed N                 seed of the stars and the template's noise (1)
  --stars N                stars per image area (400)
  --faintest ADU           central brightness of the faintest stars (20)
  --brightest ADU          of the brightest; above 65535 saturates (150000)
  --slope A                power law N(>peak) ~ peak^-A (0.8)
  --profile NAME           gaussian or moffat (moffat)
  --fwhm PX                star full width at half maximum (3)
  --beta B                 Moffat wing exponent, above 1 (3)
  --sky ADU                sky level (1000)
  --gain E                 electrons per ADU, for the photon noise (1)
  --read-noise ADU         read noise (5)
  --no-noise               leave the noise out
  --galaxy X,Y             add a galaxy centred at template pixel (X,Y)
  --galaxy-peak ADU        central brightness of its body above the sky (2500)
  --galaxy-radius PX       half-light radius of the body along the major axis (40)
  --galaxy-index N         Sersic index of the body: 1 disc, 4 elliptical (1)
  --galaxy-axis-ratio Q    minor over major axis, (0,1] (0.5)
  --galaxy-angle DEG       major axis, degrees from +x towards +y (30)
  --bulge-peak ADU         central brightness of its rounder core, 0 for none (5000)
  --bulge-radius PX        half-light radius of that core (6)
  --hot-pixels N           single hot pixels of the camera (0)
  --hot-peak ADU           their brightest amplitude (40000)
  --object TEXT            OBJECT header ("NGC 1234")
  --date-obs TEXT          template DATE-OBS ("2004-10-12T21:05:33")

Subject:
  --offset X,Y             offset in pixels (0,0)
  --rotation DEG           rotation in degrees (0)
  --scale S                template pixels one subject pixel spans, 0.1 to 10 (1)
  --mirrored               the subject flipped left to right before the rotation
  --curvature C            optical distortion, per pixel, up to 1e-4 in size (0):
                           xt gains C ys^2 and yt gains C xs^2
  --subject-seed N         seed of the subject's noise (2)
  --subject-fwhm PX        its seeing, when it differs from the template's
                           (stars keep their light, so their peaks change)
  --subject-sky ADU        its sky level, when it differs
  --supernova X,Y          add a new star at template pixel (X,Y)
  --supernova-peak ADU     its central brightness above the sky (5000)
  --subject-date-obs TEXT  subject DATE-OBS ("2005-11-01T23:14:15")

A subject pixel (xs, ys) shows the template position
  xt = S ( xs cos(theta) + ys sin(theta)) - X
  yt = S (-xs sin(theta) + ys cos(theta)) - Y
where X, Y are the offset, theta the rotation and S the scale (xs enters as
-xs when mirrored); the subject's header keeps them as SF_X, SF_Y, SF_THETA
(radians) and, when not plain, SF_SCALE, SF_MIRR and SF_CURV. Pixel (x, y) has its centre at
(x, y); y = 0 is the first row of the file.

  --help                   show this text
)";

// Everything the command line can set. A member keeps its initial value unless its option is
// given, and a repeated option overwrites the earlier value.
struct options {
    // Used for both images: the subject is generated from these settings too, which is what gives
    // it the same stars.
    star_field_params sky;
    // Reaches only the subject's generator, so nothing set here changes the template. Its seeing
    // and sky level stay empty unless their options are given, and the template's then apply.
    star_field_subject_params subject;
    int bitpix = 16;
    bool rgb = false;
    // An empty name means that the file was not asked for. The checks at the end of the parsing
    // and the writing steps both rely on this.
    std::string template_file, subject_file;
    std::string template_jpeg, subject_jpeg;
    std::string template_catalogue, subject_catalogue;
};

// Accepts a text only if all of it is one finite number, and leaves the value untouched otherwise.
// "3.5" passes; "3.5px" stops before the end, "1e999" is out of range, and "nan" is read by strtod
// but refused as not finite.
bool parse_double(const char* text, double& value) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left from an
    // earlier call would refuse a good number.
    errno = 0;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

// Decimal only, so "010" is ten. A long can be wider than an int, hence the explicit bounds:
// 3000000000 may fit the long but is refused here and not cut down by the cast. Where a long has
// 32 bits, the range error catches it.
bool parse_int(const char* text, int& value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || parsed < -2147483647L || parsed > 2147483647L) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// Covers the full unsigned 64-bit range, which parse_int cannot. The first character must be a
// digit, which also refuses an empty text, a leading blank and a sign. Without that test strtoull
// would turn "-1" into 18446744073709551615.
bool parse_seed(const char* text, std::uint64_t& value) {
    if (*text < '0' || *text > '9') return false;  // strtoull would take "-1"
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (*end != '\0' || errno == ERANGE) return false;
    value = parsed;
    return true;
}

// "A,B" (or "AxB" for a size) into two numbers.
bool parse_pair(const char* text, char separator, double& a, double& b) {
    // Splits at the first separator and leaves the rest to parse_double. "100,-20.5" gives 100 and
    // -20.5; in "1,2,3" the second part is "2,3", which is refused. If only the second number is
    // bad, the first has already been stored, so a caller must not use either after a false.
    const char* split = std::strchr(text, separator);
    if (split == nullptr) return false;
    const std::string first(text, split);
    return parse_double(first.c_str(), a) && parse_double(split + 1, b);
}

// The same split as in parse_pair, but with whole numbers: "640x480" gives 640 and 480, while
// "640.5x480" is refused.
bool parse_size(const char* text, int& width, int& height) {
    const char* split = std::strchr(text, 'x');
    if (split == nullptr) return false;
    const std::string first(text, split);
    return parse_int(first.c_str(), width) && parse_int(split + 1, height);
}

// Reads the command line into o. Returns 0 to go on, 1 after --help, 2 on a
// usage error (already reported on standard error).
int parse_options(int argc, char** argv, options& o) {
    // Arguments are handled strictly from left to right, so --help takes effect only if no error
    // comes before it.
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help") {
            std::fputs(HELP, stdout);
            return 1;
        }
        // Options without a value are handled before the test for a following argument, so they
        // may stand last. A new option of this kind belongs up here; further down it would swallow
        // the next argument.
        if (name == "--rgb") {
            o.rgb = true;
            continue;
        }
        if (name == "--no-noise") {
            o.sky.noise = false;
            continue;
        }
        if (name == "--mirrored") {
            o.subject.mirrored = true;
            continue;
        }
        // This comes before the name is looked up, so an unknown option in last place is reported
        // as lacking a value.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "make_star_field: %s needs a value (see --help)\n", argv[i]);
            return 2;
        }
        // The next argument is taken whatever it starts with, which lets "--rotation -5" work.
        // From here on, argv[i - 1] is the option's name and argv[i] its value, as the messages
        // below expect.
        const char* value = argv[++i];
        bool ok = true;
        double x = 0.0, y = 0.0;
        // Creates the galaxy with its default values on first use and returns the same one
        // afterwards. The galaxy options can therefore come in any order without undoing one
        // another, and any one of them is enough to add a galaxy.
        auto galaxy = [&o]() -> star_field_galaxy& {
            if (!o.sky.galaxy) o.sky.galaxy = star_field_galaxy{};
            return *o.sky.galaxy;
        };
        // Works as the galaxy helper does, but the star is kept with the subject's settings, so it
        // never appears in the template.
        auto supernova = [&o]() -> star_field_supernova& {
            if (!o.subject.supernova) o.subject.supernova = star_field_supernova{};
            return *o.subject.supernova;
        };
        // Names of files and other texts are stored as given and leave ok true; only the parsed
        // values can clear it.
        if (name == "--template") o.template_file = value;
        else if (name == "--subject") o.subject_file = value;
        else if (name == "--bitpix") ok = parse_int(value, o.bitpix);
        else if (name == "--template-jpeg") o.template_jpeg = value;
        else if (name == "--subject-jpeg") o.subject_jpeg = value;
        else if (name == "--template-catalogue") o.template_catalogue = value;
        else if (name == "--subject-catalogue") o.subject_catalogue = value;
        else if (name == "--size") ok = parse_size(value, o.sky.width, o.sky.height);
        else if (name == "--seed") ok = parse_seed(value, o.sky.seed);
        else if (name == "--stars") ok = parse_int(value, o.sky.star_count);
        else if (name == "--faintest") ok = parse_double(value, o.sky.faintest_peak);
        else if (name == "--brightest") ok = parse_double(value, o.sky.brightest_peak);
        else if (name == "--slope") ok = parse_double(value, o.sky.luminosity_slope);
        else if (name == "--profile") {
            // The name must match exactly, in lower case.
            if (std::strcmp(value, "gaussian") == 0) o.sky.profile = star_profile::gaussian;
            else if (std::strcmp(value, "moffat") == 0) o.sky.profile = star_profile::moffat;
            else ok = false;
        }
        else if (name == "--fwhm") ok = parse_double(value, o.sky.fwhm);
        else if (name == "--beta") ok = parse_double(value, o.sky.moffat_beta);
        else if (name == "--sky") ok = parse_double(value, o.sky.sky_level);
        else if (name == "--gain") ok = parse_double(value, o.sky.gain);
        else if (name == "--read-noise") ok = parse_double(value, o.sky.read_noise);
        else if (name == "--galaxy") {
            // x and y are copied even if the parsing failed. That does no harm, because the test
            // of ok after the chain ends the run before they are used.
            ok = parse_pair(value, ',', x, y);
            galaxy().x = x;
            galaxy().y = y;
        }
        else if (name == "--galaxy-peak") ok = parse_double(value, galaxy().peak);
        else if (name == "--galaxy-radius") ok = parse_double(value, galaxy().effective_radius);
        else if (name == "--galaxy-index") ok = parse_double(value, galaxy().sersic_index);
        else if (name == "--galaxy-axis-ratio") ok = parse_double(value, galaxy().axis_ratio);
        else if (name == "--galaxy-angle") ok = parse_double(value, galaxy().position_angle);
        else if (name == "--bulge-peak") ok = parse_double(value, galaxy().bulge_peak);
        else if (name == "--bulge-radius") ok = parse_double(value, galaxy().bulge_radius);
        else if (name == "--hot-pixels") ok = parse_int(value, o.sky.hot_pixel_count);
        else if (name == "--hot-peak") ok = parse_double(value, o.sky.hot_pixel_peak);
        else if (name == "--object") o.sky.object = value;
        else if (name == "--date-obs") o.sky.date_obs = value;
        else if (name == "--offset") ok = parse_pair(value, ',', o.subject.x_offset, o.subject.y_offset);
        else if (name == "--rotation") {
            // The option is in degrees, the setting in radians: 90 becomes 90 * PI / 180, about
            // 1.5708.
            ok = parse_double(value, x);
            o.subject.rotation = x * PI / 180.0;
        }
        else if (name == "--scale") ok = parse_double(value, o.subject.scale);
        else if (name == "--curvature") ok = parse_double(value, o.subject.curvature);
        else if (name == "--subject-seed") ok = parse_seed(value, o.subject.noise_seed);
        else if (name == "--subject-fwhm") ok = parse_double(value, o.subject.fwhm.emplace());
        else if (name == "--subject-sky") ok = parse_double(value, o.subject.sky_level.emplace());
        else if (name == "--supernova") {
            // Template pixels, not subject pixels: the position is given before the subject's
            // offset and rotation apply.
            ok = parse_pair(value, ',', x, y);
            supernova().x = x;
            supernova().y = y;
        }
        else if (name == "--supernova-peak") ok = parse_double(value, supernova().peak);
        else if (name == "--subject-date-obs") o.subject.date_obs = value;
        else {
            std::fprintf(stderr, "make_star_field: unknown option %s (see --help)\n", argv[i - 1]);
            return 2;
        }
        // The parsers print nothing themselves, so this is the one place where a bad value is
        // reported, with both the option and its text.
        if (!ok) {
            std::fprintf(stderr, "make_star_field: %s cannot take the value \"%s\" (see --help)\n", argv[i - 1],
                         value);
            return 2;
        }
    }
    // The checks across options wait until the loop is over, because the options may come in any
    // order.
    if (o.template_file.empty() && o.subject_file.empty()) {
        std::fprintf(stderr, "make_star_field: give --template FILE, --subject FILE or both (see --help)\n");
        return 2;
    }
    // The picture and the catalogue are extras of the FITS image: write_outputs runs only for an
    // image that has a FITS name, so without one they would be dropped without a word.
    if (o.template_file.empty() && (!o.template_jpeg.empty() || !o.template_catalogue.empty())) {
        std::fprintf(stderr, "make_star_field: --template-jpeg and --template-catalogue need --template\n");
        return 2;
    }
    if (o.subject_file.empty() && (!o.subject_jpeg.empty() || !o.subject_catalogue.empty())) {
        std::fprintf(stderr, "make_star_field: --subject-jpeg and --subject-catalogue need --subject\n");
        return 2;
    }
    return 0;
}

// Writes the image and its optional picture and catalogue. False on failure
// (already reported).
bool write_outputs(const star_field_image& image, const options& o, const std::string& fits,
                   const std::string& jpeg, const std::string& catalogue) {
    // One status runs through all three writers, and each later one starts only while it is still
    // 0. If the JPEG fails, for example, the catalogue is not attempted.
    int status = 0;
    star_field_write_fits(image, fits.c_str(), o.bitpix, status);
    if (status == 0 && !jpeg.empty()) star_field_write_jpeg(image, jpeg.c_str(), o.rgb, status);
    if (status == 0 && !catalogue.empty()) star_field_write_catalogue(image, catalogue.c_str(), status);
    if (status != 0) return false;
    // Printed only once every requested file of this image has been written.
    std::printf("%s: %s %dx%d, %zu stars in the frame\n", fits.c_str(), image.is_subject ? "subject" : "template",
                image.width, image.height, image.stars.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    const int parsed = parse_options(argc, argv, o);
    // Help that was asked for is a success, so the parser's 1 becomes exit status 0, while its 2
    // is passed on as the usage error.
    if (parsed == 1) return 0;
    if (parsed == 2) return 2;
    // parse_int takes any whole number, so 24 gets this far. Refusing it here means that no image
    // is generated for a format that cannot be written.
    if (o.bitpix != 8 && o.bitpix != 16 && o.bitpix != 32 && o.bitpix != -32 && o.bitpix != -64) {
        std::fprintf(stderr, "make_star_field: --bitpix must be 8, 16, 32, -32 or -64\n");
        return 2;
    }
    int status = 0;
    if (!o.template_file.empty()) {
        // If this fails, the run ends here and a subject that was also asked for is not made.
        star_field_image_ptr image = star_field_make_template(o.sky, status);
        if (!image || !write_outputs(*image, o, o.template_file, o.template_jpeg, o.template_catalogue)) return 1;
    }
    if (!o.subject_file.empty()) {
        // Built from the settings and not from the template image, so --subject works alone and
        // gives the same subject whether or not a template is written in the same run.
        star_field_image_ptr image = star_field_make_subject(o.sky, o.subject, status);
        if (!image || !write_outputs(*image, o, o.subject_file, o.subject_jpeg, o.subject_catalogue)) return 1;
    }
    return 0;
}
