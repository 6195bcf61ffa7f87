#pragma once

#include "jobs/conversionjob.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trellum {

// A project file (*.vpt) holds the batch list: a little-endian int32 job count, then one
// record per job in list order, with no header and nothing after the last record. A record
// holds the job's fields in this fixed order (counted texts unless noted):
//   videoDisabled, videoBitrate, videoFrameRate, videoSize, videoCodec, audioDisabled,
//   audioVolume, audioChannel, audioBitrate, audioSampleRate, audioCodec,
//   clipEnabled (int32), clipEnd (double), clipStart (double) -- end before start,
//   beginTimeText, endTimeText, outputFormat, split, sourcePath, outputPath,
//   duration (double), reservedInt, sourceWidth, sourceHeight, isDvdSource,
//   dvdAudioChannel, dvdAudioStream, dvdSubtitle, dvdLastChapter, dvdFirstChapter,
//   dvdTitle, formatIndex (int32 each),
//   quantizerMin, quantizerMax -- last, apart from the other texts.
// Counted texts and the other encodings are those of BinaryWriter (binaryfile.h).

// The file image of jobs. Throws std::length_error only for lists or texts beyond what
// 32-bit counts can hold.
std::string encodeProject(const JobList& jobs);

// The longest source a job can have, in seconds (about eleven and a half days); a time
// beyond it comes only from a damaged or crafted file.
inline constexpr double kLongestSource = 1'000'000.0;
// How far a clip's end may lie past the source's length: its time text is cut to
// hundredths.
inline constexpr double kTimeSlack = 0.01;

// Every job of a project image, or FileFormatError (binaryfile.h) and no jobs at all. A job
// whose duration or clip times are not finite, negative, beyond kLongestSource, or (for a
// clip in use) past the source's end refuses the file too. Setting
// texts are trimmed and checked (formats/settingtexts.h): one that could change the shape of
// an engine command line refuses the whole file, naming the job and the field. The
// whole image is checked, so a caller that replaces its list with the result loses nothing
// on a bad file. The count is unsigned; a count that the bytes cannot hold is an error
// ("says it holds 4294967295 jobs but ends after 2"), and memory grows only with the
// records actually read. Bytes after the last record are an error too: the format has no
// place for them, so they mean a damaged file or not a project at all.
JobList decodeProject(std::string_view bytes);

// Whether a record's source still names a file that a job can be made from.
using SourceExists = std::function<bool(const std::string& sourcePath)>;

// True when path names an existing regular file (after following links).
bool sourceFileExists(const std::string& path);

// An entry of a project that did not become a job: its place in the file (from 1) and its
// source.
struct LeftOutEntry
{
    int number = 0;
    std::string sourcePath;

    bool operator==(const LeftOutEntry&) const = default;
};

// Removes, keeping the order of the rest, every file job whose sourcePath the predicate
// rejects: the list holds only jobs that can convert. A DVD job is always kept (its source
// names a drive, not a file; a disc that is missing fails that job when it converts).
// Returns the entries removed, for the user to be told.
std::vector<LeftOutEntry> dropMissingSources(JobList& jobs,
                                             const SourceExists& exists = sourceFileExists);

// What the user is told about entries left out of an opened project: one line per entry
// under a heading; empty when none was left out.
std::string leftOutMessage(const std::vector<LeftOutEntry>& leftOut);

// Writes the project so that the previous file at path survives any failure (see
// writeWholeFileAtomically). Throws FileAccessError naming the path.
void saveProjectFile(const std::string& path, const JobList& jobs);

// Reads and checks the whole file, then drops the file jobs whose source is missing (into
// *leftOut when given). Throws FileAccessError (missing, folder, unreadable, too large) or
// FileFormatError, each message beginning with the path; on a throw nothing is returned,
// so the caller's list is still intact.
JobList loadProjectFile(const std::string& path, const SourceExists& exists = sourceFileExists,
                        std::vector<LeftOutEntry>* leftOut = nullptr);

} // namespace trellum
