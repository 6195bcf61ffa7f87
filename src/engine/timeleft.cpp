/*
 * Turns the progress of a conversion run into remaining-time figures. start resets everything;
 * each job then goes through jobStarted, progress and jobEnded, or through jobPassedOver when it
 * never starts. Finished lengths build up in m_doneBefore, while skipped or failed lengths shrink
 * m_total. estimate divides the work still left by the average speed since start.
 */
#include "engine/timeleft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace trellum {

void TimeLeftEstimate::start(double totalSeconds, Clock::time_point now)
{
    *this = TimeLeftEstimate{};
    m_start = now;
    m_total = std::max(0.0, totalSeconds);
}

void TimeLeftEstimate::jobStarted(double lengthSeconds)
{
    m_currentLength = std::max(0.0, lengthSeconds);
    m_currentDone = 0.0;
    m_inJob = true;
}

void TimeLeftEstimate::progress(double doneSeconds)
{
    // Clamping between the last value and the length stops progress from going backward or past
    // the job: with 5 of 10 seconds done, a reading of 3 keeps 5, and 12 becomes 10.
    if (m_inJob && std::isfinite(doneSeconds))
        m_currentDone = std::clamp(doneSeconds, m_currentDone, m_currentLength);
}

void TimeLeftEstimate::jobEnded(bool converted)
{
    if (!m_inJob)
        return;
    if (converted)
        m_doneBefore += m_currentLength;
    else
        m_total = std::max(0.0, m_total - m_currentLength);
    m_inJob = false;
    m_currentLength = m_currentDone = 0.0;
}

void TimeLeftEstimate::jobPassedOver(double lengthSeconds)
{
    m_total = std::max(0.0, m_total - std::max(0.0, lengthSeconds));
}

TimeLeftEstimate::Estimate TimeLeftEstimate::estimate(Clock::time_point now) const
{
    const double done = m_doneBefore + m_currentDone;
    const auto wall = now - m_start;
    if (done < kLeastWorkSeconds || wall < kLeastWallTime)
        return {};
    const double speed = done / std::chrono::duration<double>(wall).count();
    if (!(speed > 0.0))
        return {};
    Estimate estimate;
    if (m_inJob)
        estimate.fileSeconds = std::max(0.0, m_currentLength - m_currentDone) / speed;
    // Example: 20 s converted in 10 s of wall time gives a speed of 2; a total of 100 then leaves
    // (100 - 20) / 2 = 40 s.
    estimate.listSeconds = std::max(0.0, m_total - done) / speed;
    return estimate;
}

std::string timeLeftText(const std::optional<double>& seconds)
{
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0)
        return "--:--";
    const long long whole = std::llround(*seconds);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
    return text;
}

} // namespace trellum
