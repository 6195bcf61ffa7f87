#pragma once

// DVD-Video titles read with libdvdread: what the IFO files say about a title (chapters,
// length, audio and subtitle streams), and the program stream of a run of its chapters,
// which FFmpeg's "mpeg" demuxer then reads like a file.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct dvd_file_s;

namespace mediaengine {

struct DvdAudioTrack
{
    // As MPlayer numbers DVD audio (-aid): AC-3 128 + n, DTS 136 + n, LPCM 160 + n, MPEG
    // audio 0 + n, n being the stream number in the program stream.
    int id = 0;
    // The id FFmpeg's MPEG-PS demuxer gives the stream (AVStream::id): 0x80 + n for AC-3,
    // 0x88 + n for DTS, 0xA0 + n for LPCM, 0x1C0 + n for MPEG audio.
    int streamId = 0;
    std::string language; // two-letter code from the IFO; "unknown" when it gives none
    std::string format;   // "ac3", "dts", "lpcm", "mpeg1", "mpeg2ext", "sdds"
    int channels = 0;
};

struct DvdSubtitleTrack
{
    int id = 0;           // the stream number n, 0 to 31
    int streamId = 0;     // 0x20 + n, as the demuxer gives it
    std::string language; // as for audio
};

struct DvdTitle
{
    int number = 0; // from 1
    int chapterCount = 0;
    int angleCount = 0;
    double duration = 0.0; // seconds, from the playback times of its program chains
    int width = 0;         // the picture as stored
    int height = 0;
    double frameRate = 0.0;  // 25 or 29.97
    bool widescreen = false; // 16:9, else 4:3
    // In the order of the IFO; only the streams the title's program chain enables.
    std::vector<DvdAudioTrack> audio;
    std::vector<DvdSubtitleTrack> subtitles;
    // The subtitle colours of the title's first program chain as 0xRRGGBB.
    std::array<std::uint32_t, 16> palette{};
};

class DvdReader;

// A run of chapters of one title as an MPEG program stream: the cells of the chapters in
// playing order (the first angle of a multi-angle block), without the navigation packs.
//
// A DVD stores sound up to about a second away from the pictures of the same time, so a
// chapter's cells alone lack the sound of its first and last moments. The stream therefore
// starts a little before the first chapter and runs on a little into the next one; readers
// cut it to [0, duration()) on the time line below.
//
// Timestamps of DVD cells need not run on from one cell to the next; timelineOf() puts them
// on one time line that is 0 at the first chapter's start.
class DvdTitleStream
{
public:
    ~DvdTitleStream();
    DvdTitleStream(const DvdTitleStream&) = delete;
    DvdTitleStream& operator=(const DvdTitleStream&) = delete;

    // Copies up to size bytes of the stream into buffer; 0 at its end. Throws EngineError
    // naming the disc when a sector cannot be read.
    int read(std::uint8_t* buffer, int size);

    // Begins reading a little before seconds (from the first chapter's start) instead of
    // before 0: whole cells, and within a cell whole VOBUs, that end well before it are
    // passed over. Call before the first read().
    void startNear(double seconds);

    // The time line's value (90 kHz) of a timestamp ts (90 kHz) of a packet that began at
    // byte pos of the stream (-1: unknown, taken as the latest cell read). A cell whose
    // start time could not be read takes the first timestamp asked about in it as its start.
    std::int64_t timelineOf(std::int64_t pos, std::int64_t ts);

    // Seconds the chapters last, by the IFO.
    double duration() const { return static_cast<double>(m_end) / 90000.0; }

private:
    friend class DvdDisc;
    struct Cell
    {
        std::uint32_t firstSector = 0;
        std::uint32_t lastSector = 0;
        std::int64_t start = 0; // on the time line, 90 kHz; negative before the chapters
        std::int64_t length = 0;
        bool angleBlock = false; // interleaved with other angles: no VOBU skipping
        // Filled while reading:
        std::int64_t streamStart = -1; // byte of the stream where its data begins
        std::int64_t firstPtm = -1;    // its first VOBU's start time, 90 kHz
    };

    // cells: the title's cells, 0 on their time line at the first chapter's start; end: the
    // time line's value at the last chapter's end.
    DvdTitleStream(std::shared_ptr<DvdReader> reader, int titleSet, std::vector<Cell> cells,
                   std::int64_t end, std::vector<std::uint32_t> vobuStarts, std::string name);

    // Places the reading position at the VOBU that starts at or before time (90 kHz), one
    // VOBU earlier still when the cell allows.
    void position(std::int64_t time);
    // Loads the next VOBU's packs into m_buffer; false at the end.
    bool loadVobu();
    void readSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* into);
    // The start time (90 kHz) of the VOBU whose navigation pack is at sector, or -1.
    std::int64_t vobuStartTime(std::uint32_t sector);

    std::shared_ptr<DvdReader> m_reader;
    struct FileCloser
    {
        void operator()(dvd_file_s* file) const;
    };
    std::unique_ptr<dvd_file_s, FileCloser> m_file; // the title set's VOBs
    std::vector<Cell> m_cells;
    std::int64_t m_end = 0;
    std::vector<std::uint32_t> m_vobuStarts; // the title set's VOBU map, sorted
    std::string m_name;

    bool m_positioned = false;
    bool m_done = false;
    std::size_t m_cell = 0;             // the cell being read
    std::uint32_t m_sector = 0;         // the next VOBU's navigation pack in it
    std::int64_t m_produced = 0;        // bytes of the stream loaded so far
    std::vector<std::uint8_t> m_buffer; // the current VOBU's packs
    std::size_t m_offset = 0;           // how much of m_buffer was handed out
    std::size_t m_latestCell = 0;       // the last cell whose data was loaded
};

// An opened DVD: a device, an image, or a folder holding VIDEO_TS.
class DvdDisc
{
public:
    // device: a drive text ("D:/", "d:", "D:\"), resolved through the drive table, or a path.
    // Empty: the first optical drive. Throws EngineError for an unknown drive letter, a
    // path that does not exist, or something that is not a readable DVD-Video.
    explicit DvdDisc(const std::string& device);
    ~DvdDisc();
    DvdDisc(const DvdDisc&) = delete;
    DvdDisc& operator=(const DvdDisc&) = delete;

    // The path the device resolved to.
    const std::string& path() const { return m_path; }
    int titleCount() const;
    // By the disc's title table, without reading the title set: 0 for a bad number.
    int chapterCount(int number) const;
    int angleCount(int number) const;
    // Throws EngineError naming the disc for a number outside 1 .. titleCount(), or for
    // a title whose IFO data does not hold together.
    DvdTitle title(int number) const;
    // The volume's name, "" when the disc has none (a VIDEO_TS folder).
    std::string volumeId() const;
    // The hex text of libdvdread's disc id (an MD5 of the IFO files), "" when unknown.
    std::string discId() const;

    // Chapters first .. last of title number (from 1). last beyond the title's last chapter
    // is taken as its last. Throws EngineError for a bad title or a chapter range that
    // does not start within the title.
    std::unique_ptr<DvdTitleStream> openChapters(int number, int first, int last) const;

private:
    std::string m_path;
    std::shared_ptr<DvdReader> m_reader;
};

// dvd://N: the title number N (dvd:// alone is title 1). Throws EngineError for anything
// else.
int parseDvdTitle(const std::string& source);

// -chapter A or A-B (B may be left out: to the last chapter). Nothing given: all chapters.
struct ChapterRange
{
    int first = 1;
    int last = 999; // beyond any title's last chapter: to the end
};
// Throws EngineError for a value that is not one of those forms with 1 <= A <= B.
ChapterRange parseChapterRange(const std::optional<std::string>& text);

// The track -aid names (MPlayer's number); without -aid the first track. Throws EngineError
// when the title has no such track, or no audio at all while -aid names one. nullopt: the
// title has no audio and none was named.
std::optional<DvdAudioTrack> chosenDvdAudio(const DvdTitle& title,
                                            const std::optional<std::string>& aid,
                                            const std::string& source);

// The subtitle -sid names: entry K of the title's subtitle list, as identify lists it (the
// application passes that position). Absent or negative: none. Throws EngineError for a
// position beyond the list or a value that is not a number.
std::optional<DvdSubtitleTrack> chosenDvdSubtitle(const DvdTitle& title,
                                                  const std::optional<std::string>& sid,
                                                  const std::string& source);

} // namespace mediaengine
