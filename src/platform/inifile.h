#pragma once

#include <string>

namespace trellum::platform {

// A small INI reader and writer of the Windows profile-file format: "[SECTION]" headers,
// "key=value" lines, sections and keys matched without regard to case. Writing keeps every
// other section, key, comment and line as it was.

// Reads the value of key in section; the default when the file, section or key is missing.
// At most maxChars characters of the value are returned (a 256-character buffer holds 255).
std::string readIniString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& defaultValue,
                          std::size_t maxChars = 255);

// Writes key=value into section, replacing an existing key or adding it at the end of the
// section (the section is added at the end of the file when missing). Returns false when
// the file cannot be written.
bool writeIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);

} // namespace trellum::platform
