// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the CSV reader and writer. The input is taken two ways:
//  - as records to write, split into records at 0x01 bytes and into fields
//    at NUL bytes: what csv_record writes, csv_read reads back the same
//    (with the quote that guards a formula-like text taken off), with or
//    without the last line end (unless that record is one empty field), and
//    no cell begins like a formula unless it is a plain number;
//  - as CSV text to read: when it reads, the records written again read
//    back the same, and the cursor gives what csv_read gives.
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "platform/csv_formula_guard.h"
#include "platform/csv_reader.h"
#include "platform/csv_writer.h"

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::string written(const csv_records& records) {
    std::string text;
    for (const std::vector<std::string>& record : records) text += csv_record(record);
    return text;
}

csv_records unguarded(csv_records records) {
    for (std::vector<std::string>& record : records) {
        for (std::string& cell : record) cell = csv_unguarded(cell);
    }
    return records;
}

bool begins_like_a_formula(const std::string& cell) {
    return !cell.empty() && std::string("=+-@\t\r").find(cell.front()) != std::string::npos &&
           !csv_is_plain_number(cell);
}

void records_written_read_back(const std::string& input) {
    csv_records records;
    for (const std::string& record : split(input, '\x01')) records.push_back(split(record, '\0'));
    const std::string text = written(records);
    const std::optional<csv_records> read = csv_read(text);
    fuzz_expect(read.has_value(), "what csv_record writes is well-formed");
    if (!read) return;
    fuzz_expect(unguarded(*read) == records, "what csv_record writes, csv_read reads back the same");
    for (const std::vector<std::string>& record : *read) {
        for (const std::string& cell : record) {
            fuzz_expect(!begins_like_a_formula(cell), "no cell begins like a formula", cell);
        }
    }
    // A last record of one empty field is, without its line end, nothing.
    if (records.back() == std::vector<std::string>{""}) return;
    const std::optional<csv_records> cut = csv_read(text.substr(0, text.size() - 2));
    fuzz_expect(cut && unguarded(*cut) == records, "the last record reads the same without its line end");
}

void text_read_written_read_back(const std::string& input) {
    const std::optional<csv_records> read = csv_read(input);
    csv_cursor cursor(input);
    csv_records taken;
    for (std::vector<std::string> record; cursor.next(record);) taken.push_back(record);
    fuzz_expect(cursor.failed() == !read.has_value(), "the cursor fails where csv_read fails");
    if (!read) return;
    fuzz_expect(taken == *read, "the cursor gives the records csv_read gives");
    for (const std::vector<std::string>& record : *read) fuzz_expect(!record.empty(), "a record has a field");
    const std::optional<csv_records> again = csv_read(written(unguarded(*read)));
    fuzz_expect(again && unguarded(*again) == unguarded(*read), "records read, written and read again are the same");
}

}  // namespace

int fuzz_csv_reader(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    records_written_read_back(input);
    text_read_written_read_back(input);
    return 0;
}
