#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace trellum::platform {

// Splits one command-line string into arguments by the Windows rules (those of
// CommandLineToArgvW): blanks and tabs separate arguments outside quotes; the first
// argument ends at the first blank, or at the closing quote when it begins with one, with
// no backslash rules; after it, 2n backslashes before a quote give n backslashes and the
// quote toggles quoting, 2n+1 give n backslashes and a literal quote, backslashes not
// before a quote stand as they are, and "" inside quotes gives one literal quote.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

// Quotes one argument so that splitCommandLine gives it back unchanged: surrounding
// double quotes, an embedded quote escaped with a backslash, backslashes before a quote or
// before the closing quote doubled. "C:\app\" becomes "\"C:\app\\\"".
std::string quoteArgument(const std::string& argument);

// The program path as the first word of a command line: quoted only when it holds a blank.
std::string commandLineProgram(const std::string& path);

// Starts the command line (split as above) without a shell; standard input and output are
// /dev/null, no descriptor of ours leaks into the child. With wait, blocks until the child
// ends and returns its exit status in *exitStatus when given (128 + the signal number when a
// signal ended it). Without wait, the child is reaped in the background when it ends.
// Returns false when the program could not be started (missing, not executable, empty
// command line).
bool startProcess(const std::string& commandLine, bool wait, int* exitStatus = nullptr);

// Argument-vector form of startProcess, for callers that already hold the words.
bool startProcessArgs(const std::vector<std::string>& args, bool wait, int* exitStatus = nullptr);

// startProcess that hands the child one descriptor of ours as its descriptor 3 (every
// other one is still closed): a lock held on that open file is then held by the child too,
// for as long as it runs.
bool startProcessHolding(const std::string& commandLine, int inheritedFd, bool wait,
                         int* exitStatus = nullptr);

// At most this many bytes of a child's standard error are kept: the first quarter and the
// last three quarters, with a note of how much was left out between them.
constexpr std::size_t kCapturedErrorLimit = 16 * 1024;

// Starts the command line like startProcess, waits for the child and returns in *errorOutput
// what it wrote on its standard error (bounded by kCapturedErrorLimit). The pipe is read
// for as long as the child lives, so a talkative child never blocks on it. False when the
// program could not be started. inheritedFd, when not -1, is handed down as in
// startProcessHolding.
bool startProcessCapturingErrors(const std::string& commandLine, int* exitStatus,
                                 std::string* errorOutput, int inheritedFd = -1);

// Starts the argument vector like startProcessArgs and waits at most timeoutMs for it. False
// when it could not be started. Otherwise *finished tells whether it ended in time, and then
// *exitStatus holds its status; a child still running is reaped in the background.
bool startProcessArgsFor(const std::vector<std::string>& args, int timeoutMs, bool* finished,
                         int* exitStatus = nullptr);

// True when a live (not zombie) process runs the executable whose path equals programPath
// exactly (compared with /proc/<pid>/exe).
bool isProgramRunning(const std::string& programPath);

// Ends every process running programPath (SIGTERM, then SIGKILL after graceMs). Used when
// an engine does not obey the stop command in time.
void killProgram(const std::string& programPath, int graceMs = 1000);

// Ends, like killProgram, only those processes of ours other than this one that run
// programPath and hold heldFile open: the engines of one exchange folder (folderlock.h),
// and none of another folder's.
void killProgramHolding(const std::string& programPath, const std::string& heldFile,
                        int graceMs = 1000);

} // namespace trellum::platform
