/*
 * A single index walks the text. Each turn of the outer loop reads one field, quoted or bare, and
 * then acts on what follows it: a comma adds the field to the record, a line end also adds the
 * record to the result. The error returns give up all records read so far.
 */
#include "platform/csv_reader.h"

std::optional<csv_records> csv_read(const std::string& text) {
    csv_records records;
    std::vector<std::string> record;
    std::string field;
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        if (text[i] == '"') {
            ++i;
            for (;;) {
                if (i >= size) return std::nullopt;  // unterminated
                if (text[i] == '"') {
                    // Two quotes in a row stand for one, so both are skipped; a lone quote closes
                    // the field.
                    if (i + 1 < size && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            while (i < size && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                if (text[i] == '"') return std::nullopt;
                field += text[i++];
            }
        }
        if (i >= size) return std::nullopt;  // no line end after the last record
        if (text[i] == ',') {
            record.push_back(std::move(field));
            field.clear();
            ++i;
            continue;
        }
        if (text[i] == '\r') {
            if (i + 1 >= size || text[i + 1] != '\n') return std::nullopt;
            ++i;
        }
        if (text[i] != '\n') return std::nullopt;  // text after a closing quote
        ++i;
        // An empty line therefore gives a record of one empty field.
        record.push_back(std::move(field));
        field.clear();
        records.push_back(std::move(record));
        record.clear();
    }
    return records;
}
