#pragma once

#include "dvd/dvddialoglogic.h"
#include "jobs/conversionjob.h"
#include "jobs/settingitem.h"

#include <optional>
#include <string>

namespace trellum {

class EngineChannel;

// "D:/" (or "D:\", "d:") gives "DVD_DRIVE_D": the source name of a DVD job.
std::string dvdSourceName(const std::string& driveText);

// What adding a DVD title did to the list.
struct DvdAddResult
{
    bool added = false;
    // The list position of the earlier job of the same drive that was removed, if any.
    std::optional<std::size_t> replaced;
};

// Turns the dialog's selection into a job at the end of jobs, one job per drive: an earlier
// job of the same drive goes first. The output is named after the source with the "_1"
// rule in folder, with the extension of format box entry formatIndex (0..5). Length and
// picture size come from the videoinfo.dat the last probe left (read through channel,
// prepared with the per-user folder; no engine run here); when that cannot be read or
// holds no length, no job is added (the earlier job of the drive is gone all the same).
// The settings are those of formatIndex, as for added files.
DvdAddResult addDvdTitle(JobList& jobs, const DvdSelection& selection, const std::string& folder,
                         int formatIndex, const SettingItems& items, EngineChannel& channel,
                         const std::string& applicationFolder);

} // namespace trellum
