#pragma once

#include "jobs/conversionjob.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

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

// Every job of a project image, or FileFormatError (binaryfile.h) and no jobs at all. The
// whole image is checked, so a caller that replaces its list with the result loses nothing
// on a bad file. The count is unsigned; a count that the bytes cannot hold is an error
// ("says it holds 4294967295 jobs but ends after 2"), and memory grows only with the
// records actually read. Bytes after the last record are an error too: the format has no
// place for them, so they mean a damaged file or not a project at all.
JobList decodeProject(std::string_view bytes);

// Whether a record's source still names a file that a job can be made from.
using SourceExists = std::function<bool(const std::string& sourcePath)>;

// True when path names an existing regular file (after following links). A DVD job's
// "DVD_DRIVE_D" names no file, so DVD jobs do not survive a reopen.
bool sourceFileExists(const std::string& path);

// Removes, silently and keeping the order of the rest, every job whose sourcePath the
// predicate rejects. Returns how many were removed.
std::size_t dropMissingSources(JobList& jobs, const SourceExists& exists = sourceFileExists);

// Writes the project so that the previous file at path survives any failure (see
// writeWholeFileAtomically). Throws FileAccessError naming the path.
void saveProjectFile(const std::string& path, const JobList& jobs);

// Reads and checks the whole file, then drops the jobs whose source is missing. Throws
// FileAccessError (missing, folder, unreadable, too large) or FileFormatError, each
// message beginning with the path; on a throw nothing is returned, so the caller's list
// is still intact.
JobList loadProjectFile(const std::string& path, const SourceExists& exists = sourceFileExists);

} // namespace trellum
