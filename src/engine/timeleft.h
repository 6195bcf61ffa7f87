#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace trellum {

// How long the current file and the whole list still take, from the speed this run has
// shown: seconds of source converted per second of wall time, over the jobs done so far and
// the current one. Each job weighs what it converts (its clip range, or its whole length),
// so a list of short and long jobs is estimated by its seconds, not its count. Jobs that end
// without converting (skipped, failed) leave the sum.
//
// Used by the conversion worker and the window's timer: the caller serialises the calls.
class TimeLeftEstimate
{
public:
    using Clock = std::chrono::steady_clock;

    // Little is known in the first moments of a run: no estimate before this much work.
    static constexpr double kLeastWorkSeconds = 1.0;
    static constexpr std::chrono::milliseconds kLeastWallTime{1000};

    // A run of jobs whose lengths add up to totalSeconds starts at now.
    void start(double totalSeconds, Clock::time_point now);
    // The next job, of lengthSeconds, starts converting.
    void jobStarted(double lengthSeconds);
    // The current job has converted this many seconds of its length.
    void progress(double doneSeconds);
    // The current job ended: converted (converted = true, its whole length counts as done)
    // or not (its length leaves the total).
    void jobEnded(bool converted);
    // A job that never starts (skipped, refused by the check) leaves the total.
    void jobPassedOver(double lengthSeconds);

    struct Estimate
    {
        std::optional<double> fileSeconds; // nothing: not known yet
        std::optional<double> listSeconds;
    };
    Estimate estimate(Clock::time_point now) const;

private:
    Clock::time_point m_start{};
    double m_total = 0.0;
    double m_doneBefore = 0.0; // the jobs ended
    double m_currentLength = 0.0;
    double m_currentDone = 0.0;
    bool m_inJob = false;
};

// "mm:ss", or "h:mm:ss" from an hour on; "--:--" when nothing is known.
std::string timeLeftText(const std::optional<double>& seconds);

} // namespace trellum
