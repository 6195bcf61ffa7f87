#pragma once

#include <string>

namespace trellum::platform {

// The one path separator of every path rule ("last separator", "add one when missing").
inline constexpr char kSeparator = '/';

// folder + a separator unless it already ends with one (an empty folder stays empty).
std::string withTrailingSeparator(const std::string& folder);

// The text after the last separator (the whole text when there is none).
std::string afterLastSeparator(const std::string& path);

// The text before the last separator (empty when there is none).
std::string beforeLastSeparator(const std::string& path);

// The user's home folder: $HOME, else the password database; never ends with a separator
// (except "/" itself).
std::string homeFolder();

// The per-user folder that holds Trellum.ini and the engine's exchange files:
// $TRELLUM_HOME when set, else $XDG_CONFIG_HOME/trellum/, else ~/.config/trellum/.
// Created when missing; always ends with the separator.
std::string applicationFolder();

// The engine program: $TRELLUM_ENGINE when set, else trellum-engine beside the running
// program (/proc/self/exe).
std::string enginePath();

// The folder of the running program, without a trailing separator.
std::string programFolder();

// The user's videos folder (XDG videos directory, else ~/Videos); the default output folder.
std::string defaultOutputFolder();

bool fileExists(const std::string& path); // a regular file (or a link to one)
bool directoryExists(const std::string& path);

} // namespace trellum::platform
