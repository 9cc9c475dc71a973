// SPDX-License-Identifier: GPL-3.0-or-later
// The rule every writer follows: which targets are refused, which asked
// about, and which written, over a small tree of real files and links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/output_guard.h"
#include "support/temp_folder.h"

namespace {

// Runs output_check over a table of targets in a small real folder tree and compares the risk and
// the reason it gives. The fixture builds the tree anew for each case, the test turns the case's
// relative paths into a guard and a full target path, and output_refusal must then give the same
// reason for the same input. Targets are judged by where they lead, so the tree holds links that
// stay inside the output folder, leave it, or reach an observation.
struct guard_case {
    const char* target;       // relative to the test folder
    const char* output;       // the output folder, relative; "" the target's folder
    output_risk risk;
    const char* reason_part;  // in the reason; "" when none
};

class output_guard_rule : public testing::TestWithParam<guard_case> {
protected:
    void SetUp() override {
        for (const char* sub : {"images/night", "out", "elsewhere"}) std::filesystem::create_directories(folder.path() / sub);
        // The three images are told apart by different signs: listed.fits is named in the guard's
        // observations, loose.fts has only its extension since its content is no FITS header, and
        // noname has only its first bytes.
        write_text_file(folder.path() / "images/night/listed.fits", "SIMPLE  =                    T");
        write_text_file(folder.path() / "images/night/loose.fts", "anything");
        write_text_file(folder.path() / "images/night/noname", "SIMPLE  =                    T");
        write_text_file(folder.path() / "images/night/notes.csv", "notes");
        write_text_file(folder.path() / "out/old.csv", "old");
        write_text_file(folder.path() / "elsewhere/victim.txt", "victim");
        // Of the three links in out, away.csv leaves the folder, near.csv stays within it, and
        // obs.fits leaves it for an observation. They need the folders made above.
        std::filesystem::create_symlink(folder.path() / "elsewhere/victim.txt", folder.path() / "out/away.csv");
        std::filesystem::create_symlink(folder.path() / "out/old.csv", folder.path() / "out/near.csv");
        std::filesystem::create_symlink(folder.path() / "images/night/listed.fits", folder.path() / "out/obs.fits");
    }
    temp_folder folder;
};

TEST_P(output_guard_rule, judges_the_target) {
    const guard_case& c = GetParam();
    output_guard guard;
    // An empty output must stay empty: joined to the test folder it would name that folder, and
    // the case for the target's own folder would go untested.
    guard.output_folder = std::string(c.output).empty() ? "" : (folder.path() / c.output).string();
    guard.images_folder = (folder.path() / "images").string();
    guard.observations = {(folder.path() / "images/night/listed.fits").string()};
    const output_verdict verdict = output_check((folder.path() / c.target).string(), guard);
    EXPECT_EQ(verdict.risk, c.risk) << verdict.reason;
    // Searching for an empty part would succeed in any reason, so a case without one compares the
    // whole reason with "" instead.
    if (std::string(c.reason_part).empty()) {
        EXPECT_EQ(verdict.reason, "");
    } else {
        EXPECT_NE(verdict.reason.find(c.reason_part), std::string::npos) << verdict.reason;
    }
    // The shorter call must agree with the full check in each case, including an empty string when
    // nothing stands against the target.
    EXPECT_EQ(output_refusal((folder.path() / c.target).string(), guard), verdict.reason);
}

// Some targets fit more than one risk, and the expected one shows which wins: out/obs.fits leads
// outside but is reported as an observation, and so is listed.fits, though it also lies under the
// images folder. out/../elsewhere/new.csv is no link and does not exist, yet it counts as outside
// once its ".." is resolved. new.fits is free despite its extension, as no such file is there to
// lose.
INSTANTIATE_TEST_SUITE_P(
    targets, output_guard_rule,
    testing::Values(
        guard_case{"out/new.csv", "out", output_risk::none, ""},
        guard_case{"out/old.csv", "out", output_risk::none, ""},
        guard_case{"out/near.csv", "out", output_risk::none, ""},  // a link within the folder
        guard_case{"out/away.csv", "out", output_risk::outside_link, "it leads outside"},
        guard_case{"out/away.csv", "", output_risk::outside_link, "it leads outside"},
        guard_case{"out/../elsewhere/new.csv", "out", output_risk::outside_link, "it leads outside"},
        guard_case{"out/obs.fits", "out", output_risk::observation, "it is an observation of this night"},
        guard_case{"images/night/../night/listed.fits", "", output_risk::observation, "observation"},
        guard_case{"images/night/loose.fts", "", output_risk::image, "it is an image under FITS_PATH"},
        guard_case{"images/night/noname", "", output_risk::image, "image"},  // by its first bytes
        guard_case{"images/night/notes.csv", "", output_risk::none, ""},
        guard_case{"images/night/new.fits", "", output_risk::none, ""},
        guard_case{"images/night", "", output_risk::none, ""}));  // a folder: the writer refuses it

}  // namespace
