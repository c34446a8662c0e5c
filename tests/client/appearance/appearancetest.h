#pragma once

#include "client/tempdir.h"
#include "framework/core/logcapture.h"

#include <framework/core/resourcemanager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// A temporary folder mounted as the root of the virtual file system, and the log lines written meanwhile.
class AppearanceTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_resources.init("");
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path(), false));
    }

    void TearDown() override { g_resources.terminate(); }

    void write(const std::string& name, const std::string& bytes) const { m_dir.write(name, bytes); }

    // Whether a logged line contains the text.
    bool logged(const std::string& text)
    {
        const auto& lines = m_log.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    std::size_t logCount() { return m_log.lines().size(); }

    TempDir m_dir;
    LogCapture m_log;
};
