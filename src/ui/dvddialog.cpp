/*
 * Builds the DVD dialog's seven combo boxes and their form, and serves them to DvdDialogLogic
 * through the DvdDialogView methods. The logic writes entries and selections with setEntries and
 * select and reads them back with selected. The user's choices reach it only through the Drive and
 * Title boxes' activated signals. begin hands the dialog to the logic's start before the dialog is
 * run.
 */
#include "ui/dvddialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace trellum {

DvdDialog::DvdDialog(DvdDialogLogic& logic, QWidget* parent) : QDialog(parent), m_logic(logic)
{
    setWindowTitle(tr("DVD Disc"));
    setObjectName("dvdDialog");
    // The names follow the DvdList order, because box i is found again as list(DvdList) by that
    // same index. Indices 2 and 3, the two chapter boxes, get the narrow 60-pixel minimum.
    const char* names[] = {"driveList",    "titleList",       "chapterFromList", "chapterToList",
                           "subtitleList", "audioStreamList", "audioChannelList"};
    for (std::size_t i = 0; i < kDvdListCount; ++i) {
        auto* box = new QComboBox(this);
        box->setObjectName(names[i]);
        box->setMinimumWidth(i == 2 || i == 3 ? 60 : 200);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        m_lists[i] = box;
    }

    auto* form = new QFormLayout;
    form->addRow(tr("Drive:"), list(DvdList::Drive));
    form->addRow(tr("Title:"), list(DvdList::Title));
    auto* chapters = new QHBoxLayout;
    chapters->addWidget(list(DvdList::ChapterFrom));
    chapters->addWidget(new QLabel(tr("To:"), this));
    chapters->addWidget(list(DvdList::ChapterTo));
    chapters->addStretch();
    form->addRow(tr("Chapter  From:"), chapters);
    form->addRow(tr("Subtitle:"), list(DvdList::Subtitle));
    form->addRow(tr("Audio Stream:"), list(DvdList::AudioStream));
    form->addRow(tr("Audio Channel:"), list(DvdList::AudioChannel));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Only the user's picks reach the logic: the lists the logic fills report nothing.
    connect(list(DvdList::Drive), &QComboBox::activated, this, [this] { m_logic.driveChanged(); });
    connect(list(DvdList::Title), &QComboBox::activated, this, [this] { m_logic.titleChanged(); });
}

bool DvdDialog::begin()
{
    // Returns whatever the logic's start reports; the header's example treats false as no drive.
    return m_logic.start(*this);
}

void DvdDialog::setEntries(DvdList which, const std::vector<std::string>& entries)
{
    QComboBox* box = list(which);
    // The blocker covers the clear and every addItem, and ends when quiet goes out of scope.
    const QSignalBlocker quiet(box);
    box->clear();
    for (const std::string& text : entries)
        box->addItem(QString::fromStdString(text));
}

void DvdDialog::select(DvdList which, int index)
{
    const QSignalBlocker quiet(list(which));
    // An index of -1 leaves the box showing no entry.
    list(which)->setCurrentIndex(index);
}

int DvdDialog::selected(DvdList which)
{
    // -1 when the box is empty or nothing is selected.
    return list(which)->currentIndex();
}

} // namespace trellum
