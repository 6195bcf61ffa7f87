#pragma once

#include <QString>
#include <QStringList>

#include <string>

class QWidget;

namespace trellum {

// The file and folder choosers of the main window: Qt file dialogs, so that tests can find
// and answer them like any other modal window.

// Qt's name filters for a filter text "Label|*.a;*.b|...||": "Label (*.a *.b)", in order.
QStringList qtNameFilters(const std::string& filter);

// Existing files, several at once; empty when cancelled. lastFolder is where the chooser
// opens, and becomes the folder of the choice.
QStringList chooseFiles(QWidget* parent, const QString& title, const std::string& filter,
                        QString& lastFolder);

// One file to open (it must exist) or to save (replacing an existing one is asked first);
// defaultExtension is added to a name typed without one. Empty when cancelled.
QString chooseFile(QWidget* parent, const QString& title, const std::string& filter,
                   const std::string& defaultExtension, bool save, QString& lastFolder);

// A folder, opening in startFolder when it exists; empty when cancelled.
QString chooseFolder(QWidget* parent, const QString& prompt, const QString& startFolder);

} // namespace trellum
