#pragma once

#include <string>

namespace trellum::platform {

// A small INI reader and writer of the Windows profile-file format: "[SECTION]" headers,
// "key=value" lines, sections and keys matched without regard to case. Writing keeps every
// other section, key, comment and line as it was. Values are read trimmed of surrounding
// blanks, and lose one pair of enclosing double quotes. A file that is not a regular file,
// or is larger than any settings file (4 MiB), reads as missing and is never rewritten.

// Reads the value of key in section; the default when the file, section or key is missing.
// At most maxChars characters of the value are returned (a 256-character buffer holds 255).
std::string readIniString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& defaultValue,
                          std::size_t maxChars = 255);

// Writes key=value into section, replacing an existing key or adding it at the end of the
// section (the section is added at the end of the file when missing). Returns false when
// the file cannot be written, and for a section, key or value that would read back as
// something else (a line break or NUL anywhere, '=' in the key, ']' in the section). The
// file is replaced through a temporary file and a rename: a failure leaves it as it was.
bool writeIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);

} // namespace trellum::platform
