/*
 * Writes a trellum::MediaInfo record as raw bytes into the exchange folder. It writes under a
 * temporary name and then renames that file onto the target, so the target name is only given a
 * file once every byte of the record is out.
 */
#include "exchangefiles.h"

#include <cstdio>
#include <unistd.h>

namespace mediaengine {

ExchangeFiles::ExchangeFiles(const std::string& folder) : m_folder(folder)
{
    // Adds a trailing '/' unless one is there; an empty folder is left empty.
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
}

bool ExchangeFiles::writeMediaInfo(const trellum::MediaInfo& info) const
{
    const std::string target = mediaInfoPath();
    // The process id in the temporary name keeps processes that write the same target from sharing
    // a partial file.
    const std::string partial = target + ".part" + std::to_string(getpid());
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(&info, sizeof info, 1, out) == 1;
    const bool closed = std::fclose(out) == 0;
    // Any failed write, close or rename deletes the partial file, so none is left behind.
    if (!written || !closed || std::rename(partial.c_str(), target.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

} // namespace mediaengine
