#pragma once

#include "dvd/dvddialoglogic.h"

#include <QDialog>

#include <array>

class QComboBox;

namespace trellum {

// The "DVD Disc" dialog: seven drop-down lists (Drive, Title, Chapter From and To, Subtitle,
// Audio Stream, Audio Channel) with their labels, OK and Cancel. It draws and forwards:
// DvdDialogLogic fills the lists and probes the disc when the user picks a drive or a title.
//
// How the main window uses it:
//   DvdDialog dialog(logic, this);
//   if (!dialog.begin()) return logic.accept();          // no drive: closed as if by OK
//   return dialog.exec() == QDialog::Accepted ? logic.accept() : nothing;
class DvdDialog : public QDialog, public DvdDialogView
{
    Q_OBJECT

public:
    explicit DvdDialog(DvdDialogLogic& logic, QWidget* parent = nullptr);

    // Lets the logic fill the lists (probing a single drive's disc); false when there is no
    // drive.
    bool begin();

    QComboBox* list(DvdList which) const { return m_lists[static_cast<std::size_t>(which)]; }

    // --- DvdDialogView
    void setEntries(DvdList list, const std::vector<std::string>& entries) override;
    void select(DvdList list, int index) override;
    int selected(DvdList list) override;

private:
    DvdDialogLogic& m_logic;
    std::array<QComboBox*, kDvdListCount> m_lists{};
};

} // namespace trellum
