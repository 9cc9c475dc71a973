#include "platform/csv_writer.h"

#include "platform/csv_formula_guard.h"

std::string csv_field(std::string_view data) {
    const std::string text = csv_guarded(data);
    const bool needs_quotes = text.find_first_of(",\"\r\n") != std::string::npos ||
                              (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!needs_quotes) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string csv_record(const std::vector<std::string>& fields) {
    std::string record;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) record += ',';
        record += csv_field(fields[i]);
    }
    record += "\r\n";
    return record;
}

csv_file::csv_file(const std::string& path) {
    file_ = output_.open(path) ? output_.stream() : nullptr;
    failed_ = file_ == nullptr;
}

csv_file::~csv_file() = default;  // an unfinished file is discarded; the old one stays

bool csv_file::write(const std::vector<std::string>& fields) {
    if (failed_) return false;
    const std::string record = csv_record(fields);
    if (std::fwrite(record.data(), 1, record.size(), file_) != record.size() || std::fflush(file_) != 0)
        failed_ = true;
    return !failed_;
}

bool csv_file::close() {
    if (file_ == nullptr) return false;
    file_ = nullptr;
    if (failed_) {
        output_.discard();
        return false;
    }
    if (!output_.commit()) failed_ = true;
    return !failed_;
}
