/*
 * Wraps QFileDialog in three modal choosers and turns the program's filter text into Qt name
 * filters. Each chooser names its dialog and sets its mode. It then opens in a remembered or given
 * folder through openIn and returns an empty result when cancelled. chooseFiles and chooseFile
 * write the folder of the choice back into the caller's lastFolder, so the next chooser opens
 * there.
 */
#include "ui/filechoosers.h"

#include "app/mainwindowview.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace trellum {

QStringList qtNameFilters(const std::string& filter)
{
    QStringList filters;
    for (const FileFilterEntry& entry : fileFilterEntries(filter)) {
        // An entry labelled Video with the patterns *.avi and *.mp4 becomes "Video (*.avi *.mp4)",
        // the patterns joined by single spaces.
        QStringList patterns;
        for (const std::string& pattern : entry.patterns)
            patterns.push_back(QString::fromStdString(pattern));
        // Qt reads the patterns from the last parentheses, so a label that names its
        // patterns in its own parentheses keeps them as text.
        filters.push_back(QString::fromStdString(entry.label) + " (" + patterns.join(' ') + ")");
    }
    return filters;
}

namespace {

void openIn(QFileDialog& dialog, const QString& folder)
{
    // An empty path, or one that is not a folder (one deleted since, say), falls back to the home
    // folder.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog.setDirectory(folder);
    else
        dialog.setDirectory(QDir::home());
}

} // namespace

QStringList chooseFiles(QWidget* parent, const QString& title, const std::string& filter,
                        QString& lastFolder)
{
    QFileDialog dialog(parent, title);
    dialog.setObjectName("chooseFiles");
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(qtNameFilters(filter));
    openIn(dialog, lastFolder);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    // lastFolder changes only when something was chosen, and then to the folder of the first file.
    if (!files.isEmpty())
        lastFolder = QFileInfo(files.front()).absolutePath();
    return files;
}

QString chooseFile(QWidget* parent, const QString& title, const std::string& filter,
                   const std::string& defaultExtension, bool save, QString& lastFolder)
{
    QFileDialog dialog(parent, title);
    dialog.setObjectName(save ? "chooseFileToSave" : "chooseFileToOpen");
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts any name; opening accepts only an existing file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(qtNameFilters(filter));
    // Qt adds this suffix to a typed name that has none.
    dialog.setDefaultSuffix(QString::fromStdString(defaultExtension));
    openIn(dialog, lastFolder);
    // The emptiness check keeps front() from being called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString file = dialog.selectedFiles().front();
    lastFolder = QFileInfo(file).absolutePath();
    return file;
}

QString chooseFolder(QWidget* parent, const QString& prompt, const QString& startFolder)
{
    QFileDialog dialog(parent, prompt);
    dialog.setObjectName("chooseFolder");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    openIn(dialog, startFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // cleanPath drops redundant separators and resolves "." and "..", so "/home/a/../b/" comes
    // back as "/home/b".
    return QDir::cleanPath(dialog.selectedFiles().front());
}

} // namespace trellum
