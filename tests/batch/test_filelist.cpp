// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/filelist.h"

namespace {

struct entry_values {
    const char* filename;
    const char* identifier;
    int date_code;
    int time_code;
};

// Appends in the given order without sorting, which lets a test set up any starting order. The
// entries are created here and then left to the list.
void fill(batch_list& list, const std::vector<entry_values>& wanted) {
    for (const entry_values& values : wanted) {
        auto* entry = new filelist_entry;
        entry->filename = values.filename;
        entry->identifier = values.identifier;
        entry->date_code = values.date_code;
        entry->time_code = values.time_code;
        filelist_link_last(list.head, entry, list.count);
    }
}

// The file names in circle order from head, after checking that the circle
// is whole both ways and numbered 1 to count.
std::vector<std::string> names_in_order(const batch_list& list) {
    std::vector<std::string> names;
    if (list.head == nullptr) return names;
    const filelist_entry* entry = list.head;
    // The head is both the start and the end of the circle, so its comparison has to come after
    // the first step. The size limit stops a broken circle that never returns to the head: with a
    // count of 4 it ends after at most 5 names, and the count check then fails instead of the test
    // hanging.
    do {
        EXPECT_EQ(entry->number, static_cast<int>(names.size()) + 1) << entry->filename;
        // Checked for each entry, this covers all the backward links, including that from the head
        // to the last entry.
        EXPECT_EQ(entry->next->prev, entry) << entry->filename;
        names.push_back(entry->filename);
        entry = entry->next;
    } while (entry != list.head && names.size() <= static_cast<std::size_t>(list.count));
    EXPECT_EQ(static_cast<int>(names.size()), list.count);
    return names;
}

// Walks by count and not until the head comes round again, so an empty list, whose head is null,
// is never dereferenced.
filelist_entry* entry_named(const batch_list& list, const std::string& filename) {
    filelist_entry* entry = list.head;
    for (int i = 0; i < list.count; ++i, entry = entry->next) {
        if (entry->filename == filename) return entry;
    }
    return nullptr;
}

struct sort_case {
    const char* what;
    std::vector<entry_values> appended;
    std::vector<std::string> sorted;
};

class filelist_sorting : public testing::TestWithParam<sort_case> {};

TEST_P(filelist_sorting, orders_by_observation_time_keeping_equal_entries_in_appending_order) {
    batch_list list;
    fill(list, GetParam().appended);
    filelist_sort(&list);
    EXPECT_EQ(names_in_order(list), GetParam().sorted);
    // Nothing was selected before the sort, so the renumbering must not produce a selection.
    EXPECT_EQ(list.current_number, 0);
}

// Time counts only within one date: 235959 on the first day comes before 1 on the second. Undated
// entries carry -1 and so go ahead of the entry with codes 0 and 0. The field what also serves as
// the test's name, so it has to be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    lists, filelist_sorting,
    testing::Values(
        sort_case{"one", {{"a", "X", 20050101, 10}}, {"a"}},
        sort_case{"two_reversed", {{"late", "X", 20050102, 0}, {"early", "X", 20050101, 0}}, {"early", "late"}},
        sort_case{"date_before_time",
                  {{"d2t1", "X", 20050102, 1}, {"d1t9", "X", 20050101, 235959}, {"d1t2", "X", 20050101, 2}},
                  {"d1t2", "d1t9", "d2t1"}},
        sort_case{"equal_codes_stable",
                  {{"b", "X", 20050101, 5}, {"a", "X", 20050101, 5}, {"c", "X", 20040101, 5}, {"d", "X", 20050101, 5}},
                  {"c", "b", "a", "d"}},
        sort_case{"undated_first",
                  {{"fits", "X", 20050101, 120000}, {"jpeg1", "", -1, -1}, {"fits0", "X", 0, 0}, {"jpeg2", "", -1, -1}},
                  {"jpeg1", "jpeg2", "fits0", "fits"}}),
    [](const testing::TestParamInfo<sort_case>& info) { return info.param.what; });

// The date codes 3, 2, 1, 9 sort to a, b, c, z. The selection has to follow the file and not the
// place, so its number goes from 3 to 1.
TEST(filelist_sort_current, keeps_the_current_file_and_renumbers_it) {
    batch_list list;
    fill(list, {{"c", "X", 3, 0}, {"b", "X", 2, 0}, {"a", "X", 1, 0}, {"z", "X", 9, 0}});
    // The current entry stands at place 3; the sort moves it to place 1.
    list.current = entry_named(list, "a");
    list.current_number = list.current->number;
    ASSERT_EQ(list.current_number, 3);
    filelist_sort(&list);
    EXPECT_EQ(names_in_order(list), (std::vector<std::string>{"a", "b", "c", "z"}));
    EXPECT_EQ(list.current_number, 1);
    // Looked up again after the sort, so the check asks which file is current and not where its
    // entry lay before.
    EXPECT_EQ(list.current, entry_named(list, "a"));
}

// A null list and an empty one are both valid input, and the empty one must come out with no head
// and a count of 0.
TEST(filelist_sort_current, empty_or_missing_block_is_left_alone) {
    filelist_sort(nullptr);
    batch_list list;
    filelist_sort(&list);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.count, 0);
}

// The entry given as the start is itself examined first, so finding the next match means starting
// from the successor of the last one. From t3 the walk passes t4 and reaches t5; from the entry
// after t5, which is the head, it comes to t2.
TEST(filelist_lookup_and_count, walk_the_circle_from_their_start) {
    batch_list list;
    fill(list, {{"t1", "M51", 1, 0},
                {"t2", "NGC1234", 2, 0},
                {"t3", "M51", 3, 0},
                {"t4", "IC342", 4, 0},
                {"t5", "NGC1234", 5, 0}});
    filelist_entry* t2 = entry_named(list, "t2");
    filelist_entry* t4 = entry_named(list, "t4");
    filelist_entry* t5 = entry_named(list, "t5");

    EXPECT_EQ(filelist_lookup(list.head, "NGC1234"), t2);
    EXPECT_EQ(filelist_lookup(t2->next, "NGC1234"), t5);
    EXPECT_EQ(filelist_lookup(t5->next, "NGC1234"), t2);  // wraps round to the first
    // From the successor of the only match the walk comes back to it last.
    EXPECT_EQ(filelist_lookup(t4->next, "IC342"), t4);
    // Whole text, case-sensitive.
    EXPECT_EQ(filelist_lookup(list.head, "NGC123"), nullptr);
    // A null text or a null start gives no match, as does a text that differs only in case.
    EXPECT_EQ(filelist_lookup(list.head, "m51"), nullptr);
    EXPECT_EQ(filelist_lookup(list.head, nullptr), nullptr);
    EXPECT_EQ(filelist_lookup(nullptr, "M51"), nullptr);

    // Counting follows the same comparison as the lookup: "M51" is found at t1 and t3, while "M5",
    // only the beginning of that name, counts 0.
    EXPECT_EQ(filelist_count_matches(list.head, "M51"), 2);
    EXPECT_EQ(filelist_count_matches(list.head, "IC342"), 1);
    EXPECT_EQ(filelist_count_matches(list.head, "M5"), 0);
    EXPECT_EQ(filelist_count_matches(list.head, nullptr), 0);
    EXPECT_EQ(filelist_count_matches(nullptr, "M51"), 0);
}

}  // namespace
