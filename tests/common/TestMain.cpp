// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Every test process gets its own per-user data folder, so no test reads or
// writes the real user's files.
class TempHomeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ::setenv("XDG_DATA_HOME", m_home.Path().c_str(), 1); }

private:
    TempDir m_home;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new TempHomeEnvironment);
    return RUN_ALL_TESTS();
}
