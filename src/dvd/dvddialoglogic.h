#pragma once

#include "media/enginechannel.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace trellum {

class Dialogs;
struct EngineLocation;

// What the "DVD Disc" dialog hands back on OK.
struct DvdSelection
{
    std::string driveText;         // the chosen drive as listed ("D:/"); empty: nothing to add
    std::int32_t audioChannel = 0; // 0 default, 1 stereo, 2 left channel, 3 right channel
    std::int32_t audioStream = -1; // the engine's id of the chosen audio stream; -1 none
    std::int32_t subtitle = -1;    // the position (from 0) of the chosen subtitle; -1 none
    std::int32_t lastChapter = 0;  // from 1
    std::int32_t firstChapter = 0; // from 1
    std::int32_t title = 0;        // from 1

    bool operator==(const DvdSelection&) const = default;
};

// The drop-down lists of the dialog.
enum class DvdList
{
    Drive,
    Title,
    ChapterFrom,
    ChapterTo,
    Subtitle,
    AudioStream,
    AudioChannel,
};
inline constexpr std::size_t kDvdListCount = 7;

// The dialog's window: it shows the lists and reports the user's picks of a drive or a
// title to DvdDialogLogic (driveChanged, titleChanged); setting entries or a selection from
// here never reports.
class DvdDialogView
{
public:
    virtual ~DvdDialogView() = default;
    virtual void setEntries(DvdList list, const std::vector<std::string>& entries) = 0;
    // index -1: nothing selected.
    virtual void select(DvdList list, int index) = 0;
    virtual int selected(DvdList list) = 0;
};

// The "DVD Disc" dialog's logic: the optical drives, the probes of the disc (at the start
// with one drive, on a drive change, on a title change) and the lists they fill, and the
// selection on OK. It owns its own engine channel; its probes leave videoinfo.dat behind,
// from which the new job takes its length and picture size.
class DvdDialogLogic
{
public:
    // The audio channel entries, in order.
    static const std::vector<std::string>& audioChannelEntries();

    // driveTexts: the optical drives as the dialog lists them ("D:/", "E:/", ...).
    DvdDialogLogic(const EngineLocation& engine, Dialogs& dialogs,
                   std::vector<std::string> driveTexts);

    // Fills the dialog. Without a drive: "No CD/DVD drive exists." and false; the dialog
    // then closes as if OK was pressed, with an empty drive text. One drive is selected
    // and probed at once; of several, none is selected until the user picks one.
    bool start(DvdDialogView& view);
    // The user picked a drive or a title: the disc is probed again and, when it holds a
    // playable title, the lists are filled anew.
    void driveChanged();
    void titleChanged();
    // OK: the selection; an empty drive text when there is no drive or no title.
    DvdSelection accept();

    // The entries each list holds now.
    const std::vector<std::string>& entries(DvdList list) const
    {
        return m_entries[static_cast<std::size_t>(list)];
    }

private:
    void setEntries(DvdList list, std::vector<std::string> entries, int selected);
    // Probes source; true when it found a title with a positive length.
    bool probe(const std::string& source);
    void fillChaptersAndStreams(int title);
    std::string chosenDrive();

    const EngineLocation& m_engine;
    Dialogs& m_dialogs;
    DvdDialogView* m_view = nullptr;
    EngineChannel m_channel;
    std::vector<std::string> m_drives;
    std::array<std::vector<std::string>, kDvdListCount> m_entries;
    std::vector<std::int32_t> m_audioIds; // of the last successful probe
};

} // namespace trellum
