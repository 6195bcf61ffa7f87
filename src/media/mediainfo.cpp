/*
 * Builds an empty record, counts the audio and subtitle id lists, reads and writes the 512-byte
 * text slots with a bound, and makes the list texts from them. The counts stop at the first
 * negative id, and the list texts cover only that leading run. Every text read goes through
 * slotText, so a slot with no NUL still yields a bounded string.
 */
#include "media/mediainfo.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace trellum {

// The file's bytes are copied straight into the struct, so on a big-endian host every int and
// double would come out byte-swapped; the build stops there instead.
static_assert(std::endian::native == std::endian::little,
              "videoinfo.dat is little-endian and read as raw bytes");

MediaInfo MediaInfo::empty()
{
    MediaInfo info;
    info.duration = 0.0;
    // Only the first entries need to be negative: leadingNonNegative stops at index 0, so both
    // counts are 0 whatever the later entries hold.
    info.audio_ids[0] = -1;
    info.subtitle_ids[0] = -1;
    return info;
}

namespace {

// Counts from index 0 up to the first negative entry, or all 128; e.g. ids {0, 1, -1, 5} give 2,
// and entries after the first negative are never looked at.
int leadingNonNegative(const std::int32_t (&ids)[MediaInfo::kMaxStreams])
{
    int n = 0;
    while (n < MediaInfo::kMaxStreams && ids[n] >= 0)
        ++n;
    return n;
}

} // namespace

int MediaInfo::audioCount() const
{
    return leadingNonNegative(audio_ids);
}

int MediaInfo::subtitleCount() const
{
    return leadingNonNegative(subtitle_ids);
}

std::string MediaInfo::slotText(const char (&slot)[kTextSlot])
{
    // The bound of 511 means a slot whose first 511 bytes hold no NUL yields 511 characters, and
    // its last byte is never read into the text.
    return std::string(slot, strnlen(slot, kTextSlot - 1));
}

void MediaInfo::setSlotText(char (&slot)[kTextSlot], const std::string& text)
{
    // Zeroing the whole slot first leaves NUL padding after the text, and the copy stops at 511
    // bytes, so the last byte stays NUL; e.g. a 600-byte text keeps its first 511.
    std::memset(slot, 0, kTextSlot);
    std::memcpy(slot, text.data(), std::min<std::size_t>(text.size(), kTextSlot - 1));
}

std::string MediaInfo::audioListText(int k) const
{
    // e.g. k = 1 with name "eng" and details "AC3" gives "1:eng(AC3)".
    return std::to_string(k) + ":" + slotText(audio_names[k]) + "(" + slotText(audio_details[k]) +
           ")";
}

std::string MediaInfo::subtitleListText(int k) const
{
    return std::to_string(k) + ":" + slotText(subtitle_names[k]);
}

std::vector<std::string> MediaInfo::audioListTexts() const
{
    std::vector<std::string> list;
    // Only indexes below audioCount() are listed, so each k passed on lies within the arrays.
    for (int k = 0; k < audioCount(); ++k)
        list.push_back(audioListText(k));
    return list;
}

std::vector<std::string> MediaInfo::subtitleListTexts() const
{
    std::vector<std::string> list;
    for (int k = 0; k < subtitleCount(); ++k)
        list.push_back(subtitleListText(k));
    return list;
}

} // namespace trellum
