// SPDX-License-Identifier: GPL-3.0-or-later
#include "marks/suspects_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/csv_formula_guard.h"
#include "platform/csv_reader.h"
#include "platform/csv_writer.h"
#include "platform/file_lock.h"
#include "platform/regular_file.h"
#include "platform/replacing_file.h"

namespace {

// Keeps a list of marks in a CSV file: reads it, writes it back whole, changes it under a lock and
// finds the mark nearest a point. suspects_change ties the steps together: it takes the lock,
// reads the marks, lets the caller's function edit them and writes the result. Reading goes from
// read_whole to marks_of, writing from file_text to a replacing_file, and both directions rely on
// the column order in HEADER. Failures are returned with a reason in error, while a missing or
// empty file counts as a list without marks.
const std::vector<std::string> HEADER = {"time", "subject", "object", "template", "x", "y", "value", "ra", "dec"};

// A coordinate's value as a number reader takes it, whatever the locale:
// leading blanks and a plus sign allowed, text after the number ignored,
// 0 when there is no number.
double coordinate_value(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return 0.0;
    // std::from_chars accepts a minus sign but no plus, so the plus is stepped over: " +12.5px"
    // gives 12.5.
    if (text[start] == '+') ++start;
    double value = 0.0;
    const std::from_chars_result parsed = std::from_chars(text.data() + start, text.data() + text.size(), value);
    // A number beyond a double's range, such as 1e999, also ends as 0.
    return parsed.ec == std::errc() ? value : 0.0;
}

// NaN differs from itself, so without the second test a mark with a NaN coordinate would not equal
// its own copy.
bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The coordinate as written: the file's own text while it still reads as
// value, else value to two decimals.
std::string coordinate_text(const std::optional<std::string>& text, double value) {
    // Keeps unchanged coordinates from losing digits: "12.3456" is written back as it was, but
    // once the value is set to 20.5 the text becomes "20.50". An empty field reads as 0 and stays
    // empty while the value is 0.
    if (text && same_value(coordinate_value(*text), value)) return *text;
    char buffer[400];  // DBL_MAX in fixed notation fits
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, written.ptr);
}

std::string megabytes(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

bool read_whole(std::FILE* file, std::int64_t size, std::string& text) {
    text.reserve(static_cast<std::size_t>(size));
    char buffer[65536];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, read);
        // The limit is checked again after each piece, because the size passed in was measured
        // before reading began.
        if (static_cast<std::int64_t>(text.size()) > SUSPECTS_FILE_MOST_BYTES) return false;  // grew meanwhile
    }
    return true;
}

// Appends to marks as it goes, so a bad row leaves the earlier rows' marks in place; suspects_read
// clears them.
bool marks_of(const std::string& text, std::vector<suspect_mark>& marks, std::string& error) {
    csv_cursor cursor(text);
    std::vector<std::string> row;
    if (!cursor.next(row) || row != HEADER) {
        error = "not a suspects file (its first row must be the column names)";
        return false;
    }
    // Rows are numbered as in the file, with the header as row 1.
    for (std::size_t number = 2; cursor.next(row); ++number) {
        if (row.size() != HEADER.size()) {
            error = "row " + std::to_string(number) + " has " + std::to_string(row.size()) + " fields, not 9";
            return false;
        }
        for (std::string& field : row) {
            // This must come before the coordinates are read: coordinate_value finds no number
            // behind an apostrophe and would give 0.
            if (!field.empty() && field.front() == '\'') field = csv_unguarded(field);
        }
        suspect_mark mark;
        mark.time = std::move(row[0]);
        mark.subject = std::move(row[1]);
        mark.object = std::move(row[2]);
        mark.template_file = std::move(row[3]);
        // Both numbers are taken before the texts are moved out of row.
        mark.x = coordinate_value(row[4]);
        mark.y = coordinate_value(row[5]);
        mark.x_text = std::move(row[4]);
        mark.y_text = std::move(row[5]);
        mark.value = std::move(row[6]);
        mark.ra = std::move(row[7]);
        mark.dec = std::move(row[8]);
        marks.push_back(std::move(mark));
    }
    // next() ends the loop both at the end of the text and on malformed text; failed() tells them
    // apart. After 3 marks the row at fault is 3 + 2 = 5, counting the header.
    if (cursor.failed()) {
        error = "not a suspects file (row " + std::to_string(marks.size() + 2) + " is not comma-separated text)";
        return false;
    }
    return true;
}

std::string file_text(const std::vector<suspect_mark>& marks) {
    std::string text = csv_record(HEADER);
    text.reserve(marks.size() * 100);
    for (const suspect_mark& mark : marks) {
        // The fields must stay in HEADER's order, which is also the order of the indices in
        // marks_of.
        csv_append_record(text, {mark.time, mark.subject, mark.object, mark.template_file,
                            coordinate_text(mark.x_text, mark.x), coordinate_text(mark.y_text, mark.y), mark.value,
                            mark.ra, mark.dec});
    }
    return text;
}

}  // namespace

// x_text and y_text are left out: marks whose coordinates are written "1.5" and "1.50" are equal.
bool suspect_mark::operator==(const suspect_mark& other) const {
    return time == other.time && subject == other.subject && object == other.object &&
           template_file == other.template_file && same_value(x, other.x) && same_value(y, other.y) &&
           value == other.value && ra == other.ra && dec == other.dec;
}

// Replaces whatever marks held. On failure marks is empty and error gives the reason.
bool suspects_read(const std::string& path, std::vector<suspect_mark>& marks, std::string& error) {
    marks.clear();
    std::FILE* file = open_regular_for_reading(path, "rb", &error);
    if (file == nullptr) {
        // Either sign of a missing file is enough, errno or the message text. The message is
        // cleared because this case is a success.
        if (errno == ENOENT || error == std::strerror(ENOENT)) {
            error.clear();
            return true;  // no marks yet
        }
        return false;
    }
    struct stat status {};
    // If fstat fails the size counts as 0, and the limit is then enforced by read_whole alone.
    const std::int64_t size = ::fstat(fileno(file), &status) == 0 ? status.st_size : 0;
    const std::string too_large = "it is " + megabytes(size) + ", more than the " +
                                  std::to_string(SUSPECTS_FILE_MOST_BYTES / (1024 * 1024)) +
                                  " MB a suspects file may hold";
    if (size > SUSPECTS_FILE_MOST_BYTES) {
        std::fclose(file);
        error = too_large;
        return false;
    }
    try {
        std::string text;
        const bool whole = read_whole(file, size, text);
        std::fclose(file);
        // Memory can also run out later, in marks_of; the null pointer keeps the handler from
        // closing the file twice.
        file = nullptr;
        if (!whole) {
            error = too_large;
            return false;
        }
        if (text.empty()) return true;
        if (!marks_of(text, marks, error)) {
            marks.clear();
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        if (file != nullptr) std::fclose(file);
        // Swapping with an empty vector gives the memory back, which clear() would not, before the
        // message below needs some.
        std::vector<suspect_mark>().swap(marks);
        error = "there is not enough memory to read its " + megabytes(size);
        return false;
    }
}

bool suspects_write(const std::string& path, const std::vector<suspect_mark>& marks, const output_guard& guard,
                    std::string& error) {
    error = output_refusal(path, guard);
    if (!error.empty()) return false;
    std::string text;
    try {
        // The whole text is built before the output is opened, so running out of memory here
        // leaves the old file untouched.
        text = file_text(marks);
    } catch (const std::bad_alloc&) {
        error = "there is not enough memory to write it";
        return false;
    }
    // One write for the whole file: the old file stays until it is in place.
    replacing_file output;
    FILE* stream = output.open(path) ? output.stream() : nullptr;
    // The order matters: commit() is reached only when every byte was written and flushed.
    if (stream == nullptr || std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
        std::fflush(stream) != 0 || !output.commit()) {
        // The reason is copied before discard(), whose own calls could change errno.
        const std::string reason = output.error().empty() ? std::strerror(errno) : output.error();
        output.discard();
        error = reason.empty() ? std::string("a write failed") : reason;
        return false;
    }
    return true;
}

suspects_change_result suspects_change(const std::string& path,
                                       const std::function<void(std::vector<suspect_mark>&)>& change,
                                       const output_guard& guard, std::vector<suspect_mark>& marks,
                                       std::string& error) {
    // Held until the function returns, so it covers the read, the change and the write.
    // suspects_write takes no lock itself, so a separate read and write would not have this cover.
    const file_lock lock(lock_file_for(path), SUSPECTS_LOCK_WAIT_SECONDS);
    if (!lock.held()) {
        // Said as a write would say it: the file cannot be read, or it cannot
        // be replaced (a missing or read-only folder), else the lock's reason.
        if (!suspects_read(path, marks, error)) return suspects_change_result::unreadable;
        const std::string problem = replace_target_problem(path);
        error = problem.empty() ? lock.error() : problem;
        return suspects_change_result::unwritable;
    }
    // Read under the lock: what another window kept a moment ago stays.
    if (!suspects_read(path, marks, error)) return suspects_change_result::unreadable;
    try {
        // If the change runs out of memory, marks may be half edited, but the file has not been
        // touched.
        change(marks);
    } catch (const std::bad_alloc&) {
        error = "there is not enough memory to change it";
        return suspects_change_result::unwritable;
    }
    // After a failed write marks still holds the changed list, not what was read.
    if (!suspects_write(path, marks, guard, error)) return suspects_change_result::unwritable;
    return suspects_change_result::changed;
}

// Returns an index into marks, or -1 when no mark of the subject lies within radius.
int suspect_near(const std::vector<suspect_mark>& marks, const std::string& subject, double x, double y,
                 double radius) {
    int nearest = -1;
    double nearest_distance = radius;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (marks[i].subject != subject) continue;
        const double distance = std::hypot(marks[i].x - x, marks[i].y - y);
        // The radius itself counts as near, and of equally near marks the last wins: with radius 5
        // and distances 4, 3 and 3 the result is index 2. A NaN distance fails the comparison and
        // is passed over.
        if (distance <= nearest_distance) {
            nearest = static_cast<int>(i);
            nearest_distance = distance;
        }
    }
    return nearest;
}
