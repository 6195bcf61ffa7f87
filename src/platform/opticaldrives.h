#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trellum::platform {

// An optical drive as the program shows it: a letter from D on, and the path behind it
// (a device such as /dev/sr0, an ISO image, or a folder holding VIDEO_TS).
struct OpticalDrive
{
    char letter = 'D';
    std::string path;
    std::string text() const { return std::string(1, letter) + ":/"; } // "D:/"
};

// The drives in order: $TRELLUM_DVD_DRIVES (paths separated by ':') when set, else the
// kernel's list (/proc/sys/dev/cdrom/info: sr0, sr1, ... as /dev/sr0, ...). Letters D, E,
// F, ... are given in that order.
std::vector<OpticalDrive> opticalDrives();

// Parses the "drive name:" line of /proc/sys/dev/cdrom/info into device paths, in the
// order the kernel lists them (it lists the newest first; we number from sr0 up).
std::vector<std::string> parseCdromInfo(const std::string& infoText);

// Resolves "d:", "D:", "D:/", "D:\" (any case) through the drive table; any other text is
// a plain path and comes back unchanged. Nothing for a letter with no drive.
std::optional<std::string> resolveDriveText(const std::string& text);

} // namespace trellum::platform
