/*
 * Drives the DVD dialog's lists through a DvdDialogView and builds the DvdSelection handed back on
 * OK. start must come first: it stores the view that every later call uses. Each probe runs the
 * engine on one title of the chosen drive through the object's own channel. Only a probe that
 * finds a positive duration refills the title, chapter, subtitle and audio lists, and setEntries
 * keeps a copy of each list so accept can tell the "none" entries apart.
 */
#include "dvd/dvddialoglogic.h"

#include "app/dialogs.h"
#include "engine/engineinterface.h"

#include <algorithm>
#include <utility>

namespace trellum {

namespace {

// Gives the texts "1" to "count", or an empty list when count is 0 or less.
std::vector<std::string> numbers(int count)
{
    std::vector<std::string> texts;
    for (int i = 1; i <= count; ++i)
        texts.push_back(std::to_string(i));
    return texts;
}

} // namespace

const std::vector<std::string>& DvdDialogLogic::audioChannelEntries()
{
    // The positions match DvdSelection::audioChannel, which accept takes as the selected index.
    static const std::vector<std::string> entries{"default", "stereo", "left channel",
                                                  "right channel"};
    return entries;
}

DvdDialogLogic::DvdDialogLogic(const EngineLocation& engine, Dialogs& dialogs,
                               std::vector<std::string> driveTexts)
    : m_engine(engine), m_dialogs(dialogs), m_drives(std::move(driveTexts))
{}

void DvdDialogLogic::setEntries(DvdList list, std::vector<std::string> entries, int selected)
{
    // The view gets the list and its selection first; the copy kept in m_entries is what entries()
    // and accept read.
    m_view->setEntries(list, entries);
    m_view->select(list, selected);
    m_entries[static_cast<std::size_t>(list)] = std::move(entries);
}

bool DvdDialogLogic::start(DvdDialogView& view)
{
    m_view = &view;
    // The audio channels and drives are listed before the drive check, so they show even when
    // there is no drive.
    setEntries(DvdList::AudioChannel, audioChannelEntries(), 0);
    setEntries(DvdList::Drive, m_drives, -1);
    if (m_drives.empty()) {
        m_dialogs.message("No CD/DVD drive exists.");
        return false;
    }
    if (m_drives.size() == 1) {
        if (probe(" dvd://1 -dvd-device " + m_drives.front() + " ")) {
            const MediaInfo& info = m_channel.mediaInfo();
            setEntries(DvdList::Title, numbers(info.title_count), 0);
            fillChaptersAndStreams(1);
        }
        // The single drive is selected whether or not its probe found a title.
        m_view->select(DvdList::Drive, 0);
    }
    return true;
}

bool DvdDialogLogic::probe(const std::string& source)
{
    probeSource(m_channel, m_engine, source, true, m_dialogs);
    return m_channel.duration() > 0.0;
}

void DvdDialogLogic::fillChaptersAndStreams(int title)
{
    const MediaInfo& info = m_channel.mediaInfo();
    const int chapters =
        title >= 1 && title <= MediaInfo::kMaxTitles ? info.chapter_counts[title - 1] : 0;
    setEntries(DvdList::ChapterFrom, numbers(chapters), 0);
    // The To list starts on the last chapter, so 12 chapters give the range 1 to 12; with no
    // chapters both lists are empty and To selects -1.
    setEntries(DvdList::ChapterTo, numbers(chapters), chapters - 1);

    std::vector<std::string> subtitles = info.subtitleListTexts();
    // Both lists end in "none", which lies past the real subtitles and past the ids copied into
    // m_audioIds, so picking it gives -1 in accept.
    subtitles.push_back("none");
    setEntries(DvdList::Subtitle, std::move(subtitles), 0);

    std::vector<std::string> audio = info.audioListTexts();
    audio.push_back("none");
    setEntries(DvdList::AudioStream, std::move(audio), 0);
    m_audioIds.assign(info.audio_ids, info.audio_ids + info.audioCount());
}

std::string DvdDialogLogic::chosenDrive()
{
    const int drive = m_view->selected(DvdList::Drive);
    if (drive < 0 || static_cast<std::size_t>(drive) >= m_drives.size())
        return {};
    return m_drives[static_cast<std::size_t>(drive)];
}

void DvdDialogLogic::driveChanged()
{
    const std::string drive = chosenDrive();
    // An empty drive or a failed probe leaves every list as it was.
    if (drive.empty() || !probe(" dvd://1 -dvd-device " + drive + " "))
        return;
    setEntries(DvdList::Title, numbers(m_channel.mediaInfo().title_count), 0);
    fillChaptersAndStreams(1);
}

void DvdDialogLogic::titleChanged()
{
    const std::string drive = chosenDrive();
    const int title = m_view->selected(DvdList::Title) + 1;
    if (drive.empty() || title < 1 ||
        !probe(" dvd://" + std::to_string(title) + " -dvd-device " + drive + " "))
        return;
    fillChaptersAndStreams(title);
}

DvdSelection DvdDialogLogic::accept()
{
    DvdSelection selection;
    // Only a successful probe fills the title list, so an empty one means no playable title and
    // the drive text stays empty.
    if (!m_drives.empty() && !entries(DvdList::Title).empty())
        selection.driveText = chosenDrive();
    selection.audioChannel = std::max(0, m_view->selected(DvdList::AudioChannel));

    const int audio = m_view->selected(DvdList::AudioStream);
    if (audio >= 0 && static_cast<std::size_t>(audio) < m_audioIds.size())
        selection.audioStream = m_audioIds[static_cast<std::size_t>(audio)];
    const int subtitle = m_view->selected(DvdList::Subtitle);
    const int subtitleEntries = static_cast<int>(entries(DvdList::Subtitle).size());
    // With 3 subtitles the list holds 4 entries; index 3, the "none" entry, gives -1.
    selection.subtitle = subtitle >= 0 && subtitle < subtitleEntries - 1 ? subtitle : -1;

    selection.firstChapter = m_view->selected(DvdList::ChapterFrom) + 1;
    selection.lastChapter = m_view->selected(DvdList::ChapterTo) + 1;
    // "From 5 to 3" means chapters 3 to 5: the engine takes a range only in order.
    if (selection.firstChapter > selection.lastChapter)
        std::swap(selection.firstChapter, selection.lastChapter);
    selection.title = m_view->selected(DvdList::Title) + 1;
    return selection;
}

} // namespace trellum
