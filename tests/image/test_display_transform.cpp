// Display transforms: the grey levels of the three stretches, the black
// point, truncation, a zero range and undefined type codes.
#include "image/display_transform.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

image_record levels(int lower, int upper) {
    image_record image;
    image.lower_decile = lower;
    image.upper_decile = upper;
    return image;
}

struct grey_case {
    int type;
    double factor;
    double value;
    int grey;
};

class transform_grey : public testing::TestWithParam<grey_case> {};

// L = 1000, H = 1200: R = 200, black point 900. The greys are the stretch
// formulas worked by hand; 1200 under Linear is 51.2, truncated to 51.
TEST_P(transform_grey, maps_value_to_grey_level) {
    const grey_case& c = GetParam();
    transform_ptr transform = transform_init(levels(1000, 1200), c.factor, c.type);
    EXPECT_EQ(transform_do(*transform, c.value), c.grey) << "type " << c.type << " factor " << c.factor
                                                         << " value " << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    levels_1000_1200, transform_grey,
    testing::Values(
        // At and below the black point, and just above it (negative logarithm).
        grey_case{TRANSFORM_LINEAR, 1.0, 900, 0}, grey_case{TRANSFORM_LOG, 1.0, 900, 0},
        grey_case{TRANSFORM_GAMMA, 1.0, 900, 0}, grey_case{TRANSFORM_LINEAR, 1.0, 901, 0},
        grey_case{TRANSFORM_LOG, 1.0, 900.5, 0}, grey_case{TRANSFORM_GAMMA, 1.0, 901, 0},
        grey_case{TRANSFORM_LINEAR, 1.0, BLANK_VALUE, 0}, grey_case{TRANSFORM_LOG, 1.0, -5000, 0},
        // Linear, factor 1.
        grey_case{TRANSFORM_LINEAR, 1.0, 950, 8}, grey_case{TRANSFORM_LINEAR, 1.0, 1000, 17},
        grey_case{TRANSFORM_LINEAR, 1.0, 1200, 51}, grey_case{TRANSFORM_LINEAR, 1.0, 1300, 68},
        grey_case{TRANSFORM_LINEAR, 1.0, 1500, 102}, grey_case{TRANSFORM_LINEAR, 1.0, 2000, 187},
        grey_case{TRANSFORM_LINEAR, 1.0, 3000, 255},
        // Log, factor 1.
        grey_case{TRANSFORM_LOG, 1.0, 950, 42}, grey_case{TRANSFORM_LOG, 1.0, 1000, 50},
        grey_case{TRANSFORM_LOG, 1.0, 1200, 62}, grey_case{TRANSFORM_LOG, 1.0, 1300, 65},
        grey_case{TRANSFORM_LOG, 1.0, 1500, 70}, grey_case{TRANSFORM_LOG, 1.0, 2000, 76},
        grey_case{TRANSFORM_LOG, 1.0, 3000, 83},
        // Gamma, factor 1.
        grey_case{TRANSFORM_GAMMA, 1.0, 950, 2}, grey_case{TRANSFORM_GAMMA, 1.0, 1000, 7},
        grey_case{TRANSFORM_GAMMA, 1.0, 1200, 55}, grey_case{TRANSFORM_GAMMA, 1.0, 1300, 93},
        grey_case{TRANSFORM_GAMMA, 1.0, 1500, 193}, grey_case{TRANSFORM_GAMMA, 1.0, 2000, 255},
        grey_case{TRANSFORM_GAMMA, 1.0, 3000, 255},
        // Factor 2 halves Linear and Log and doubles the gamma exponent.
        grey_case{TRANSFORM_LINEAR, 2.0, 1000, 8}, grey_case{TRANSFORM_LINEAR, 2.0, 1200, 25},
        grey_case{TRANSFORM_LINEAR, 2.0, 2000, 93}, grey_case{TRANSFORM_LOG, 2.0, 1000, 25},
        grey_case{TRANSFORM_LOG, 2.0, 1200, 31}, grey_case{TRANSFORM_LOG, 2.0, 2000, 38},
        // 256 ((1500 - 900) / 700)^3.6 = 146.6
        grey_case{TRANSFORM_GAMMA, 2.0, 1500, 146}));

TEST(transform_init, keeps_factor_type_and_black_point) {
    transform_ptr transform = transform_init(levels(1000, 1200), 1.5, TRANSFORM_GAMMA);
    EXPECT_EQ(transform->type, TRANSFORM_GAMMA);
    EXPECT_DOUBLE_EQ(transform->factor, 1.5);
    EXPECT_DOUBLE_EQ(transform->offset, 900.0);
    transform_free(std::move(transform));
}

struct zero_range_case {
    int type;
    int grey_above;  // grey level of every value above L
};

class transform_zero_range : public testing::TestWithParam<zero_range_case> {};

// upper_decile equal to lower_decile: Linear and Gamma give white above L and
// black at or below it; Log gives black everywhere.
TEST_P(transform_zero_range, splits_at_the_level) {
    const zero_range_case& c = GetParam();
    transform_ptr transform = transform_init(levels(500, 500), 1.0, c.type);
    EXPECT_EQ(transform_do(*transform, 400), 0);
    EXPECT_EQ(transform_do(*transform, 500), 0);
    EXPECT_EQ(transform_do(*transform, 501), c.grey_above);
    EXPECT_EQ(transform_do(*transform, 65535), c.grey_above);
}

INSTANTIATE_TEST_SUITE_P(all_types, transform_zero_range,
                         testing::Values(zero_range_case{TRANSFORM_LINEAR, 255}, zero_range_case{TRANSFORM_LOG, 0},
                                         zero_range_case{TRANSFORM_GAMMA, 255}));

TEST(transform_undefined_type, is_reported_at_init_and_every_evaluation) {
    error_recorder errors;
    transform_ptr transform = transform_init(levels(1000, 1200), 1.0, 2004);
    ASSERT_NE(transform, nullptr);
    EXPECT_DOUBLE_EQ(transform->scale, 0.0);
    EXPECT_DOUBLE_EQ(transform->offset, 900.0);
    ASSERT_EQ(errors.messages(), std::vector<std::string>{"transform_init(): Undefined transform type.\n"});

    errors.clear();
    EXPECT_EQ(transform_do(*transform, 2000), 0);
    EXPECT_EQ(transform_do(*transform, 100), 0);
    EXPECT_EQ(errors.messages(), std::vector<std::string>(2, "transform_do(): Undefined transform type.\n"));
}

TEST(transform_defined_types, report_nothing) {
    error_recorder errors;
    for (int type : {TRANSFORM_LINEAR, TRANSFORM_LOG, TRANSFORM_GAMMA}) {
        transform_ptr transform = transform_init(levels(1000, 1200), 1.0, type);
        transform_do(*transform, 1100);
    }
    EXPECT_TRUE(errors.messages().empty());
}

}  // namespace
