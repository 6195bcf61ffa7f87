#pragma once

#include <string>
#include <vector>

namespace trellum {

// Where the user guide is looked for, first match first: installed with the program's data
// (<program folder>/../share/trellum/help/index.html); then, only for a program run from
// inside the folder it was built in, the source tree's doc/help/index.html.
std::vector<std::string> helpGuideCandidates(const std::string& programFolder);

} // namespace trellum
