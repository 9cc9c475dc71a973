// SPDX-License-Identifier: GPL-3.0-or-later
// Cells as data: a text a spreadsheet would take for a formula gets a quote
// before it, plain numbers stay numbers, and taking the quote off gives the
// text back, also for texts that begin with quotes of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/csv_formula_guard.h"
#include "platform/csv_reader.h"
#include "platform/csv_writer.h"

namespace {

struct guard_case {
    std::string text;
    std::string cell;  // as csv_guarded gives it
};

TEST(csv_formula_guard, formulas_get_a_quote_and_numbers_and_plain_text_stay) {
    const std::vector<guard_case> cases = {
        {"=1+2", "'=1+2"},
        {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"+cmd", "'+cmd"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "'\rx"},
        {"-", "'-"},
        {"+", "'+"},
        {"-inf", "'-inf"},
        {"-nan", "'-nan"},
        {"-0x1p3", "'-0x1p3"},
        {"-1e", "'-1e"},
        {"-.", "'-."},
        {"- 1", "'- 1"},
        {"'=x", "''=x"},     // a quote of its own before a formula: one more
        {"''-y", "'''-y"},
        {"-12.5", "-12.5"},  // plain numbers stay numbers
        {"+3", "+3"},
        {"-0.5e-7", "-0.5e-7"},
        {"-.5", "-.5"},
        {"-5.", "-5."},
        {"+1E+10", "+1E+10"},
        {"12.35", "12.35"},
        {"plain.fits", "plain.fits"},
        {"a=b", "a=b"},
        {"'quoted'", "'quoted'"},  // a quote before no formula stays as it is
        {"'", "'"},
        {"", ""},
        {" =x", " =x"},
    };
    for (const guard_case& c : cases) {
        EXPECT_EQ(csv_guarded(c.text), c.cell) << c.text;
        EXPECT_EQ(csv_unguarded(c.cell), c.text) << c.cell;
    }
}

TEST(csv_formula_guard, every_csv_field_is_guarded_and_reads_back_as_written) {
    const std::vector<std::string> fields = {"=1+2", "-12.5", "\rcr first", "'@x", "-3,5", "plain"};
    const std::string record = csv_record(fields);
    EXPECT_EQ(record, "'=1+2,-12.5,\"'\rcr first\",''@x,\"'-3,5\",plain\r\n");
    const auto read = csv_read(record);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1u);
    std::vector<std::string> unguarded;
    for (const std::string& cell : (*read)[0]) unguarded.push_back(csv_unguarded(cell));
    EXPECT_EQ(unguarded, fields);
}

}  // namespace
