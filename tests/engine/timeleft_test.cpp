#include "engine/timeleft.h"

#include <gtest/gtest.h>

namespace trellum {
namespace {

using namespace std::chrono_literals;
using Clock = TimeLeftEstimate::Clock;

// Ten similar jobs of 10 s, converted at twice real time: after the first tenth of the list
// the estimate of the whole list is the truth to within a fifth, and it keeps so.
TEST(TimeLeft, AListOfSimilarJobsIsEstimatedFromItsOwnSpeed)
{
    const Clock::time_point t0{};
    TimeLeftEstimate estimate;
    estimate.start(100.0, t0);
    EXPECT_FALSE(estimate.estimate(t0).listSeconds) << "nothing is known at the start";
    for (int job = 0; job < 10; ++job) {
        estimate.jobStarted(10.0);
        for (int step = 1; step <= 10; ++step) {
            estimate.progress(step * 1.0);
            const Clock::time_point now = t0 + (job * 5000ms) + step * 500ms;
            const double trulyLeft = (100.0 - (job * 10.0 + step)) / 2.0;
            const auto e = estimate.estimate(now);
            if (job * 10 + step < 10)
                continue;
            ASSERT_TRUE(e.listSeconds && e.fileSeconds);
            EXPECT_NEAR(*e.listSeconds, trulyLeft, trulyLeft * 0.2 + 0.01);
            EXPECT_NEAR(*e.fileSeconds, (10.0 - step) / 2.0, 0.01);
        }
        estimate.jobEnded(true);
    }
}

TEST(TimeLeft, JobsThatDoNotConvertLeaveTheSum)
{
    const Clock::time_point t0{};
    TimeLeftEstimate estimate;
    estimate.start(40.0, t0);
    estimate.jobPassedOver(10.0); // skipped by the overwrite choice
    estimate.jobStarted(10.0);
    estimate.progress(10.0);
    estimate.jobEnded(true);
    estimate.jobStarted(10.0);
    estimate.progress(2.0);
    estimate.jobEnded(false); // failed after 2 s
    // 10 s converted in 10 s of wall time: the last 10 s job takes 10 s more.
    const auto e = estimate.estimate(t0 + 10s);
    ASSERT_TRUE(e.listSeconds);
    EXPECT_NEAR(*e.listSeconds, 10.0, 0.01);
    EXPECT_FALSE(e.fileSeconds) << "no job is converting";
}

TEST(TimeLeft, Texts)
{
    EXPECT_EQ(timeLeftText(std::nullopt), "--:--");
    EXPECT_EQ(timeLeftText(0.4), "00:00");
    EXPECT_EQ(timeLeftText(83.0), "01:23");
    EXPECT_EQ(timeLeftText(3599.4), "59:59");
    EXPECT_EQ(timeLeftText(3725.0), "1:02:05");
}

} // namespace
} // namespace trellum
