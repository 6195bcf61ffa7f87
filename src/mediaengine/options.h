#pragma once

#include "engineerror.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mediaengine {

// What the engine does with its source; decided by the options, not by the order of words.
enum class Mode
{
    Identify,  // -identify: probe and write videoinfo.dat
    Encode,    // -o FILE: convert
    Check,     // -check: validate an encode line and probe its source, convert nothing
    CheckList, // -checklist FILE: -check for every command line the file holds
    Play,      // neither: play (into -wid's window when given)
};

// A command line in MPlayer/MEncoder syntax: one source word and options, each option a
// single-dash word followed by its value when it takes one. Values are kept as the text
// given; sub-option strings (-lavcopts, -lavdopts, -vf, -af, -lavfopts, -lameopts) are split by the
// helpers below where they are used. A repeated option keeps its last value.
struct Options
{
    std::string source; // a file path, or dvd://N

    bool identify = false;   // -identify
    bool noSound = false;    // -nosound
    bool frameDrop = false;  // -framedrop
    bool slave = false;      // -slave
    bool keepAspect = false; // -keepaspect
    bool verbose = false;    // -v: let FFmpeg's own log through
    bool quiet = false;      // -quiet, -really-quiet
    bool check = false;      // -check

    std::optional<std::string> videoOut;      // -vo
    std::optional<std::string> audioOut;      // -ao
    std::optional<std::string> startPosition; // -ss: seconds or hh:mm:ss
    std::optional<std::string> endPosition;   // -endpos: a duration or a size (b, kb, mb, gb)
    std::optional<std::string> videoFilters;  // -vf: filter=args,filter2=args
    std::optional<std::string> audioFilters;  // -af
    std::optional<std::string> outputFps;     // -ofps
    std::optional<std::string> sampleRate;    // -srate
    std::optional<std::string> audioCodec;    // -oac
    std::optional<std::string> videoCodec;    // -ovc
    std::optional<std::string> lavcOptions;   // -lavcopts key=value:...
    std::optional<std::string> lavdOptions;   // -lavdopts: the video decoder's knobs
    std::optional<std::string> lameOptions;   // -lameopts
    std::optional<std::string> outputFormat;  // -of
    std::optional<std::string> lavfOptions;   // -lavfopts
    std::optional<std::string> fourcc;        // -ffourcc
    std::optional<std::string> audioId;       // -aid
    std::optional<std::string> subtitleId;    // -sid
    std::optional<std::string> output;        // -o
    std::optional<std::string> dvdDevice;     // -dvd-device
    std::optional<std::string> chapter;       // -chapter N or N-M
    std::optional<std::string> currentFolder; // -currentfolder: where the exchange files lie
    std::optional<std::string> windowId;      // -wid
    std::optional<std::string> colorKey;      // -colorkey
    std::optional<std::string> priority;      // -priority
    std::optional<std::string> checkList;     // -checklist FILE: many lines checked at once

    // One line per unknown option met; the caller shows them as warnings.
    std::vector<std::string> warnings;

    Mode mode() const;
    // dvd://... (the marker matched without regard to case).
    bool isDvdSource() const;
};

// A command-line error: a missing value, a second source word, no source at all.
class OptionError : public EngineError
{
public:
    using EngineError::EngineError;
};

// What an option's value must look like for the parser to take it. A value word that
// starts with a dash where a number is expected is refused rather than taken: it is far more
// likely an option that slipped into the value's place than a value.
enum class ValueKind
{
    Text,          // anything
    Number,        // no leading dash (-ss, -endpos, -ofps, -srate, -chapter, -wid, -colorkey)
    SignedInteger, // a dash only before digits: "-1" means none (-aid, -sid)
};

// One entry of the table of known options: either a flag or an option with a value.
struct OptionSpec
{
    std::string_view name; // without the dash
    bool Options::*flag = nullptr;
    std::optional<std::string> Options::*value = nullptr;
    ValueKind kind = ValueKind::Text;

    bool takesValue() const { return value != nullptr; }
};

std::span<const OptionSpec> knownOptions();
// The entry for name (without the dash, matched without regard to case), or nullptr.
const OptionSpec* findOption(std::string_view name);

// Parses the words after the program name. An unknown option adds a warning and takes no
// value. Throws OptionError for an option missing its value, a value of the wrong kind
// (ValueKind), a -ss or -endpos that parseTime or parseEndPosition does not take, a second
// source word, or no source word.
Options parseOptions(std::span<const std::string> words);

// One entry of a sub-option list such as -lavcopts vcodec=h263:vbitrate=100 or -lameopts
// cbr:br=128: a key with a value, or a bare key.
struct SubOption
{
    std::string key;
    std::optional<std::string> value;

    bool operator==(const SubOption&) const = default;
};

// A key=value list; empty entries are skipped. Lookups take the last entry of a key, as a
// repeated option would.
class SubOptions
{
public:
    static SubOptions parse(std::string_view text, char separator = ':');

    const std::vector<SubOption>& entries() const { return m_entries; }
    bool has(std::string_view key) const;
    // The value of key; nullopt when the key is absent or bare.
    std::optional<std::string> value(std::string_view key) const;

private:
    std::vector<SubOption> m_entries;
};

// One filter of a -vf or -af chain: scale=176:-2 is {"scale", {"176", "-2"}}.
struct FilterSpec
{
    std::string name;
    std::vector<std::string> args;

    bool operator==(const FilterSpec&) const = default;
};

// Splits "scale=176:-2,harddup,expand=176:144:-1:-1:1" into its filters, in order; empty
// entries are skipped.
std::vector<FilterSpec> parseFilterChain(std::string_view text);

// The longest time -ss and -endpos take, in seconds (some 31 years): longer than any source,
// and short enough that a time in microseconds or in 90 kHz ticks never overflows.
inline constexpr double kLongestTime = 1e9;

// A time as -ss and -endpos give it: seconds ("12.5"), mm:ss or hh:mm:ss[.ff], from 0 to
// kLongestTime. Nullopt for anything else, including negative and non-finite values.
std::optional<double> parseTime(std::string_view text);

// -endpos: a duration, or an output size with a unit (b, kb, mb, gb; powers of 1024).
struct EndPosition
{
    std::optional<double> seconds;
    std::optional<std::uint64_t> bytes;
};
std::optional<EndPosition> parseEndPosition(std::string_view text);

} // namespace mediaengine
