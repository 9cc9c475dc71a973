// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of the tarvelox.config in the working folder, read as a run
// reads them, for tests that hand an alignment or an import the same values.
#pragma once

#include <gtest/gtest.h>

#include "core/config.h"

inline tarvelox_settings configured_settings() {
    tarvelox_settings settings;
    int status = 0;
    configure(settings, status);
    EXPECT_EQ(status, 0) << "tarvelox.config could not be read";
    return settings;
}
