// SPDX-License-Identifier: GPL-3.0-or-later
// The demo night: its folders and names pair every subject but one with
// templates as the batch controller pairs them, templates are older, the
// truth table's orientations and supernovae hold on the pixels, and the night
// is the same every time. The small night stands in for the full one.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "star_field/demo_night.h"
#include "support/temp_folder.h"
#include "support/writer_readback.h"

namespace fs = std::filesystem;

namespace {

// The truth table gives rotations in degrees while the mapping wants radians, so 5 degrees become
// about 0.0873.
constexpr double PI = 3.141592653589793;

// Keeps digits and capitals, turns small letters into capitals: how object
// names are compared.
std::string normalised(const std::string& text) {
    // Blanks, signs and every other character are dropped, so "ngc 1234" and "NGC1234" both become
    // NGC1234. The ranges are compared directly, which keeps the result independent of the locale.
    std::string out;
    for (char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) out += c;
        if (c >= 'a' && c <= 'z') out += static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The object name the importer reads from a file name when the file has no
// OBJECT: letters up to the first digit and the digits after them, kept when
// they make an NGC, UGC, MCG or IC designation.
std::string name_from_file_name(const std::string& file_name) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The position only moves forward: each round skips to a letter, takes all up to the first
    // digit and then the digits. From "img_2004_ic342.jpg" the first round gives IMG2004, which is
    // no designation, and the second IC342, which is returned.
    std::size_t i = 0;
    while (i < file_name.size()) {
        std::string candidate;
        while (i < file_name.size() && !letter(file_name[i])) ++i;
        while (i < file_name.size() && !digit(file_name[i])) candidate += file_name[i++];
        while (i < file_name.size() && digit(file_name[i])) candidate += file_name[i++];
        candidate = normalised(candidate);
        // Counting the leading capitals makes sure that the prefix is the whole word: ICE12 begins
        // with IC but has three capitals and is passed over.
        std::size_t capitals = 0;
        while (capitals < candidate.size() && candidate[capitals] >= 'A' && candidate[capitals] <= 'Z') ++capitals;
        // rfind with position 0 can only match at the start, so it serves as a test for a prefix.
        const bool three = candidate.rfind("NGC", 0) == 0 || candidate.rfind("UGC", 0) == 0 ||
                           candidate.rfind("MCG", 0) == 0;
        if ((three && capitals == 3) || (candidate.rfind("IC", 0) == 0 && capitals == 2)) return candidate;
    }
    return "";
}

std::optional<std::string> read_text_key(const std::string& path, const char* key) {
    fitsfile* file = nullptr;
    int status = 0;
    fits_open_diskfile(&file, path.c_str(), READONLY, &status);
    // FLEN_VALUE is CFITSIO's own size for a keyword value with its closing zero, so the longest
    // value fits.
    char value[FLEN_VALUE] = "";
    // When the open has failed, the nonzero status makes this call return without doing anything,
    // so no check is needed in between.
    fits_read_key(file, TSTRING, key, value, nullptr, &status);
    // Closing gets a status of its own: sharing the first would let one error hide the other. An
    // unreadable file and a missing key both end as nullopt, whereas a key with an empty value
    // gives an empty string.
    int ignored = 0;
    if (file != nullptr) fits_close_file(file, &ignored);
    if (status != 0) return std::nullopt;
    return std::string(value);
}

// Pixels of a FITS file, or of a JPEG's first channel.
struct raster {
    int width = 0;
    int height = 0;
    std::vector<int> values;
    // There is no check of the range, so callers have to keep x and y inside the image. The cast
    // makes the index a std::size_t before the product is formed.
    int at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

// One image file of the night as Tarvelox sees it.
struct night_image {
    std::string path;    // relative to the night's folder
    bool is_template = false;
    std::string folder_date;
    bool jpeg = false;
    std::optional<std::string> object;
    std::optional<std::string> date_obs;
    std::string identifier;
    raster pixels;
    int bitpix = 0, equivalent_type = 0, components = 0;
};

night_image read_image(const fs::path& root, const fs::path& file) {
    night_image image;
    // The generic form has forward slashes, the same spelling as in truth.csv, so the paths can be
    // looked up directly in the map of images.
    image.path = fs::relative(file, root).generic_string();
    image.is_template = image.path.rfind("templates/", 0) == 0;
    // The last folder names the day: for templates/2004-10-12/a.fits this is 2004-10-12, the only
    // date a JPEG has.
    image.folder_date = file.parent_path().filename().string();
    image.jpeg = file.extension() == ".jpg";
    if (image.jpeg) {
        const jpeg_readback jpeg = readback_jpeg(file.string());
        // ASSERT cannot be used in a function that returns a value, so a failure is recorded and
        // reading goes on.
        EXPECT_TRUE(jpeg.ok) << image.path;
        image.components = jpeg.components;
        image.pixels = {jpeg.width, jpeg.height, {}};
        for (int y = 0; y < jpeg.height; ++y) {
            // The first channel alone stands for the brightness, which gives the JPEG the same
            // one-value raster as a FITS file.
            for (int x = 0; x < jpeg.width; ++x) image.pixels.values.push_back(jpeg.sample(x, y, 0));
        }
        image.identifier = name_from_file_name(file.filename().string());
        return image;
    }
    const fits_readback fits = readback_fits(file.string());
    EXPECT_TRUE(fits.ok) << image.path;
    image.bitpix = fits.bitpix;
    image.equivalent_type = fits.equivalent_type;
    image.pixels = {static_cast<int>(fits.width), static_cast<int>(fits.height), fits.pixels};
    image.object = read_text_key(file.string(), "OBJECT");
    image.date_obs = read_text_key(file.string(), "DATE-OBS");
    // An OBJECT made up of blanks or signs is normalised to nothing and counts as missing, so the
    // file name decides then.
    const bool named = image.object && !normalised(*image.object).empty();
    image.identifier = named ? normalised(*image.object) : name_from_file_name(file.filename().string());
    return image;
}

// Every image under templates/ and subjects/, by path.
std::map<std::string, night_image> read_night(const fs::path& root) {
    std::map<std::string, night_image> images;
    for (const char* top : {"templates", "subjects"}) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / top)) {
            // The recursive walk also visits the date folders themselves, which are no images.
            if (!entry.is_regular_file()) continue;
            night_image image = read_image(root, entry.path());
            // std::move only casts; the map's entry builds its key first and takes the image over
            // afterwards, so the path is still whole when it is copied.
            images.emplace(image.path, std::move(image));
        }
    }
    return images;
}

// The optional values mirror empty cells: without a template there is no orientation, and without
// a supernova no position for one. The galaxy's place is given in every row.
struct truth_row {
    std::string field, subject, template_path;
    std::optional<double> x_offset, y_offset, rotation_degrees;
    double galaxy_x = 0, galaxy_y = 0;
    std::optional<double> supernova_x, supernova_y;
};

std::optional<double> number_or_empty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // stod throws on text that is no number, which would end the test with an exception, so only
    // an empty cell is allowed to mean "no value".
    return std::stod(text);
}

std::vector<truth_row> read_truth(const fs::path& csv) {
    std::istringstream in(read_text_file(csv));
    std::string line;
    std::getline(in, line);
    // The cells are picked by position further down, so the header is checked to the letter: a
    // column added or moved fails here and is not read as another quantity.
    EXPECT_EQ(line,
              "field,subject,template,x_offset,y_offset,rotation_degrees,galaxy_x,galaxy_y,supernova_x,supernova_y");
    std::vector<truth_row> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream split(line);
        std::string cell;
        while (std::getline(split, cell, ',')) cells.push_back(cell);
        // getline gives no cell after a comma that ends the line. A row without a supernova ends
        // in two commas and yields nine cells, and this one brings it to the ten expected.
        if (!line.empty() && line.back() == ',') cells.emplace_back();
        EXPECT_EQ(cells.size(), 10u) << line;
        // The row is left out after the failure is recorded, because the indices up to 9 below
        // need all ten cells.
        if (cells.size() != 10) continue;
        rows.push_back({cells[0], cells[1], cells[2], number_or_empty(cells[3]), number_or_empty(cells[4]),
                        number_or_empty(cells[5]), std::stod(cells[6]), std::stod(cells[7]),
                        number_or_empty(cells[8]), number_or_empty(cells[9])});
    }
    return rows;
}

// The sky level and its noise, from the median and the spread of the lower half.
void sky_and_noise(const raster& r, double& sky, double& noise) {
    std::vector<int> sorted = r.values;
    std::sort(sorted.begin(), sorted.end());
    // Stars and galaxies cover the smaller part of the pixels, so the middle value is still sky,
    // where a mean would be pulled up by them. The raster must not be empty.
    sky = sorted[sorted.size() / 2];
    // In a normal distribution 16 per cent of the values lie more than one sigma below the middle.
    // With a median of 1000 and 988 at that place the noise is 12. The lower half is used because
    // starlight only adds to the upper one. The floor of 1 keeps the thresholds built on it above
    // zero.
    noise = std::max(1.0, sky - sorted[sorted.size() * 16 / 100]);
}

// The median of a ring of 5 to 8 pixels around (x, y): the light a star
// sits on, sky or galaxy.
double local_background(const raster& r, int x, int y) {
    std::vector<int> ring;
    for (int j = -8; j <= 8; ++j) {
        for (int i = -8; i <= 8; ++i) {
            const double d = std::hypot(i, j);
            // Ring positions outside the image are left out, so near an edge the median rests on
            // fewer pixels. The point itself should lie inside the image, or the ring may be
            // empty.
            if (d >= 5 && d <= 8 && x + i >= 0 && y + j >= 0 && x + i < r.width && y + j < r.height) {
                ring.push_back(r.at(x + i, y + j));
            }
        }
    }
    // nth_element puts the middle value in its place without sorting the rest, which is enough for
    // a median and matters because the ring is built for many pixels.
    std::nth_element(ring.begin(), ring.begin() + ring.size() / 2, ring.end());
    return ring[ring.size() / 2];
}

struct peak {
    int x, y, value;
};

// The brightest star peaks: local maxima well above the light around them
// whose neighbours share their light (a hot pixel stands alone), not saturated.
std::vector<peak> star_peaks(const raster& r, std::size_t count) {
    double sky = 0, noise = 0;
    sky_and_noise(r, sky, noise);
    std::vector<peak> peaks;
    // The margin of two pixels keeps the 5 by 5 comparison below inside the image.
    for (int y = 2; y < r.height - 2; ++y) {
        for (int x = 2; x < r.width - 2; ++x) {
            const int v = r.at(x, y);
            // This cheap test comes first and drops nearly all the sky, so the ring median is
            // computed for few pixels.
            if (v < sky + 10 * noise || v > 60000) continue;
            bool highest = true;
            for (int j = -2; j <= 2 && highest; ++j) {
                for (int i = -2; i <= 2; ++i) {
                    // An equal neighbour also rules the pixel out, so a flat top gives no peak at
                    // all rather than several for one star.
                    if ((i || j) && r.at(x + i, y + j) >= v) highest = false;
                }
            }
            if (!highest) continue;
            const double background = local_background(r, x, y);
            const double neighbours = (r.at(x - 1, y) + r.at(x + 1, y) + r.at(x, y - 1) + r.at(x, y + 1)) / 4.0;
            // With a background of 100 and a peak of 1100, the four neighbours must average more
            // than 400. A lone hot pixel leaves them near 100 and is dropped.
            if (v - background >= 10 * noise && neighbours - background > 0.3 * (v - background)) {
                peaks.push_back({x, y, v});
            }
        }
    }
    // The brightest come first, so cutting the list keeps the stars most likely to show in the
    // other image too.
    std::sort(peaks.begin(), peaks.end(), [](const peak& a, const peak& b) { return a.value > b.value; });
    if (peaks.size() > count) peaks.resize(count);
    return peaks;
}

// The brightest pixel within reach of (x, y).
peak brightest_near(const raster& r, double x, double y, int reach) {
    // Pixel values start at 0, so the first one inside the image replaces the -1. If the whole
    // square lies outside, the result keeps -1 in all three members.
    peak best{-1, -1, -1};
    for (int j = static_cast<int>(std::lround(y)) - reach; j <= std::lround(y) + reach; ++j) {
        for (int i = static_cast<int>(std::lround(x)) - reach; i <= std::lround(x) + reach; ++i) {
            if (i >= 0 && j >= 0 && i < r.width && j < r.height && r.at(i, j) > best.value) best = {i, j, r.at(i, j)};
        }
    }
    return best;
}

// The template position a subject pixel shows.
void onto_template(double x_offset, double y_offset, double theta, double xs, double ys, double& xt, double& yt) {
    // The turn is about pixel (0, 0), and the offset is subtracted after it. Without rotation and
    // with an x_offset of 5, subject pixel 105 shows template pixel 100.
    xt = xs * std::cos(theta) + ys * std::sin(theta) - x_offset;
    yt = -xs * std::sin(theta) + ys * std::cos(theta) - y_offset;
}

// The centre of a star near (x, y): a centroid weighted by a Gaussian window
// that follows it until it settles, so that it has no pull towards the
// pixel grid.
void centroid(const raster& r, int x, int y, double& cx, double& cy) {
    // The background is taken once around the starting peak. Left in, it would act as light spread
    // evenly over the window and pull the result towards the window's middle.
    const double background = local_background(r, x, y);
    constexpr double window = 1.5;  // pixels, the window's sigma
    cx = x, cy = y;
    for (int step = 0; step < 20; ++step) {
        double sum = 0, sx = 0, sy = 0;
        for (int j = -5; j <= 5; ++j) {
            for (int i = -5; i <= 5; ++i) {
                const int px = x + i, py = y + j;
                if (px < 0 || py < 0 || px >= r.width || py >= r.height) continue;
                const double dx = px - cx, dy = py - cy;
                const double w = std::exp(-(dx * dx + dy * dy) / (2 * window * window)) * (r.at(px, py) - background);
                sum += w, sx += w * dx, sy += w * dy;
            }
        }
        // Without light above the background there is nothing to divide by, so the position
        // reached so far is kept.
        if (sum <= 0) return;
        // The step is doubled because the window holds the mean back. For a star about as wide as
        // the window, light times window peaks halfway between the two: with the window at 10.0
        // and the star at 10.4 the mean offset is 0.2, and twice that lands on the star.
        cx += 2 * sx / sum;
        cy += 2 * sy / sum;
        if (std::abs(cx - x) > 2 || std::abs(cy - y) > 2) {  // wandered off: keep the peak
            cx = x, cy = y;
            return;
        }
    }
}

struct star_match {
    double share = 0;            // of the subject's stars that meet a template star
    double median_residual = 0;  // pixels between their centres after the mapping
};

// Carries the subject's brightest star peaks onto the template by the
// orientation and looks for a template star within 1.5 pixels of each.
star_match match_stars(const raster& subject, const raster& templ, double x_offset, double y_offset, double theta) {
    double sky = 0, noise = 0;
    // The noise is the template's, since it judges the stars found there; star_peaks measures the
    // subject's own.
    sky_and_noise(templ, sky, noise);
    int tried = 0;
    std::vector<double> residuals;
    for (const peak& p : star_peaks(subject, 30)) {
        double xs = 0, ys = 0, xt = 0, yt = 0;
        centroid(subject, p.x, p.y, xs, ys);
        onto_template(x_offset, y_offset, theta, xs, ys, xt, yt);
        // A star carried outside the template, or too close to its edge, is not counted as tried,
        // so the share speaks only of the area both images cover. The margin also keeps the search
        // of 3 pixels below inside the image.
        if (xt < 4 || yt < 4 || xt > templ.width - 5 || yt > templ.height - 5) continue;
        ++tried;
        // The search reaches further than the 1.5 pixels allowed, so a brighter neighbour just
        // beyond the limit makes the match fail and its flank is not taken for a star.
        const peak found = brightest_near(templ, xt, yt, 3);
        if (std::hypot(found.x - xt, found.y - yt) > 1.5 ||
            found.value - local_background(templ, found.x, found.y) < 3 * noise) {
            continue;
        }
        double cx = 0, cy = 0;
        centroid(templ, found.x, found.y, cx, cy);
        // The residual is measured between the two fitted centres, not from the brightest pixel,
        // whose whole-number position alone could be off by half a pixel.
        residuals.push_back(std::hypot(cx - xt, cy - yt));
    }
    // The smallest field of the small night, seen in wider seeing than its
    // template (lower peaks), holds nine such stars.
    EXPECT_GE(tried, 8);
    star_match result;
    // Without residuals the default stands, a share of 0, which a caller asking for a high share
    // reports as a failure.
    if (tried == 0 || residuals.empty()) return result;
    result.share = static_cast<double>(residuals.size()) / tried;
    std::nth_element(residuals.begin(), residuals.begin() + residuals.size() / 2, residuals.end());
    result.median_residual = residuals[residuals.size() / 2];
    return result;
}

// How far the brightest pixel near (x, y) stands above the median of a ring
// around it.
double excess_near(const raster& r, double x, double y) {
    // The ring starts at 6 pixels, outside the new star's core. Measured against this ring, the
    // light of the galaxy around the star is largely taken off.
    std::vector<int> ring;
    for (int j = -10; j <= 10; ++j) {
        for (int i = -10; i <= 10; ++i) {
            const double d = std::hypot(i, j);
            const int px = static_cast<int>(std::lround(x)) + i, py = static_cast<int>(std::lround(y)) + j;
            if (d >= 6 && d <= 10 && px >= 0 && py >= 0 && px < r.width && py < r.height) ring.push_back(r.at(px, py));
        }
    }
    std::nth_element(ring.begin(), ring.begin() + ring.size() / 2, ring.end());
    return brightest_near(r, x, y, 2).value - ring[ring.size() / 2];
}

// The night is written and read once for the whole suite and kept in static members, because
// making it is the costly part. The tests only read it, so their order does not matter.
class DemoNight : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<temp_folder>();
        int status = 0;
        night_ = demo_night_write(folder_->path().string(), true, status);
        // A failed ASSERT leaves this function, and the images and the truth table then stay
        // empty.
        ASSERT_EQ(status, 0);
        ASSERT_NE(night_, nullptr);
        images_ = read_night(folder_->path());
        truth_ = read_truth(folder_->path() / "truth.csv");
    }
    static void TearDownTestSuite() {
        night_.reset();
        folder_.reset();
    }
    static std::unique_ptr<temp_folder> folder_;
    static std::unique_ptr<demo_night> night_;
    static std::map<std::string, night_image> images_;
    static std::vector<truth_row> truth_;
};

std::unique_ptr<temp_folder> DemoNight::folder_;
std::unique_ptr<demo_night> DemoNight::night_;
std::map<std::string, night_image> DemoNight::images_;
std::vector<truth_row> DemoNight::truth_;

TEST_F(DemoNight, FoldersNamesAndFormatsAreTheNightsOwn) {
    const fs::path root = folder_->path();
    for (const char* file : {DEMO_NIGHT_MARKER, "README.txt", "truth.csv"}) {
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
    }
    // Exactly one date folder is allowed between the top folder and the file, since the last part
    // may not hold a slash.
    const std::regex layout(R"((templates|subjects)/(\d{4}-\d{2}-\d{2})/[^/]+)");
    std::set<std::string> fields, prefixes, fields_without_object, fields_with_object;
    int jpegs = 0;
    bool blank_in_object = false, small_letters_in_object = false;
    for (const auto& [path, image] : images_) {
        EXPECT_TRUE(std::regex_match(path, layout)) << path;
        EXPECT_FALSE(image.identifier.empty()) << path << " has no name Tarvelox can read";
        fields.insert(image.identifier);
        for (const char* prefix : {"NGC", "UGC", "MCG", "IC"}) {
            if (image.identifier.rfind(prefix, 0) == 0) prefixes.insert(prefix);
        }
        EXPECT_GE(image.pixels.width, 256) << path;
        EXPECT_GE(image.pixels.height, 256) << path;
        EXPECT_EQ(image.pixels.values.size(), static_cast<std::size_t>(image.pixels.width) * image.pixels.height);
        if (image.jpeg) {
            ++jpegs;
            EXPECT_EQ(image.components, 3) << path << ": the importer reads red, green and blue";
            // The checks below look at the FITS header and pixel type, which a JPEG does not have.
            continue;
        }
        EXPECT_EQ(image.bitpix, SHORT_IMG) << path;  // 16 bits, unsigned through BZERO
        EXPECT_EQ(image.equivalent_type, USHORT_IMG) << path;
        ASSERT_TRUE(image.date_obs.has_value()) << path;
        // The pattern fixes the form down to the second, which the comparison of dates as text in
        // the next test relies on.
        EXPECT_TRUE(std::regex_match(*image.date_obs, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << path;
        (image.object ? fields_with_object : fields_without_object).insert(image.identifier);
        if (image.object) {
            blank_in_object |= image.object->find(' ') != std::string::npos;
            small_letters_in_object |= std::any_of(image.object->begin(), image.object->end(),
                                                   [](char c) { return c >= 'a' && c <= 'z'; });
        }
    }
    EXPECT_GE(fields.size(), 6u);
    EXPECT_LE(fields.size(), 8u);
    // Comparing whole sets asks for all four kinds of designation; one that is missing shows up by
    // name in the message.
    EXPECT_EQ(prefixes, (std::set<std::string>{"NGC", "UGC", "MCG", "IC"}));
    EXPECT_EQ(jpegs, 1);
    EXPECT_TRUE(blank_in_object && small_letters_in_object) << "names written both as \"NGC 1234\" and \"ngc1234\"";
    // One field is named by its file names alone, in every file of it.
    ASSERT_EQ(fields_without_object.size(), 1u);
    // The field must not appear with an OBJECT in any other file, or its name would not rest on
    // the file names alone.
    EXPECT_EQ(fields_with_object.count(*fields_without_object.begin()), 0u);
}

TEST_F(DemoNight, EverySubjectButOneHasOlderTemplatesOfItsName) {
    // The pointers lead into images_, which does not change during the test, so they stay valid.
    std::map<std::string, std::vector<const night_image*>> templates_of;
    for (const auto& [path, image] : images_) {
        if (image.is_template) templates_of[image.identifier].push_back(&image);
    }
    std::set<std::pair<std::string, std::string>> pairs;  // as the batch controller pairs them
    int without_template = 0, with_two = 0;
    for (const auto& [path, subject] : images_) {
        if (subject.is_template) continue;
        // For an unknown name operator[] adds an empty list, which is just what the check for a
        // subject without templates needs.
        const std::vector<const night_image*>& templates = templates_of[subject.identifier];
        if (templates.empty()) {
            ++without_template;
            // The empty template path matches the row truth.csv keeps for this subject, so the two
            // sets can be compared directly.
            pairs.insert({path, ""});
        }
        if (templates.size() == 2) ++with_two;
        for (const night_image* t : templates) {
            pairs.insert({path, t->path});
            // A JPEG has no header: its folder tells its date.
            const std::string template_date = t->date_obs ? *t->date_obs : t->folder_date;
            ASSERT_TRUE(subject.date_obs.has_value());
            // Dates in this form sort as text in order of time. A folder's bare date such as
            // 2004-10-12 is the beginning of 2004-10-12T21:05:33 and sorts before it, so a JPEG of
            // the same day would count as older.
            EXPECT_LT(template_date, *subject.date_obs) << t->path << " is not older than " << path;
        }
    }
    EXPECT_EQ(without_template, 1);
    EXPECT_EQ(with_two, 1);
    std::set<std::pair<std::string, std::string>> truth_pairs;
    for (const truth_row& row : truth_) truth_pairs.insert({row.subject, row.template_path});
    // Equality works both ways: a pair missing from the table fails as much as one the names do
    // not make.
    EXPECT_EQ(truth_pairs, pairs) << "truth.csv lists the pairs the names make";
}

TEST_F(DemoNight, TruthOrientationsCarrySubjectStarsOntoTemplateStars) {
    int checked = 0;
    for (const truth_row& row : truth_) {
        if (row.template_path.empty()) {
            EXPECT_FALSE(row.x_offset || row.y_offset || row.rotation_degrees) << row.subject;
            continue;
        }
        ASSERT_TRUE(row.x_offset && row.y_offset && row.rotation_degrees) << row.subject;
        const double theta = *row.rotation_degrees * PI / 180.0;
        const raster& subject = images_.at(row.subject).pixels;
        const raster& templ = images_.at(row.template_path).pixels;
        // The lower limit makes sure there is a movement to find; with images that already lay on
        // each other a wrong mapping could pass.
        EXPECT_GE(std::hypot(*row.x_offset, *row.y_offset), 2.0) << row.subject;
        EXPECT_LE(std::hypot(*row.x_offset, *row.y_offset), 60.0) << row.subject;
        EXPECT_LE(std::abs(*row.rotation_degrees), 5.0) << row.subject;
        const star_match match = match_stars(subject, templ, *row.x_offset, *row.y_offset, theta);
        EXPECT_GE(match.share, 0.8) << row.subject << " onto " << row.template_path;
        EXPECT_LE(match.median_residual, 0.2) << row.subject << " onto " << row.template_path;
        // Off by a dozen pixels the stars no longer meet: the check can fail.
        EXPECT_LE(match_stars(subject, templ, *row.x_offset + 12.0, *row.y_offset, theta).share, 0.3)
            << row.subject << " onto " << row.template_path;
        ++checked;
    }
    // Only the one subject without a template may be skipped, so rows lost for another reason are
    // noticed.
    EXPECT_EQ(checked, static_cast<int>(truth_.size()) - 1);
}

TEST_F(DemoNight, SupernovaeShineNearTheGalaxyInTheirSubjectsOnly) {
    std::set<std::string> subjects_with_supernova;
    for (const truth_row& row : truth_) {
        if (!row.supernova_x) continue;
        ASSERT_TRUE(row.supernova_y && row.x_offset) << row.subject;
        // A subject with two templates has two rows, and the set counts it once.
        subjects_with_supernova.insert(row.subject);
        const raster& subject = images_.at(row.subject).pixels;
        const raster& templ = images_.at(row.template_path).pixels;
        // The supernova must lie within an eighth of the shorter side from the galaxy: 32 pixels
        // in an image of 256.
        EXPECT_LE(std::hypot(*row.supernova_x - row.galaxy_x, *row.supernova_y - row.galaxy_y),
                  std::min(subject.width, subject.height) / 8.0)
            << row.subject;
        double sky = 0, noise = 0;
        sky_and_noise(subject, sky, noise);
        const double in_subject = excess_near(subject, *row.supernova_x, *row.supernova_y);
        double xt = 0, yt = 0;
        // The supernova's place is given in subject pixels, so it has to be carried over before
        // the same piece of sky can be examined in the template.
        onto_template(*row.x_offset, *row.y_offset, *row.rotation_degrees * PI / 180.0, *row.supernova_x,
                      *row.supernova_y, xt, yt);
        const double in_template = excess_near(templ, xt, yt);
        EXPECT_GE(in_subject, 20 * noise) << row.subject;
        // The limit is a fraction and not zero, because noise and the galaxy's own light leave
        // some excess in the template as well.
        EXPECT_LE(in_template, in_subject / 4) << row.template_path << " shows the new star too";
    }
    EXPECT_EQ(subjects_with_supernova.size(), 2u);
}

TEST_F(DemoNight, IsTheSameNightEveryTime) {
    temp_folder again;
    int status = 0;
    // The second night goes to another folder, so a path or a time of writing that slipped into a
    // file would show as a difference.
    ASSERT_NE(demo_night_write(again.path().string(), true, status), nullptr);
    std::set<std::string> first_files, second_files;
    for (const auto& entry : fs::recursive_directory_iterator(folder_->path())) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), folder_->path());
        first_files.insert(relative.string());
        EXPECT_EQ(read_text_file(entry.path()), read_text_file(again.path() / relative)) << relative;
    }
    // The first walk cannot see files that only the second night has; collecting these names as
    // well lets the comparison of the sets find them.
    for (const auto& entry : fs::recursive_directory_iterator(again.path())) {
        if (entry.is_regular_file()) second_files.insert(fs::relative(entry.path(), again.path()).string());
    }
    EXPECT_EQ(first_files, second_files);
}

// A night that cannot be finished leaves no marker, also when an earlier
// night had left one, so that run.sh makes it again.
TEST(DemoNightFailure, ANightCutShortHasNoMarker) {
    temp_folder folder;
    working_folder inside(folder.path());
    // The recorder has to exist before the call whose messages it is to hold.
    error_recorder errors;
    write_text_file(folder.path() / DEMO_NIGHT_MARKER, "from an earlier night\n");
    // A plain file with this name stands in the way of the folder the night needs, which makes the
    // writing fail in a way that does not depend on permissions.
    write_text_file(folder.path() / "subjects", "a file where a folder belongs\n");
    int status = 0;
    EXPECT_EQ(demo_night_write(folder.path().string(), true, status), nullptr);
    EXPECT_EQ(status, 1);
    // The marker written above must be gone, so it is not enough that the failed run adds none of
    // its own.
    EXPECT_FALSE(fs::exists(folder.path() / DEMO_NIGHT_MARKER));
    ASSERT_FALSE(errors.messages().empty());
    // The first message is the one checked, because it names the cause; later ones may only follow
    // from it.
    EXPECT_NE(errors.messages().front().find("demo_night_write: cannot make the folder"), std::string::npos)
        << errors.messages().front();
}

}  // namespace
