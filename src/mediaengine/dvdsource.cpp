#include "dvdsource.h"

#include "engineerror.h"
#include "platform/opticaldrives.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
#include <libavutil/log.h>
}

namespace mediaengine {

namespace {

constexpr std::int64_t kClock = 90000; // DVD times and MPEG timestamps: 90 kHz
constexpr std::int64_t kTimestampMask = (std::int64_t{1} << 33) - 1;

// Where the PCI packet's data begins in a navigation pack (after the pack header, the
// system header and the PES header with its substream byte).
constexpr std::size_t kPciStartByte = 0x2d;

// A VOBU holds at most about a second of a maximal 10 Mbit/s stream; anything far larger
// is a damaged navigation pack.
constexpr std::uint32_t kMaxVobuSectors = 4096;
// Sectors read at once where a cell has to be read as it lies.
constexpr std::uint32_t kPlainReadSectors = 256;
// How far before and after the chapters the stream reaches: a DVD stores sound up to about
// half a second before or after the pictures of the same time (measured on discs made by
// dvdauthor from FFmpeg's DVD streams: 0.6 s), and a VOBU lasts up to a second.
constexpr std::int64_t kMarginTicks = 2 * kClock;

struct IfoCloser
{
    void operator()(ifo_handle_t* ifo) const { ifoClose(ifo); }
};
using IfoPtr = std::unique_ptr<ifo_handle_t, IfoCloser>;

// A difference of two 33-bit MPEG timestamps, across a wrap of the clock.
std::int64_t timestampDelta(std::int64_t later, std::int64_t earlier)
{
    std::int64_t delta = (later - earlier) & kTimestampMask;
    if (delta >= (std::int64_t{1} << 32))
        delta -= std::int64_t{1} << 33;
    return delta;
}

int fromBcd(std::uint8_t value)
{
    return (value >> 4) * 10 + (value & 0x0f);
}

// A playback time of the IFO (BCD hours, minutes, seconds, frames; the frame rate in the
// top two bits of the frame byte) in 90 kHz ticks.
std::int64_t ticks(const dvd_time_t& time)
{
    const int seconds =
        fromBcd(time.hour) * 3600 + fromBcd(time.minute) * 60 + fromBcd(time.second);
    const int frames = fromBcd(time.frame_u & 0x3f);
    const int rateCode = time.frame_u >> 6;
    // 1: 25 frames a second; 3: 29.97 (counted as 30 in the frame field).
    const std::int64_t frameTicks = rateCode == 1 ? kClock / 25 : rateCode == 3 ? 3003 : 0;
    return seconds * kClock + frames * frameTicks;
}

std::string languageText(std::uint16_t code)
{
    const char first = static_cast<char>(code >> 8);
    const char second = static_cast<char>(code & 0xff);
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(first) || !letter(second))
        return "unknown";
    return std::string{static_cast<char>(first | 0x20), static_cast<char>(second | 0x20)};
}

bool isNavigationPack(const std::uint8_t* sector)
{
    return sector[0] == 0 && sector[1] == 0 && sector[2] == 1 && sector[3] == 0xba &&
           sector[41] == 0xbf && sector[1027] == 0xbf;
}

// Y'CbCr of the IFO palette (0x00YYCrCb, BT.601 studio range) as 0xRRGGBB.
std::uint32_t paletteRgb(std::uint32_t entry)
{
    const double y = 1.164 * (static_cast<int>((entry >> 16) & 0xff) - 16);
    const double cr = static_cast<int>((entry >> 8) & 0xff) - 128;
    const double cb = static_cast<int>(entry & 0xff) - 128;
    const auto channel = [](double value) {
        return static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, 255L));
    };
    return channel(y + 1.596 * cr) << 16 | channel(y - 0.813 * cr - 0.391 * cb) << 8 |
           channel(y + 2.018 * cb);
}

} // namespace

// The libdvdread handle with the logger it was opened with; shared by a disc and the
// streams opened from it, so that it stays open as long as any of them reads.
class DvdReader
{
public:
    explicit DvdReader(const std::string& path) : m_path(path)
    {
        static const dvd_logger_cb logger = {&DvdReader::log};
        m_dvd.reset(DVDOpen2(this, &logger, path.c_str()));
        if (!m_dvd)
            throw EngineError(
                "cannot open the DVD in " + path + ": " +
                (m_lastError.empty() ? "not a DVD-Video disc, image or folder" : m_lastError));
        m_vmg.reset(ifoOpen(m_dvd.get(), 0));
        if (!m_vmg || !m_vmg->tt_srpt)
            throw EngineError("cannot open the DVD in " + path +
                              ": no readable VIDEO_TS.IFO (not a DVD-Video?)");
    }
    DvdReader(const DvdReader&) = delete;
    DvdReader& operator=(const DvdReader&) = delete;

    dvd_reader_t* dvd() const { return m_dvd.get(); }
    const ifo_handle_t* vmg() const { return m_vmg.get(); }
    const std::string& path() const { return m_path; }

    // The IFO of title set n, read once; nullptr when it cannot be read.
    const ifo_handle_t* titleSet(int n)
    {
        auto found = m_titleSets.find(n);
        if (found == m_titleSets.end())
            found = m_titleSets.emplace(n, IfoPtr(ifoOpen(m_dvd.get(), n))).first;
        return found->second.get();
    }

private:
    // libdvdread's own messages (a banner, warnings about missing files) stay off standard
    // error unless -v lets FFmpeg's through; the last error is kept for our message.
    static void log(void* self, dvd_logger_level_t level, const char* format, va_list args)
    {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        if (level == DVD_LOGGER_LEVEL_ERROR)
            static_cast<DvdReader*>(self)->m_lastError = text;
        if (av_log_get_level() >= AV_LOG_INFO)
            std::fprintf(stderr, "libdvdread: %s\n", text);
    }

    struct Closer
    {
        void operator()(dvd_reader_t* dvd) const { DVDClose(dvd); }
    };

    std::string m_path;
    std::string m_lastError;
    // The IFO handles are closed before the reader they were read from.
    std::unique_ptr<dvd_reader_t, Closer> m_dvd;
    IfoPtr m_vmg;
    std::map<int, IfoPtr> m_titleSets;
};

namespace {

// The parts of the IFO files that describe one title.
struct TitlePlace
{
    const ifo_handle_t* vts = nullptr;
    const title_info_t* info = nullptr;
    const ttu_t* chapters = nullptr;
};

TitlePlace findTitle(DvdReader& reader, int number)
{
    const tt_srpt_t* titles = reader.vmg()->tt_srpt;
    const std::string disc = "the DVD in " + reader.path();
    if (number < 1 || number > titles->nr_of_srpts)
        throw EngineError("no title " + std::to_string(number) + " on " + disc + " (it has " +
                          std::to_string(titles->nr_of_srpts) + " titles)");
    TitlePlace place;
    place.info = &titles->title[number - 1];
    place.vts = reader.titleSet(place.info->title_set_nr);
    const std::string broken = "title " + std::to_string(number) + " of " + disc + " is damaged";
    if (!place.vts || !place.vts->vtsi_mat || !place.vts->vts_ptt_srpt || !place.vts->vts_pgcit)
        throw EngineError(broken + ": its title set's IFO cannot be read");
    const vts_ptt_srpt_t* parts = place.vts->vts_ptt_srpt;
    if (place.info->vts_ttn < 1 || place.info->vts_ttn > parts->nr_of_srpts)
        throw EngineError(broken + ": it is not in its title set");
    place.chapters = &parts->title[place.info->vts_ttn - 1];
    if (place.chapters->nr_of_ptts < 1)
        throw EngineError(broken + ": it has no chapters");
    return place;
}

// The program chain chapter c (from 1) of a title plays in, checked against the tables.
const pgc_t* chapterChain(const TitlePlace& place, int chapter, const std::string& broken)
{
    const ptt_info_t& part = place.chapters->ptt[chapter - 1];
    const pgcit_t* chains = place.vts->vts_pgcit;
    if (part.pgcn < 1 || part.pgcn > chains->nr_of_pgci_srp)
        throw EngineError(broken + ": chapter " + std::to_string(chapter) +
                          " names a missing program chain");
    const pgc_t* pgc = chains->pgci_srp[part.pgcn - 1].pgc;
    if (!pgc || part.pgn < 1 || part.pgn > pgc->nr_of_programs || !pgc->program_map ||
        !pgc->cell_playback)
        throw EngineError(broken + ": chapter " + std::to_string(chapter) +
                          " names a missing program");
    return pgc;
}

// Cells first .. last (from 1) of the program a chapter starts.
std::pair<int, int> chapterCells(const pgc_t* pgc, int program, const std::string& broken)
{
    const int first = pgc->program_map[program - 1];
    const int last =
        program < pgc->nr_of_programs ? pgc->program_map[program] - 1 : pgc->nr_of_cells;
    if (first < 1 || last > pgc->nr_of_cells || first > last)
        throw EngineError(broken + ": a program's cells are out of order");
    return {first, last};
}

} // namespace

// ---- DvdTitleStream ----

void DvdTitleStream::FileCloser::operator()(dvd_file_s* file) const
{
    DVDCloseFile(file);
}

DvdTitleStream::DvdTitleStream(std::shared_ptr<DvdReader> reader, int titleSet,
                               std::vector<Cell> cells, std::int64_t end,
                               std::vector<std::uint32_t> vobuStarts, std::string name)
    : m_reader(std::move(reader)), m_cells(std::move(cells)), m_end(end),
      m_vobuStarts(std::move(vobuStarts)), m_name(std::move(name))
{
    m_file.reset(DVDOpenFile(m_reader->dvd(), titleSet, DVD_READ_TITLE_VOBS));
    if (!m_file)
        throw EngineError("cannot read " + m_name + ": the title set's VOB files cannot be opened");
}

DvdTitleStream::~DvdTitleStream() = default;

void DvdTitleStream::readSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* into)
{
    const ssize_t got = DVDReadBlocks(m_file.get(), static_cast<int>(first), count, into);
    if (got != static_cast<ssize_t>(count))
        throw EngineError("cannot read " + m_name + ": sector " + std::to_string(first) +
                          " is unreadable");
}

std::int64_t DvdTitleStream::vobuStartTime(std::uint32_t sector)
{
    std::uint8_t nav[DVD_VIDEO_LB_LEN];
    readSectors(sector, 1, nav);
    if (!isNavigationPack(nav))
        return -1;
    pci_t pci;
    navRead_PCI(&pci, nav + kPciStartByte);
    return pci.pci_gi.vobu_s_ptm;
}

void DvdTitleStream::startNear(double seconds)
{
    if (m_produced == 0)
        position(std::llround(seconds * kClock) - kMarginTicks);
}

void DvdTitleStream::position(std::int64_t time)
{
    m_positioned = true;
    m_cell = 0;
    while (m_cell + 1 < m_cells.size() && m_cells[m_cell].start + m_cells[m_cell].length <= time)
        ++m_cell;
    if (m_cells.empty())
        return;
    Cell& cell = m_cells[m_cell];
    m_sector = cell.firstSector;
    const std::int64_t within = time - cell.start;
    if (within <= 0 || cell.angleBlock)
        return;
    cell.firstPtm = vobuStartTime(cell.firstSector);
    if (cell.firstPtm < 0)
        return;
    // The cell's VOBUs by the map; the last one that starts at or before the time, by
    // their start times.
    auto low = std::lower_bound(m_vobuStarts.begin(), m_vobuStarts.end(), cell.firstSector);
    auto high = std::upper_bound(low, m_vobuStarts.end(), cell.lastSector);
    if (low == high || *low != cell.firstSector)
        return;
    while (high - low > 1) {
        const auto middle = low + (high - low) / 2;
        const std::int64_t start = vobuStartTime(*middle);
        if (start < 0)
            break;
        if (timestampDelta(start, cell.firstPtm) <= within)
            low = middle;
        else
            high = middle;
    }
    // One VOBU earlier: its last pictures may be what the first frames of the found one
    // refer to, and those lie before its start time.
    if (*low != cell.firstSector)
        --low;
    m_sector = *low;
}

bool DvdTitleStream::loadVobu()
{
    if (!m_positioned)
        position(-kMarginTicks);
    while (!m_done && m_cell < m_cells.size()) {
        Cell& cell = m_cells[m_cell];
        if (cell.start >= m_end + kMarginTicks) {
            m_done = true;
            break;
        }
        if (m_sector > cell.lastSector) {
            if (++m_cell < m_cells.size())
                m_sector = m_cells[m_cell].firstSector;
            continue;
        }
        std::uint8_t nav[DVD_VIDEO_LB_LEN];
        readSectors(m_sector, 1, nav);
        std::uint32_t first = m_sector + 1;
        std::uint32_t count = 0;
        std::uint32_t next = 0;
        const bool navigation = isNavigationPack(nav);
        if (navigation) {
            pci_t pci;
            navRead_PCI(&pci, nav + kPciStartByte);
            if (cell.firstPtm < 0)
                cell.firstPtm = pci.pci_gi.vobu_s_ptm;
            // Far enough past the chapters' end: the rest is not wanted.
            if (cell.start + timestampDelta(pci.pci_gi.vobu_s_ptm, cell.firstPtm) >=
                m_end + kMarginTicks) {
                m_done = true;
                break;
            }
            dsi_t dsi;
            navRead_DSI(&dsi, nav + DSI_START_BYTE);
            // The packs after the navigation pack up to the VOBU's end address.
            count = std::min(dsi.dsi_gi.vobu_ea, cell.lastSector - m_sector);
            // The next VOBU of this angle; past the end of the cell after its last one.
            next = dsi.vobu_sri.next_vobu != SRI_END_OF_CELL
                       ? m_sector + (dsi.vobu_sri.next_vobu & 0x7fffffff)
                       : m_sector + count + 1;
        }
        if (!navigation || count > kMaxVobuSectors || next <= m_sector) {
            // No usable navigation pack: the rest of the cell as it lies on the disc.
            first = m_sector;
            count = std::min(kPlainReadSectors, cell.lastSector - m_sector + 1);
            next = m_sector + count;
        }
        if (cell.streamStart < 0)
            cell.streamStart = m_produced;
        m_latestCell = m_cell;
        m_buffer.resize(static_cast<std::size_t>(count) * DVD_VIDEO_LB_LEN);
        if (count > 0)
            readSectors(first, count, m_buffer.data());
        m_sector = next;
        m_offset = 0;
        m_produced += static_cast<std::int64_t>(m_buffer.size());
        if (count > 0)
            return true;
    }
    m_buffer.clear();
    m_offset = 0;
    return false;
}

int DvdTitleStream::read(std::uint8_t* buffer, int size)
{
    if (size <= 0)
        return 0;
    if (m_offset >= m_buffer.size() && !loadVobu())
        return 0;
    const std::size_t n = std::min(static_cast<std::size_t>(size), m_buffer.size() - m_offset);
    std::memcpy(buffer, m_buffer.data() + m_offset, n);
    m_offset += n;
    return static_cast<int>(n);
}

std::int64_t DvdTitleStream::timelineOf(std::int64_t pos, std::int64_t ts)
{
    if (m_cells.empty() || m_cells[m_latestCell].streamStart < 0)
        return ts;
    std::size_t index = m_latestCell;
    if (pos >= 0) {
        while (index > 0 && m_cells[index].streamStart > pos && m_cells[index - 1].streamStart >= 0)
            --index;
    }
    Cell& cell = m_cells[index];
    if (cell.firstPtm < 0)
        cell.firstPtm = ts & kTimestampMask;
    return cell.start + timestampDelta(ts, cell.firstPtm);
}

// ---- DvdDisc ----

namespace {

std::string resolveDevice(const std::string& device)
{
    if (device.empty()) {
        const std::vector<trellum::platform::OpticalDrive> drives =
            trellum::platform::opticalDrives();
        if (drives.empty())
            throw EngineError("no DVD device given (-dvd-device) and no optical drive found");
        return drives.front().path;
    }
    const std::optional<std::string> path = trellum::platform::resolveDriveText(device);
    if (!path)
        throw EngineError("no optical drive " + device + " (-dvd-device)");
    return *path;
}

} // namespace

DvdDisc::DvdDisc(const std::string& device) : m_path(resolveDevice(device))
{
    struct stat status
    {};
    if (::stat(m_path.c_str(), &status) != 0)
        throw EngineError("cannot open the DVD in " + m_path + ": " + std::strerror(errno));
    m_reader = std::make_shared<DvdReader>(m_path);
}

DvdDisc::~DvdDisc() = default;

int DvdDisc::titleCount() const
{
    return m_reader->vmg()->tt_srpt->nr_of_srpts;
}

int DvdDisc::chapterCount(int number) const
{
    const tt_srpt_t* titles = m_reader->vmg()->tt_srpt;
    return number >= 1 && number <= titles->nr_of_srpts ? titles->title[number - 1].nr_of_ptts : 0;
}

int DvdDisc::angleCount(int number) const
{
    const tt_srpt_t* titles = m_reader->vmg()->tt_srpt;
    return number >= 1 && number <= titles->nr_of_srpts ? titles->title[number - 1].nr_of_angles
                                                        : 0;
}

DvdTitle DvdDisc::title(int number) const
{
    const TitlePlace place = findTitle(*m_reader, number);
    const std::string broken =
        "title " + std::to_string(number) + " of the DVD in " + m_path + " is damaged";
    DvdTitle title;
    title.number = number;
    title.chapterCount = place.chapters->nr_of_ptts;
    title.angleCount = place.info->nr_of_angles;

    // The length: each program chain the chapters play in, once.
    std::set<const pgc_t*> counted;
    std::int64_t length = 0;
    for (int chapter = 1; chapter <= title.chapterCount; ++chapter) {
        const pgc_t* pgc = chapterChain(place, chapter, broken);
        if (counted.insert(pgc).second)
            length += ticks(pgc->playback_time);
    }
    title.duration = static_cast<double>(length) / kClock;

    const vtsi_mat_t* attributes = place.vts->vtsi_mat;
    const video_attr_t& video = attributes->vts_video_attr;
    const bool pal = video.video_format == 1;
    static const int widths[] = {720, 704, 352, 352};
    title.width = widths[video.picture_size & 3];
    title.height = (pal ? 576 : 480) / (video.picture_size == 3 ? 2 : 1);
    title.frameRate = pal ? 25.0 : 30000.0 / 1001.0;
    title.widescreen = video.display_aspect_ratio == 3;

    // The first chapter's program chain says which streams the title uses and where they
    // lie in the program stream.
    const pgc_t* pgc = chapterChain(place, 1, broken);
    const int audioCount = std::min<int>(attributes->nr_of_vts_audio_streams, 8);
    for (int n = 0; n < audioCount; ++n) {
        if (!(pgc->audio_control[n] & 0x8000))
            continue;
        const audio_attr_t& attr = attributes->vts_audio_attr[n];
        const int stream = (pgc->audio_control[n] >> 8) & 7;
        DvdAudioTrack track;
        switch (attr.audio_format) {
        case 0:
            track = {128 + stream, 0x80 + stream, "", "ac3"};
            break;
        case 2:
            track = {stream, 0x1c0 + stream, "", "mpeg1"};
            break;
        case 3:
            track = {stream, 0x1c0 + stream, "", "mpeg2ext"};
            break;
        case 4:
            track = {160 + stream, 0xa0 + stream, "", "lpcm"};
            break;
        case 6:
            track = {136 + stream, 0x88 + stream, "", "dts"};
            break;
        default:
            // SDDS and reserved codes: nothing FFmpeg decodes; listed so that the numbers of
            // the others stay as the disc gives them.
            track = {128 + stream, 0x80 + stream, "", "sdds"};
            break;
        }
        track.language = languageText(attr.lang_code);
        track.channels = attr.channels + 1;
        title.audio.push_back(track);
    }
    const int subtitleCount = std::min<int>(attributes->nr_of_vts_subp_streams, 32);
    for (int n = 0; n < subtitleCount; ++n) {
        const std::uint32_t control = pgc->subp_control[n];
        if (!(control & 0x80000000u))
            continue;
        // The stream for a 4:3 picture, or for the widescreen one on a 16:9 title.
        const int stream = static_cast<int>((control >> (title.widescreen ? 16 : 24)) & 0x1f);
        title.subtitles.push_back(
            {stream, 0x20 + stream, languageText(attributes->vts_subp_attr[n].lang_code)});
    }
    for (std::size_t i = 0; i < title.palette.size(); ++i)
        title.palette[i] = paletteRgb(pgc->palette[i]);
    return title;
}

std::string DvdDisc::volumeId() const
{
    char name[33] = {};
    if (DVDUDFVolumeInfo(m_reader->dvd(), name, sizeof name, nullptr, 0) != 0 &&
        DVDISOVolumeInfo(m_reader->dvd(), name, sizeof name, nullptr, 0) != 0)
        return "";
    return name;
}

std::string DvdDisc::discId() const
{
    unsigned char id[16];
    if (DVDDiscID(m_reader->dvd(), id) != 0)
        return "";
    std::string text;
    for (unsigned char byte : id) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::unique_ptr<DvdTitleStream> DvdDisc::openChapters(int number, int first, int last) const
{
    const TitlePlace place = findTitle(*m_reader, number);
    const std::string name = "dvd://" + std::to_string(number) + " in " + m_path;
    const std::string broken =
        "title " + std::to_string(number) + " of the DVD in " + m_path + " is damaged";
    const int chapters = place.chapters->nr_of_ptts;
    if (first < 1 || first > chapters || last < first)
        throw EngineError("no chapter " + std::to_string(first) + " in " + name + " (it has " +
                          std::to_string(chapters) + " chapters)");
    last = std::min(last, chapters);

    // Every cell of the title, so that the stream can reach a little beyond the chapters.
    std::vector<DvdTitleStream::Cell> cells;
    std::int64_t start = 0;
    std::int64_t chaptersStart = 0;
    std::int64_t chaptersEnd = 0;
    for (int chapter = 1; chapter <= chapters; ++chapter) {
        if (chapter == first)
            chaptersStart = start;
        const pgc_t* pgc = chapterChain(place, chapter, broken);
        const auto [firstCell, lastCell] =
            chapterCells(pgc, place.chapters->ptt[chapter - 1].pgn, broken);
        for (int c = firstCell; c <= lastCell; ++c) {
            const cell_playback_t& playback = pgc->cell_playback[c - 1];
            const bool angleBlock = playback.block_type == BLOCK_TYPE_ANGLE_BLOCK;
            // Of an angle block only the first angle is played.
            if (angleBlock && playback.block_mode != BLOCK_MODE_FIRST_CELL)
                continue;
            if (playback.last_sector < playback.first_sector)
                throw EngineError(broken + ": a cell ends before it starts");
            DvdTitleStream::Cell cell;
            cell.firstSector = playback.first_sector;
            cell.lastSector = playback.last_sector;
            cell.start = start;
            cell.length = ticks(playback.playback_time);
            cell.angleBlock = angleBlock;
            start += cell.length;
            cells.push_back(cell);
        }
        if (chapter == last)
            chaptersEnd = start;
    }
    for (DvdTitleStream::Cell& cell : cells)
        cell.start -= chaptersStart;

    std::vector<std::uint32_t> vobuStarts;
    if (const vobu_admap_t* map = place.vts->vts_vobu_admap) {
        const std::size_t count =
            map->last_byte + 1 > VOBU_ADMAP_SIZE ? (map->last_byte + 1 - VOBU_ADMAP_SIZE) / 4 : 0;
        vobuStarts.assign(map->vobu_start_sectors, map->vobu_start_sectors + count);
        std::sort(vobuStarts.begin(), vobuStarts.end());
    }
    return std::unique_ptr<DvdTitleStream>(
        new DvdTitleStream(m_reader, place.info->title_set_nr, std::move(cells),
                           chaptersEnd - chaptersStart, std::move(vobuStarts), name));
}

// ---- options ----

namespace {

std::optional<int> parseNumber(const std::string& text)
{
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(text);
}

} // namespace

int parseDvdTitle(const std::string& source)
{
    const std::string number = source.size() > 6 ? source.substr(6) : "";
    if (number.empty())
        return 1;
    const std::optional<int> title = parseNumber(number);
    if (!title || *title < 1)
        throw EngineError("bad DVD title " + source + " (dvd://N, N from 1)");
    return *title;
}

ChapterRange parseChapterRange(const std::optional<std::string>& text)
{
    ChapterRange range;
    if (!text)
        return range;
    const std::string::size_type dash = text->find('-');
    const std::optional<int> first = parseNumber(text->substr(0, dash));
    std::optional<int> last = range.last;
    if (dash != std::string::npos && dash + 1 < text->size())
        last = parseNumber(text->substr(dash + 1));
    else if (dash == std::string::npos)
        last = first;
    if (!first || !last || *first < 1 || *last < *first)
        throw EngineError("bad chapter range -chapter " + *text + " (A or A-B, 1 <= A <= B)");
    range.first = *first;
    range.last = *last;
    return range;
}

std::optional<DvdAudioTrack> chosenDvdAudio(const DvdTitle& title,
                                            const std::optional<std::string>& aid,
                                            const std::string& source)
{
    if (!aid)
        return title.audio.empty() ? std::nullopt : std::optional(title.audio.front());
    const std::optional<int> id = parseNumber(*aid);
    if (!id)
        throw EngineError("bad audio stream number -aid " + *aid);
    for (const DvdAudioTrack& track : title.audio) {
        if (track.id == *id)
            return track;
    }
    std::string have;
    for (const DvdAudioTrack& track : title.audio)
        have += (have.empty() ? "" : ", ") + std::to_string(track.id);
    throw EngineError(source + " has no audio stream " + *aid + " (-aid; it has " +
                      (have.empty() ? std::string("none") : have) + ")");
}

std::optional<DvdSubtitleTrack> chosenDvdSubtitle(const DvdTitle& title,
                                                  const std::optional<std::string>& sid,
                                                  const std::string& source)
{
    if (!sid || (!sid->empty() && sid->front() == '-' && parseNumber(sid->substr(1))))
        return std::nullopt;
    const std::optional<int> position = parseNumber(*sid);
    if (!position)
        throw EngineError("bad subtitle number -sid " + *sid);
    if (*position >= static_cast<int>(title.subtitles.size()))
        throw EngineError(source + " has no subtitle " + *sid + " (-sid; it has " +
                          std::to_string(title.subtitles.size()) + ")");
    return title.subtitles[*position];
}

} // namespace mediaengine
