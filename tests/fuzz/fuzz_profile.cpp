// The profile reader on arbitrary bytes: refused with FileFormatError or read in full, and
// what it reads writes back to the bytes it came from (the format has one encoding of each
// item but for the text prefixes, which the writer makes in their shortest form).

#include "formats/profilefile.h"
#include "jobs/binaryfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    trellum::SettingItems items;
    try {
        items = trellum::decodeProfile(bytes);
    } catch (const trellum::FileFormatError&) {
        return 0;
    }
    const std::string image = trellum::encodeProfile(items);
    if (trellum::decodeProfile(image) != items) {
        std::fprintf(stderr, "a profile read and written back reads differently\n");
        std::abort();
    }
    // Applying it to a job and the load-time corrections take any texts.
    trellum::ConversionJob job;
    job.outputPath = "/home/u/out.mp4";
    trellum::applyProfileToJob(job, items);
    trellum::adjustLoadedProfile(items);
    return 0;
}
