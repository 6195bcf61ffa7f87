#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace trellum {

class Application;

// The headless front: trellum with arguments works without a window, for scripts and for
// tests that look at the system from outside.
//   --add FILE... --project P.vpt [--format N] [--output DIR]
//   --convert P.vpt [--shutdown]
//   --list P.vpt
//   --commands P.vpt
//   --info P.vpt N
// Errors are one line on err naming the file and what is wrong, exit status 1, and
// nothing written.

// True when args (without the program name) hold anything: every argument is headless.
bool isHeadlessCommand(const std::vector<std::string>& args);

// Runs the command; returns the exit status.
int runHeadless(const std::vector<std::string>& args, Application& app, std::ostream& out,
                std::ostream& err);

// The usage text.
std::string headlessUsage();

} // namespace trellum
