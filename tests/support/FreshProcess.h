#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Vonari {

// Runs a scenario in a newly started copy of the test binary and expects it to pass there.
// For state that is process-wide and never reset, such as thread slot numbering.
template <typename Scenario>
void runInFreshProcess(Scenario scenario)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // re-executes rather than forks
    EXPECT_EXIT(
        {
            // The parent shows only the child's standard error, so failures go there.
            testing::TestPartResultArray failures;
            {
                testing::ScopedFakeTestPartResultReporter collect(
                    testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
                scenario();
            }
            bool failed = false;
            for (int i = 0; i < failures.size(); ++i) {
                const testing::TestPartResult& result = failures.GetTestPartResult(i);
                if (!result.failed())
                    continue;
                failed = true;
                std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?",
                             result.line_number(), result.message());
            }
            std::exit(failed ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace Vonari
