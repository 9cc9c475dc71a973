#include "marks/suspects_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/csv_reader.h"
#include "platform/csv_writer.h"
#include "platform/regular_file.h"

namespace {

const std::vector<std::string> HEADER = {"time", "subject", "object", "template", "x", "y", "value", "ra", "dec"};

std::string coordinate(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

bool suspects_read(const std::string& path, std::vector<suspect_mark>& marks, std::string& error) {
    marks.clear();
    std::FILE* file = open_regular_for_reading(path, "rb", &error);
    if (file == nullptr) {
        if (errno == ENOENT || error == std::strerror(ENOENT)) {
            error.clear();
            return true;  // no marks yet
        }
        return false;
    }
    std::string text;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, read);
    std::fclose(file);
    if (text.empty()) return true;
    const std::optional<csv_records> records = csv_read(text);
    if (!records || records->empty() || (*records)[0] != HEADER) {
        error = "not a suspects file (its first row must be the column names)";
        return false;
    }
    for (std::size_t i = 1; i < records->size(); ++i) {
        const std::vector<std::string>& row = (*records)[i];
        if (row.size() != HEADER.size()) {
            error = "row " + std::to_string(i + 1) + " has " + std::to_string(row.size()) + " fields, not 9";
            return false;
        }
        suspect_mark mark;
        mark.time = row[0];
        mark.subject = row[1];
        mark.object = row[2];
        mark.template_file = row[3];
        mark.x = std::strtod(row[4].c_str(), nullptr);
        mark.y = std::strtod(row[5].c_str(), nullptr);
        mark.value = row[6];
        mark.ra = row[7];
        mark.dec = row[8];
        marks.push_back(mark);
    }
    return true;
}

bool suspects_write(const std::string& path, const std::vector<suspect_mark>& marks, const output_guard& guard,
                    std::string& error) {
    error = output_refusal(path, guard);
    if (!error.empty()) return false;
    csv_file file(path);
    bool written = !file.failed() && file.write(HEADER);
    for (const suspect_mark& mark : marks) {
        if (!written) break;
        written = file.write({mark.time, mark.subject, mark.object, mark.template_file, coordinate(mark.x),
                              coordinate(mark.y), mark.value, mark.ra, mark.dec});
    }
    if (file.close() && written) return true;
    error = file.error().empty() ? std::string("a write failed") : file.error();
    return false;
}

int suspect_near(const std::vector<suspect_mark>& marks, const std::string& subject, double x, double y,
                 double radius) {
    int nearest = -1;
    double nearest_distance = radius;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (marks[i].subject != subject) continue;
        const double distance = std::hypot(marks[i].x - x, marks[i].y - y);
        if (distance <= nearest_distance) {
            nearest = static_cast<int>(i);
            nearest_distance = distance;
        }
    }
    return nearest;
}
