#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trellum {

// The record the engine leaves in videoinfo.dat after an identify run: exactly 199712
// bytes, little-endian, texts NUL-terminated in fixed 512-byte slots. Writers fill the
// whole record and end each id list with a negative entry when fewer than 128 exist.
struct MediaInfo
{
    static constexpr int kMaxStreams = 128;
    static constexpr int kMaxTitles = 512;
    static constexpr int kTextSlot = 512;

    double duration = 0.0; // seconds; a probe succeeds only by this value
    double reserved0 = 1.0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t reserved1 = 0;
    std::int32_t title_count = 0;
    std::int32_t chapter_counts[kMaxTitles] = {}; // chapters of title n at index n-1
    std::int32_t audio_ids[kMaxStreams] = {};
    char audio_names[kMaxStreams][kTextSlot] = {};
    char audio_details[kMaxStreams][kTextSlot] = {};
    std::int32_t subtitle_ids[kMaxStreams] = {};
    char subtitle_names[kMaxStreams][kTextSlot] = {};

    static constexpr std::size_t kFileSize = 199712;

    // A record with empty id lists (first entries negative) and duration 0.
    static MediaInfo empty();

    // Leading non-negative entries of audio_ids / subtitle_ids (at most 128).
    int audioCount() const;
    int subtitleCount() const;

    // The audio list entry k as "%d:%s(%s)" and the subtitle entry k as "%d:%s".
    std::string audioListText(int k) const;
    std::string subtitleListText(int k) const;
    std::vector<std::string> audioListTexts() const;
    std::vector<std::string> subtitleListTexts() const;

    // Text slots are read with a bound: a slot without a NUL counts as 511 characters.
    static std::string slotText(const char (&slot)[kTextSlot]);
    // Stores text into a slot, cut to 511 bytes, NUL-padded.
    static void setSlotText(char (&slot)[kTextSlot], const std::string& text);
};

static_assert(sizeof(MediaInfo) == MediaInfo::kFileSize, "videoinfo.dat layout");
static_assert(offsetof(MediaInfo, width) == 16);
static_assert(offsetof(MediaInfo, title_count) == 28);
static_assert(offsetof(MediaInfo, chapter_counts) == 32);
static_assert(offsetof(MediaInfo, audio_ids) == 2080);
static_assert(offsetof(MediaInfo, audio_names) == 2592);
static_assert(offsetof(MediaInfo, audio_details) == 68128);
static_assert(offsetof(MediaInfo, subtitle_ids) == 133664);
static_assert(offsetof(MediaInfo, subtitle_names) == 134176);

} // namespace trellum
