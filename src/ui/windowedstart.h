#pragma once

namespace trellum {

class Application;

// The desktop program's start without arguments: the Qt application, the single-instance
// lock, the main window, and its event loop. Returns the process's exit status: the main
// window's (1 after its Exit command, 0 after a close), 1 when another copy runs ("Already
// running!") or the per-user folder cannot hold the lock.
//
// Under Wayland the program runs through XWayland, since the preview embeds the player in
// an X window: QT_QPA_PLATFORM becomes "xcb" when WAYLAND_DISPLAY is set and the user has
// not chosen a platform.
int runWindowed(Application& app, int& argc, char** argv);

} // namespace trellum
