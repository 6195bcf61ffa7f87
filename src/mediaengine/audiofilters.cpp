/*
 * Turns an MPlayer -af chain into FFmpeg filter text and throws EngineError, quoting the filter as
 * written, for any value it refuses. translateAudioFilters walks the parsed filters in order and
 * carries the running channel count, so each channels or pan filter sees the layout the one before
 * it left. Both channel filters fill one input-to-output GainMatrix, which panText writes as an
 * explicit pan filter. volume becomes a dB gain plus a clipper, and volnorm becomes dynaudnorm.
 */
#include "audiofilters.h"

#include "engineerror.h"
#include "options.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace mediaengine {

namespace {

// MPlayer's own bound on channel numbers in routes and pan gains.
constexpr int kMaxChannels = 8;

// Rebuilds the filter as it was typed: name volume with args 6dB and sc gives "volume=6dB:sc".
std::string filterText(const FilterSpec& filter)
{
    std::string text = filter.name;
    for (std::size_t i = 0; i < filter.args.size(); ++i)
        text += (i == 0 ? "=" : ":") + filter.args[i];
    return text;
}

[[noreturn]] void fail(const FilterSpec& filter, const std::string& why)
{
    throw EngineError("-af " + filterText(filter) + ": " + why);
}

// from_chars refuses a leading '+', so one is dropped first. The whole text must be consumed, so
// "1.5x" and "" fail, and infinities and NaN are refused.
std::optional<double> parseDouble(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Takes only digits with an optional minus sign filling the whole text. A '+', trailing characters
// or a value beyond int's range give nullopt.
std::optional<int> parseInt(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Nine significant digits keep a gain close to its parsed value and still write 0.5 as "0.5".
std::string formatGain(double gain)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", gain);
    return text;
}

// gains[i][j]: input i into output j, for the inputs that exist.
using GainMatrix = std::array<std::array<double, 2>, kMaxChannels>;

// The gain of input i as it reaches the graph: a mono input is both left and right.
int sourceChannelOf(int input, int inputChannels)
{
    // Input 1 of a mono source folds onto channel 0, so gains meant for the right channel reach
    // the one real channel. Any other input past the source's count gives -1 and is dropped.
    if (inputChannels == 1 && input == 1)
        return 0;
    return input < inputChannels ? input : -1;
}

// A pan filter with explicit gains; "=" keeps them as given (no renormalisation).
std::string panText(const GainMatrix& gains, int inputChannels, int outputChannels)
{
    // Gains are summed per real source channel. For a mono input, pan=1:0.5:0.5 adds 0.5 from
    // input 0 and 0.5 from input 1, giving "pan=mono|c0=1*c0". Sources whose sum is zero are left
    // out.
    std::string text = outputChannels == 1 ? "pan=mono" : "pan=stereo";
    for (int out = 0; out < outputChannels; ++out) {
        std::array<double, kMaxChannels> perSource{};
        for (int in = 0; in < kMaxChannels; ++in) {
            const int source = sourceChannelOf(in, inputChannels);
            if (source >= 0)
                perSource[source] += gains[in][out];
        }
        std::string terms;
        for (int source = 0; source < inputChannels; ++source) {
            if (perSource[source] == 0)
                continue;
            terms += (terms.empty() ? "" : "+") + formatGain(perSource[source]) + "*c" +
                     std::to_string(source);
        }
        // An output nothing reaches is silent.
        text += "|c" + std::to_string(out) + "=" + (terms.empty() ? "0*c0" : terms);
    }
    return text;
}

int outputCount(const FilterSpec& filter)
{
    if (filter.args.empty())
        fail(filter, "the number of output channels is missing");
    const std::optional<int> count = parseInt(filter.args[0]);
    if (!count || *count < 1 || *count > 2)
        fail(filter, "the output must have 1 or 2 channels, not '" + filter.args[0] + "'");
    return *count;
}

// channels=N[:NR:FROM:TO:...]
std::string channelsText(const FilterSpec& filter, int inputChannels, int& channels)
{
    const int outputs = outputCount(filter);
    GainMatrix gains{};
    // Without routes, a mono input feeds every output and a stereo one maps channel k to output k.
    // So channels=1 on stereo keeps the left channel, and channels=2 on mono repeats it.
    if (filter.args.size() == 1) {
        if (inputChannels == 1) {
            for (int out = 0; out < outputs; ++out)
                gains[0][out] = 1;
        } else {
            for (int out = 0; out < outputs; ++out)
                gains[out][out] = 1;
        }
    } else {
        const std::optional<int> routes = parseInt(filter.args[1]);
        if (!routes || *routes < 1 || *routes > kMaxChannels)
            fail(filter, "the number of routes must be 1 to " + std::to_string(kMaxChannels));
        // Each route is a FROM and a TO after N and NR. channels=2:2:0:1:1:0 has six arguments and
        // swaps the sides: "pan=stereo|c0=1*c1|c1=1*c0".
        if (filter.args.size() != 2 + 2 * static_cast<std::size_t>(*routes))
            fail(filter, std::to_string(*routes) + " routes need " + std::to_string(2 * *routes) +
                             " channel numbers");
        for (int route = 0; route < *routes; ++route) {
            const std::optional<int> from = parseInt(filter.args[2 + 2 * route]);
            const std::optional<int> to = parseInt(filter.args[3 + 2 * route]);
            if (!from || *from < 0 || *from >= kMaxChannels)
                fail(filter, "route " + std::to_string(route + 1) + " reads no channel");
            if (!to || *to < 0 || *to >= outputs)
                fail(filter, "route " + std::to_string(route + 1) + " writes no output channel");
            // A later route to the same output replaces the earlier one.
            for (auto& row : gains)
                row[*to] = 0;
            gains[*from][*to] = 1;
        }
    }
    channels = outputs;
    return panText(gains, inputChannels, outputs);
}

// pan=N:L00:L01:...
std::string panFilterText(const FilterSpec& filter, int inputChannels, int& channels)
{
    const int outputs = outputCount(filter);
    const std::size_t gainCount = filter.args.size() - 1;
    // The cap keeps k / outputs below kMaxChannels, so every gain has a row in the matrix.
    if (gainCount > static_cast<std::size_t>(kMaxChannels * outputs))
        fail(filter, "too many gains");
    GainMatrix gains{};
    for (std::size_t k = 0; k < gainCount; ++k) {
        const std::optional<double> gain = parseDouble(filter.args[1 + k]);
        if (!gain || std::fabs(*gain) > 512)
            fail(filter, "'" + filter.args[1 + k] + "' is not a gain");
        // Gains are listed input by input. With two outputs, pan=2:1:0:0:1 sends input 0 to output
        // 0 and input 1 to output 1; gains not given stay 0.
        gains[k / outputs][k % outputs] = *gain;
    }
    channels = outputs;
    return panText(gains, inputChannels, outputs);
}

// volume[=GAIN[dB][:sc]]
std::string volumeText(const FilterSpec& filter)
{
    if (filter.args.size() > 2)
        fail(filter, "too many values");
    double decibels = 0;
    if (!filter.args.empty() && !filter.args[0].empty()) {
        std::string_view text = filter.args[0];
        // A trailing "dB" in any letter case is optional, so "6", "6dB" and "+6db" all read as 6.
        if (text.size() >= 2) {
            const std::string_view unit = text.substr(text.size() - 2);
            if ((unit[0] == 'd' || unit[0] == 'D') && (unit[1] == 'b' || unit[1] == 'B'))
                text.remove_suffix(2);
        }
        const std::optional<double> value = parseDouble(text);
        if (!value || *value < -200 || *value > 60)
            fail(filter, "the gain must be a number of dB from -200 to +60");
        decibels = *value;
    }
    bool softClip = false;
    if (filter.args.size() == 2) {
        if (filter.args[1] != "sc" && filter.args[1] != "1" && filter.args[1] != "0")
            fail(filter, "'" + filter.args[1] + "' is not sc");
        softClip = filter.args[1] != "0";
    }
    // volume=6dB gives "volume=volume=6dB:precision=float,asoftclip=type=hard", while a cut such
    // as volume=-3 adds no clipper.
    std::string text = "volume=volume=" + formatGain(decibels) + "dB:precision=float";
    // Keep full scale: a floating-point encoder such as AAC would otherwise take samples
    // beyond it unclipped.
    if (softClip)
        text += ",asoftclip=type=sin";
    else if (decibels > 0)
        text += ",asoftclip=type=hard";
    return text;
}

// volnorm[=METHOD[:TARGET]]
std::string volnormText(const FilterSpec& filter)
{
    if (filter.args.size() > 2)
        fail(filter, "too many values");
    if (!filter.args.empty()) {
        const std::optional<int> method = parseInt(filter.args[0]);
        if (!method || (*method != 1 && *method != 2))
            fail(filter, "the method must be 1 or 2");
    }
    // The target is an RMS level on a 0 to 1 scale and is passed as dynaudnorm's r.
    double target = 0.25;
    if (filter.args.size() == 2) {
        const std::optional<double> value = parseDouble(filter.args[1]);
        if (!value || *value <= 0 || *value > 1)
            fail(filter, "the target must be above 0 and at most 1");
        target = *value;
    }
    // Short frames and a short window follow level changes within about a second, as
    // MPlayer's normaliser does, and let clips of a second or two be normalised at all;
    // the alternative boundary mode applies the measured gain from the first sample
    // instead of fading in from unity.
    return "dynaudnorm=f=200:g=5:b=1:r=" + formatGain(target);
}

} // namespace

AudioFilterGraphText translateAudioFilters(std::string_view chain, int inputChannels)
{
    AudioFilterGraphText result;
    // Follows each channel filter in turn, so in "channels=1,pan=2:1:1" the pan reads a single
    // channel.
    int channels = inputChannels;
    for (const FilterSpec& filter : parseFilterChain(chain)) {
        std::string text;
        if (filter.name == "channels") {
            // The same variable is read as the input count and then overwritten with the output
            // count.
            text = channelsText(filter, channels, channels);
            result.channels = channels;
        } else if (filter.name == "pan") {
            text = panFilterText(filter, channels, channels);
            result.channels = channels;
        } else if (filter.name == "volume") {
            text = volumeText(filter);
        } else if (filter.name == "volnorm") {
            text = volnormText(filter);
        } else {
            throw EngineError("-af: unknown audio filter '" + filter.name + "'");
        }
        // Filters are joined by commas in chain order. An empty chain leaves the description empty
        // and channels nullopt.
        result.description += (result.description.empty() ? "" : ",") + text;
    }
    return result;
}

} // namespace mediaengine
