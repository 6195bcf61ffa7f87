#pragma once

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;

namespace trellum {

class OverwriteChoice;

// "Output File Overwrite": the group "Output file overwtite type" with its three radio
// buttons, OK and Cancel. Opens on the choice's pending value; a click picks, OK accepts
// (the choice stores and saves it), Cancel leaves the choice alone.
class OverwriteDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OverwriteDialog(OverwriteChoice& choice, QWidget* parent = nullptr);
};

// "Set Output File Name": "Please input output file name:", an empty edit box, OK and
// Cancel. OK stays disabled while the name is empty or holds a '/', which would name a
// folder rather than a file.
class OutputNameDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OutputNameDialog(QWidget* parent = nullptr);
    std::string typedName() const;

private:
    QLineEdit* m_name;
    QPushButton* m_ok;
};

// "About...": the given text lines above an OK button.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(const std::vector<std::string>& lines, QWidget* parent = nullptr);
};

} // namespace trellum
