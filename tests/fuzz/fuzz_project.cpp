// The project reader on arbitrary bytes: a damaged or hostile project file is refused with
// FileFormatError, never more. What it accepts writes back to an image that reads the same.

#include "jobs/binaryfile.h"
#include "jobs/projectfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    trellum::JobList jobs;
    try {
        jobs = trellum::decodeProject(bytes);
    } catch (const trellum::FileFormatError&) {
        return 0;
    }
    // Compared as images: a NaN time is equal to itself only bit for bit.
    const std::string image = trellum::encodeProject(jobs);
    if (trellum::encodeProject(trellum::decodeProject(image)) != image) {
        std::fprintf(stderr, "a project read and written back reads differently\n");
        std::abort();
    }
    return 0;
}
