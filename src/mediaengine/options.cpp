/*
 * Turns MPlayer-style command words into an Options value by looking each dash word up in a table
 * of member pointers, where each entry is either a bool flag or a string value slot. It also
 * provides the helpers that split sub-option strings and filter chains and that read -ss times and
 * -endpos durations or sizes. parseOptions walks the words once: a plain word becomes the source,
 * a flag sets its bool, and a value option takes the following word after checking it against its
 * ValueKind. Only at the end are -ss and -endpos parsed, so an error names the last value given.
 */
#include "options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

namespace mediaengine {

namespace {

using O = Options;

// Every option the application sends, plus a few harmless MPlayer ones. Options of the
// Windows original that mean nothing here (-priority, -colorkey, -ao dsound,
// -vo directx:noaccel) are still known, so that they neither warn nor swallow a word.
constexpr std::array kOptions = {
    OptionSpec{"identify", &O::identify, nullptr},
    OptionSpec{"nosound", &O::noSound, nullptr},
    OptionSpec{"framedrop", &O::frameDrop, nullptr},
    OptionSpec{"slave", &O::slave, nullptr},
    OptionSpec{"keepaspect", &O::keepAspect, nullptr},
    OptionSpec{"v", &O::verbose, nullptr},
    OptionSpec{"quiet", &O::quiet, nullptr},
    OptionSpec{"really-quiet", &O::quiet, nullptr},
    OptionSpec{"check", &O::check, nullptr},
    OptionSpec{"vo", nullptr, &O::videoOut},
    OptionSpec{"ao", nullptr, &O::audioOut},
    OptionSpec{"ss", nullptr, &O::startPosition, ValueKind::Number},
    OptionSpec{"endpos", nullptr, &O::endPosition, ValueKind::Number},
    OptionSpec{"vf", nullptr, &O::videoFilters},
    OptionSpec{"af", nullptr, &O::audioFilters},
    OptionSpec{"ofps", nullptr, &O::outputFps, ValueKind::Number},
    OptionSpec{"srate", nullptr, &O::sampleRate, ValueKind::Number},
    OptionSpec{"oac", nullptr, &O::audioCodec},
    OptionSpec{"ovc", nullptr, &O::videoCodec},
    OptionSpec{"lavcopts", nullptr, &O::lavcOptions},
    OptionSpec{"lavdopts", nullptr, &O::lavdOptions},
    OptionSpec{"lameopts", nullptr, &O::lameOptions},
    OptionSpec{"of", nullptr, &O::outputFormat},
    OptionSpec{"lavfopts", nullptr, &O::lavfOptions},
    OptionSpec{"ffourcc", nullptr, &O::fourcc},
    OptionSpec{"aid", nullptr, &O::audioId, ValueKind::SignedInteger},
    OptionSpec{"sid", nullptr, &O::subtitleId, ValueKind::SignedInteger},
    OptionSpec{"o", nullptr, &O::output},
    OptionSpec{"dvd-device", nullptr, &O::dvdDevice},
    OptionSpec{"chapter", nullptr, &O::chapter, ValueKind::Number},
    OptionSpec{"currentfolder", nullptr, &O::currentFolder},
    OptionSpec{"wid", nullptr, &O::windowId, ValueKind::Number},
    OptionSpec{"colorkey", nullptr, &O::colorKey, ValueKind::Number},
    OptionSpec{"priority", nullptr, &O::priority},
    OptionSpec{"checklist", nullptr, &O::checkList},
};

// The size test comes first, so std::equal never reads past b. Each char is cast to unsigned char
// because std::tolower is undefined for negative values other than EOF.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A word is an option when it starts with a dash and has more after it; a lone "-" is a
// source word (MPlayer's standard input).
bool isOptionWord(const std::string& word)
{
    return word.size() > 1 && word[0] == '-';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool fitsKind(const std::string& value, ValueKind kind)
{
    // Only values that start with a dash are judged; any other value, the empty one included, fits
    // every kind. Text takes any dash value, SignedInteger takes "-1" but not "-" or "-1x", and
    // Number takes none.
    if (value.empty() || value[0] != '-')
        return true;
    return kind == ValueKind::Text || (kind == ValueKind::SignedInteger && value.size() > 1 &&
                                       std::all_of(value.begin() + 1, value.end(), isDigit));
}

// Always returns at least one part: "a::b" gives "a", "", "b", and an empty text gives one empty
// part, so callers skip the empty ones. The parts are views into text and live only as long as the
// caller's string.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// A plain non-negative decimal number, the whole text.
std::optional<double> parseNumber(std::string_view text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // std::from_chars accepts a minus sign and "inf" or "nan", hence the sign and finiteness
    // tests; it rejects a leading "+".
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

std::span<const OptionSpec> knownOptions()
{
    return kOptions;
}

// A linear scan of the table. The first entry that matches wins; "quiet" and "really-quiet" point
// at the same flag.
const OptionSpec* findOption(std::string_view name)
{
    for (const OptionSpec& known : kOptions) {
        if (equalsIgnoringCase(known.name, name))
            return &known;
    }
    return nullptr;
}

Mode Options::mode() const
{
    // The checks run in order of precedence, so "-identify -o out.mp4" identifies rather than
    // encodes, and -checklist outranks -check.
    if (identify)
        return Mode::Identify;
    if (checkList)
        return Mode::CheckList;
    if (check)
        return Mode::Check;
    if (output)
        return Mode::Encode;
    return Mode::Play;
}

bool Options::isDvdSource() const
{
    return source.size() >= 6 &&
           equalsIgnoringCase(std::string_view(source).substr(0, 6), "dvd://");
}

Options parseOptions(std::span<const std::string> words)
{
    Options options;
    bool haveSource = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A word right after a value option is consumed as that option's value and never reaches
        // this test. An unknown option takes no value, so its value word lands here as a source,
        // or as a second source that is refused.
        if (!isOptionWord(word)) {
            if (haveSource)
                throw OptionError("more than one source given: \"" + options.source + "\" and \"" +
                                  word + "\"");
            options.source = word;
            haveSource = true;
            continue;
        }
        // Only the first dash is dropped, so "--ss" looks up "-ss" and is warned about as unknown.
        const OptionSpec* known = findOption(std::string_view(word).substr(1));
        if (!known) {
            options.warnings.push_back("unknown option " + word + " ignored");
            continue;
        }
        if (!known->takesValue()) {
            options.*(known->flag) = true;
            continue;
        }
        // Tested before ++i, so reading the value never runs past the last word.
        if (i + 1 >= words.size())
            throw OptionError("option " + word + " needs a value");
        const std::string& value = words[++i];
        if (!fitsKind(value, known->kind))
            throw OptionError(
                "option " + word + " needs " +
                (known->kind == ValueKind::Number ? "a number from 0" : "a whole number") +
                ", not \"" + value + "\"");
        // A repeated option simply overwrites the earlier value.
        options.*(known->value) = value;
    }
    // -checklist reads its command lines from a file, so it alone may come without a source word.
    if (!haveSource && !options.checkList)
        throw OptionError("no source given");
    // The text is parsed here only to refuse bad input early; the string itself stays in Options
    // and is parsed again where it is used.
    if (options.startPosition && !parseTime(*options.startPosition))
        throw OptionError("bad start position -ss " + *options.startPosition +
                          ": not a time from 0 to 1000000000 s (seconds or [hh:]mm:ss)");
    if (options.endPosition && !parseEndPosition(*options.endPosition))
        throw OptionError("bad end position -endpos " + *options.endPosition +
                          ": not a duration from 0 to 1000000000 s, nor a size in b, kb, mb or gb");
    return options;
}

SubOptions SubOptions::parse(std::string_view text, char separator)
{
    SubOptions list;
    for (std::string_view part : split(text, separator)) {
        if (part.empty())
            continue;
        const auto eq = part.find('=');
        if (eq == std::string_view::npos)
            list.m_entries.push_back({std::string(part), std::nullopt});
        else
            list.m_entries.push_back(
                {std::string(part.substr(0, eq)), std::string(part.substr(eq + 1))});
    }
    return list;
}

bool SubOptions::has(std::string_view key) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const SubOption& entry) { return entry.key == key; });
}

std::optional<std::string> SubOptions::value(std::string_view key) const
{
    // Searches from the end, so the last entry of a key decides. "br=128:br" gives nullopt,
    // because the bare entry comes last.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->key == key)
            return it->value;
    }
    return std::nullopt;
}

std::vector<FilterSpec> parseFilterChain(std::string_view text)
{
    std::vector<FilterSpec> chain;
    for (std::string_view part : split(text, ',')) {
        if (part.empty())
            continue;
        FilterSpec filter;
        const auto eq = part.find('=');
        // With no '=' the substr takes the whole part, making "harddup" a name with no args.
        filter.name = std::string(part.substr(0, eq));
        if (eq != std::string_view::npos) {
            // Empty arguments are kept as they stand: "expand=1::2" gives "1", "", "2", and
            // "scale=" gives one empty argument.
            for (std::string_view arg : split(part.substr(eq + 1), ':'))
                filter.args.emplace_back(arg);
        }
        chain.push_back(std::move(filter));
    }
    return chain;
}

std::optional<double> parseTime(std::string_view text)
{
    const std::vector<std::string_view> parts = split(text, ':');
    if (parts.size() > 3)
        return std::nullopt;
    double seconds = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::optional<double> value = parseNumber(parts[i]);
        // Only the last field may carry a fraction: "1.5:00" is not a time.
        if (!value || (i + 1 < parts.size() && parts[i].find('.') != std::string_view::npos))
            return std::nullopt;
        // "1:02:03.5" builds up as 1, then 62, then 3723.5 s. A field is not capped at 59, so
        // "90:00" reads as 5400 s.
        seconds = seconds * 60 + *value;
    }
    // Tested on the total, after all fields are added, so no single field can slip a larger time
    // past the limit.
    if (seconds > kLongestTime)
        return std::nullopt;
    return seconds;
}

std::optional<EndPosition> parseEndPosition(std::string_view text)
{
    // "gb", "mb" and "kb" come before "b" because each of them ends in "b"; tried first, "b" would
    // leave "10m" of "10mb", which does not parse.
    static constexpr std::pair<std::string_view, std::uint64_t> kUnits[] = {
        {"gb", 1ull << 30}, {"mb", 1ull << 20}, {"kb", 1ull << 10}, {"b", 1}};
    for (const auto& [unit, scale] : kUnits) {
        // The text must be longer than the unit, so a bare "b" or "kb" is not a size and falls
        // through to parseTime, which refuses it.
        if (text.size() > unit.size() &&
            equalsIgnoringCase(text.substr(text.size() - unit.size()), unit)) {
            const std::optional<double> count =
                parseNumber(text.substr(0, text.size() - unit.size()));
            // 1.8e19 lies just under the largest std::uint64_t (about 1.845e19), so the cast below
            // stays defined. For example, "1.5kb" is 1536 bytes, and "0.5b" truncates to 0.
            if (!count || *count * static_cast<double>(scale) >= 1.8e19)
                return std::nullopt;
            return EndPosition{std::nullopt,
                               static_cast<std::uint64_t>(*count * static_cast<double>(scale))};
        }
    }
    // With no unit suffix the text is read as a duration, in the same forms that -ss takes.
    if (const std::optional<double> seconds = parseTime(text))
        return EndPosition{seconds, std::nullopt};
    return std::nullopt;
}

} // namespace mediaengine
