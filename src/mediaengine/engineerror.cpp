/*
 * Turns a negative FFmpeg result code into an EngineError whose text names the step and the file,
 * falling back to the bare number when av_strerror has no text.
 */
#include "engineerror.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mediaengine {

std::string avErrorText(int errnum)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(errnum, text, sizeof text) < 0)
        return "error " + std::to_string(errnum);
    return text;
}

int checkAv(int ret, const std::string& file, const std::string& step)
{
    if (ret < 0)
        throw EngineError(step + " " + file + ": " + avErrorText(ret));
    return ret;
}

} // namespace mediaengine
