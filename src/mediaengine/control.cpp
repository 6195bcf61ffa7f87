#include "control.h"

#include "engineerror.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace mediaengine {

ExchangeFiles::ExchangeFiles(const std::string& folder) : m_folder(folder)
{
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
}

void ExchangeFiles::writeMediaInfo(const trellum::MediaInfo& info) const
{
    const std::string target = mediaInfoPath();
    const std::string partial = target + ".part" + std::to_string(getpid());
    auto fail = [&](int error) {
        std::remove(partial.c_str());
        throw EngineError("cannot write " + target + ": " + std::strerror(error));
    };
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (!out)
        fail(errno);
    errno = 0;
    const bool written = std::fwrite(&info, sizeof info, 1, out) == 1;
    const int writeError = errno;
    // fclose flushes: a full disk may show only here.
    const bool closed = std::fclose(out) == 0;
    const int closeError = errno;
    if (!written)
        fail(writeError != 0 ? writeError : EIO);
    if (!closed)
        fail(closeError);
    if (std::rename(partial.c_str(), target.c_str()) != 0)
        fail(errno);
}

} // namespace mediaengine
