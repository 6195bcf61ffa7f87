#pragma once

#include "jobs/conversionjob.h"
#include "jobs/settingitem.h"

#include <string>
#include <string_view>

namespace trellum {

// A profile file (*.profile) holds the eighteen settings items in SettingRow order and
// nothing else: no header, no count. Each record is, in this order: fixedList (int32),
// options (counted text), value (counted text), kind (int32), label (counted text), with
// the encodings of BinaryWriter (jobs/binaryfile.h).
//
// Rows are identified by their position, which the format fixes; the labels are carried as
// the file holds them and never used to find a row. A file whose labels differ from the
// usual ones is loaded all the same, each record into the row at its position.

std::string encodeProfile(const SettingItems& items);

// All eighteen items of a profile image, or FileFormatError (binaryfile.h) and nothing:
// a caller applies a profile only after every record has been read. Setting texts are
// trimmed and checked as a project's are (formats/settingtexts.h). Bytes after the 18th
// record are an error (the format has no place for them).
SettingItems decodeProfile(std::string_view bytes);

// Writes the profile so that the previous file at path survives any failure. Throws
// FileAccessError naming the path.
void saveProfileFile(const std::string& path, const SettingItems& items);

// Reads and checks the whole file. Throws FileAccessError or FileFormatError, each message
// beginning with the path.
SettingItems loadProfileFile(const std::string& path);

// Gives a job the loaded profile's output format and its video, audio and quantizer
// values. The output path keeps its folder and name and takes the new format as its
// extension (the extension is the text after the last "." of the file name; a name with
// no "." gets one added). Clip settings, split and formatIndex are not touched: the
// caller selects the "Customized profile" entry and sets formatIndex with it.
void applyProfileToJob(ConversionJob& job, const SettingItems& profile);

// The corrections made to loaded items before the grid is rebuilt for their format:
// "mp4" makes "Video size" and "Audio bitrate" accept typed values (fixedList 0) and
// gives "Video bitrate" its standard list; "3gp" and "3g2" make those two fixed lists.
// Other formats change nothing.
void adjustLoadedProfile(SettingItems& items);

} // namespace trellum
