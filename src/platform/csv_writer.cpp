// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/csv_writer.h"

#include "platform/csv_formula_guard.h"

// Builds CSV text by appending to a string, field by field, and writes it to a file one record at
// a time. csv_field and csv_record wrap the appending functions, so that guarding and quoting are
// done in one place. In csv_file, failed_ remembers a failed write, so that close discards the
// output instead of committing it.
void csv_append_field(std::string& record, std::string_view data) {
    const bool guarded = csv_needs_guard(data);
    bool quoted = !data.empty() && ((!guarded && data.front() == ' ') || data.back() == ' ');
    for (std::size_t i = 0; i < data.size() && !quoted; ++i) {
        const char c = data[i];
        quoted = c == ',' || c == '"' || c == '\r' || c == '\n';
    }
    if (quoted) record += '"';
    // The guard goes inside the double quotes, as part of the field's content: =A,B becomes
    // "'=A,B".
    if (guarded) record += '\'';
    if (quoted) {
        for (const char c : data) {
            if (c == '"') record += '"';
            record += c;
        }
        record += '"';
    } else {
        record += data;
    }
}

std::string csv_field(std::string_view data) {
    std::string field;
    csv_append_field(field, data);
    return field;
}

std::string csv_record(const std::vector<std::string>& fields) {
    std::string record;
    csv_append_record(record, fields);
    return record;
}

void csv_append_record(std::string& text, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) text += ',';
        csv_append_field(text, fields[i]);
    }
    text += "\r\n";
}

csv_file::csv_file(const std::string& path) {
    file_ = output_.open(path) ? output_.stream() : nullptr;
    failed_ = file_ == nullptr;
}

csv_file::~csv_file() = default;  // an unfinished file is discarded; the old one stays

bool csv_file::write(const std::vector<std::string>& fields) {
    if (failed_) return false;
    const std::string record = csv_record(fields);
    // Flushing each record brings out a write error that the stream's buffer could otherwise hide
    // until later.
    if (std::fwrite(record.data(), 1, record.size(), file_) != record.size() || std::fflush(file_) != 0)
        failed_ = true;
    return !failed_;
}

bool csv_file::close() {
    if (file_ == nullptr) return false;
    // Makes a second close return false without another commit or discard.
    file_ = nullptr;
    if (failed_) {
        output_.discard();
        return false;
    }
    if (!output_.commit()) failed_ = true;
    return !failed_;
}
