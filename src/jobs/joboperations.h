#pragma once

#include "jobs/conversionjob.h"
#include "jobs/settingitem.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace trellum {

class Dialogs;
class EngineChannel;
struct EngineLocation;

// The six texts of a job's row in the batch list: ID (position from 1), Source,
// Begin Time, End Time, Output, Format.
enum ListColumn
{
    ColumnId,
    ColumnSource,
    ColumnBegin,
    ColumnEnd,
    ColumnOutput,
    ColumnFormat
};
using ListRow = std::array<std::string, 6>;
ListRow listRow(const ConversionJob& job, int index);

// The name of a source without its folder and without its extension (the text after the
// last separator, cut before its last "."; a name without "." is kept whole).
std::string sourceBaseName(const std::string& sourcePath);

// The output path a new source gets: folder (with one separator) + base name + "." +
// extension, where the base name takes "_1" once for every job, in list order, whose
// output equals the candidate made so far. Nothing when a job with this exact source path
// is in the list already.
std::optional<std::string> outputPathForNewSource(const JobList& jobs,
                                                  const std::string& sourcePath,
                                                  const std::string& folder,
                                                  const std::string& extension);

// The extension new jobs get from format box entry index: 0 "3gp", 1 "3g2", 2 and 3
// "mp4", 4 "mp3", 5 the settings grid's "Output format" value.
std::string extensionForNewJobs(int formatIndex, const SettingItems& items);

// What the probe tells about a source.
struct SourceFacts
{
    double duration = 0.0;
    int width = 0;
    int height = 0;
};

// Gives a new job its source's length and picture size, the whole source as its range (no
// clip), and the settings of format entry formatIndex (0..4: that format's defaults; 5: the
// current values of items). The end time's text is the caller's: files and DVD titles
// write it differently.
void fillNewJob(ConversionJob& job, const SourceFacts& facts, int formatIndex,
                const SettingItems& items);

// Probes one file with the engine; nothing when the engine gave no usable result (no
// record, or a duration that is not positive).
std::optional<SourceFacts> probeFile(EngineChannel& channel, const EngineLocation& engine,
                                     const std::string& path, Dialogs& dialogs);

// Why a chosen file did not become a job.
enum class AddOutcome
{
    Added,
    AlreadyInList,
    NotPlayable,
    EngineBusy // another engine works in our folder: the file was not probed
};

// Adds each file as a new job at the end of jobs: skipped when its source is in the list
// already, when an engine already works in our folder (told through dialogs, as the probe
// does) or when the probe finds no playable source; otherwise given the output name
// rule, the probe's duration and size, and the settings of format entry formatIndex
// (0..4: that format's defaults; 5: the current values of items). folder must not be
// empty and formatIndex must be 0..5 (the caller reports those). Returns the outcome of
// each file, in order.
std::vector<AddOutcome> addFiles(JobList& jobs, const std::vector<std::string>& files,
                                 const std::string& folder, int formatIndex,
                                 const SettingItems& items, EngineChannel& channel,
                                 const EngineLocation& engine, Dialogs& dialogs);

// The output path after "Set Output File Name": the old output's folder + typed, with
// "." + outputFormat appended unless typed already ends with it (and is longer than it).
std::string outputPathForTypedName(const ConversionJob& job, const std::string& typed);

// Moves every job's output into folder, keeping each file name.
void rebaseOutputs(JobList& jobs, const std::string& folder);

} // namespace trellum
