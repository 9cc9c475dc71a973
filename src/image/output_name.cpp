// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/output_name.h"

#include <cctype>
#include <initializer_list>

namespace {

// Only text is folded to lower case, so suffix must be given in lower case already. The cast keeps
// bytes above 127 from reaching tolower as negative values.
bool ends_with_any_case(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    const std::size_t start = text.size() - suffix.size();
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[start + i])) != suffix[i]) return false;
    }
    return true;
}

}  // namespace

std::string output_file_name(const std::string& typed, output_kind kind) {
    // Only the last component counts: "run.fits/m31" still gets an extension, since "m31" has
    // none.
    const std::size_t slash = typed.rfind('/');
    const std::string last = slash == std::string::npos ? typed : typed.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return typed;
    const std::initializer_list<const char*> jpeg = {".jpg", ".jpeg"};
    const std::initializer_list<const char*> fits = {".fits", ".fit", ".fts"};
    // The other kind's extension does not count: "m31.fits" saved as a JPEG becomes
    // "m31.fits.jpg".
    for (const char* extension : kind == output_kind::jpeg ? jpeg : fits) {
        if (ends_with_any_case(last, extension)) return typed;
    }
    return typed + (kind == output_kind::jpeg ? ".jpg" : ".fits");
}
