#pragma once

#include <string>

namespace trellum::platform {

// Opens a web address, a "mailto:" address or a file with the desktop's default handler
// (xdg-open). When that fails, falls back to the default browser's command (its desktop
// entry's Exec line), cut at its %u, %U or "%1" / %1 placeholder, followed by one blank and
// the target. Returns true when a handler was started.
bool openDocument(const std::string& target);

// Cuts a browser command before its placeholder: the three-part text quote-%1-quote first,
// then %1, %u and %U; otherwise the whole text. Then appends " " and the target.
std::string browserCommandFor(const std::string& command, const std::string& target);

// Switches the computer off: $TRELLUM_SHUTDOWN_COMMAND when set (run as a command line),
// else logind's PowerOff over D-Bus, else "systemctl poweroff". Failures are ignored.
void shutDownComputer();

} // namespace trellum::platform
