#pragma once

#include <stdexcept>
#include <string>

namespace mediaengine {

// A failure that ends the run. what() is one line meant for standard error: it names the
// file or option concerned and says why.
class EngineError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// FFmpeg's text for an AVERROR code (av_strerror; av_err2str is a C-only macro).
std::string avErrorText(int errnum);

// Throws EngineError "<step> <file>: <reason>" when ret is a negative AVERROR; returns ret
// otherwise so that calls can be wrapped in place.
int checkAv(int ret, const std::string& file, const std::string& step);

} // namespace mediaengine
