// SPDX-License-Identifier: GPL-3.0-or-later
// A test's own folder holding the quiet configuration, the working folder
// while the test runs: what the alignment tests that write their pairs as
// files need around them. A fixture takes it as a base.
#pragma once

#include <memory>

#include "core/config.h"
#include "support/quiet_config.h"
#include "support/temp_folder.h"

class quiet_working_folder {
protected:
    quiet_working_folder() {
        config_reset();
        write_text_file(folder.path() / "tarvelox.config", quiet_config_text(folder.slash(), folder.slash()));
        here = std::make_unique<working_folder>(folder.path());
    }
    ~quiet_working_folder() {
        here.reset();
        config_reset();
    }
    quiet_working_folder(const quiet_working_folder&) = delete;
    quiet_working_folder& operator=(const quiet_working_folder&) = delete;

    temp_folder folder;
    std::unique_ptr<working_folder> here;
};
