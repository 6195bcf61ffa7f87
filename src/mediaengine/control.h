#pragma once

#include "media/mediainfo.h"

#include <string>

namespace mediaengine {

// The files the engine shares with the application in the -currentfolder folder.
class ExchangeFiles
{
public:
    // folder as given with -currentfolder; a separator is added when missing. An empty
    // folder means the current directory.
    explicit ExchangeFiles(const std::string& folder);

    const std::string& folder() const { return m_folder; }
    std::string mediaInfoPath() const { return m_folder + "videoinfo.dat"; }
    std::string controlPath() const { return m_folder + "vctrl.dat"; }
    std::string progressPath() const { return m_folder + "vprog.dat"; }

    // Writes videoinfo.dat whole or not at all: a temporary file beside it, then a rename,
    // so that a reader never sees half a record. Throws EngineError naming the file and the
    // reason when it cannot be written; no file (temporary or final) is left then.
    void writeMediaInfo(const trellum::MediaInfo& info) const;

private:
    std::string m_folder;
};

} // namespace mediaengine
