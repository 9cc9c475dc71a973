// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/csv_reader.h"

bool csv_cursor::next(std::vector<std::string>& record) {
    record.clear();
    if (failed_ || at_ >= text_.size()) return false;
    const std::size_t size = text_.size();
    std::size_t i = at_;
    std::string field;
    for (;;) {
        if (i < size && text_[i] == '"') {
            ++i;
            for (;;) {
                if (i >= size) {  // unterminated
                    failed_ = true;
                    return false;
                }
                if (text_[i] == '"') {
                    if (i + 1 < size && text_[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text_[i++];
            }
        } else {
            const std::size_t start = i;
            while (i < size && text_[i] != ',' && text_[i] != '\r' && text_[i] != '\n' && text_[i] != '"') ++i;
            if (i < size && text_[i] == '"') {  // a quote inside a bare field
                failed_ = true;
                return false;
            }
            field.assign(text_.data() + start, i - start);
        }
        record.push_back(std::move(field));
        field.clear();
        // The field ends at a comma, a line end or the end of the text.
        if (i >= size) break;
        if (text_[i] == ',') {
            ++i;
            continue;  // a comma at the very end leaves one empty field to come
        }
        if (text_[i] == '\r') {
            if (i + 1 >= size || text_[i + 1] != '\n') {
                failed_ = true;
                return false;
            }
            ++i;
        }
        if (text_[i] != '\n') {  // text after a closing quote
            failed_ = true;
            return false;
        }
        ++i;
        break;
    }
    at_ = i;
    return true;
}

std::optional<csv_records> csv_read(std::string_view text) {
    csv_records records;
    csv_cursor cursor(text);
    for (std::vector<std::string> record; cursor.next(record);) records.push_back(std::move(record));
    if (cursor.failed()) return std::nullopt;
    return records;
}
