/*
 * Lets the user pick a directory and offers to create one that does not exist yet. choose takes
 * one of two routes: a handler stored in a function-local static, set by setHandler and used by
 * DirectoryChooserStub, or the widget-based dialog below. Both routes go through offerCreation
 * before returning. The result is a cleaned path, or empty when the user cancels or declines.
 */
#include "shell/DirectoryChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "shell/MessageBox.h"

namespace {

DirectoryChooser::Handler& currentHandler()
{
    // Shared by choose and setHandler; while it is empty, choose opens the real dialog.
    static DirectoryChooser::Handler handler;
    return handler;
}

// Qt's own chooser refuses a typed directory that does not exist; this one
// offers to create it first and stays open when the user declines.
class CreatingDirectoryDialog : public QFileDialog {
public:
    CreatingDirectoryDialog(QWidget* parent, const QString& startDirectory)
        : QFileDialog(parent, QStringLiteral("Wybierz katalog"), startDirectory)
    {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, true);
        // The widget dialog is used, so the label texts set below are shown.
        setOption(QFileDialog::DontUseNativeDialog, true);
        setAcceptMode(QFileDialog::AcceptOpen);
        setLabelText(QFileDialog::Accept, QStringLiteral("Wybierz"));
        setLabelText(QFileDialog::Reject, QStringLiteral("Anuluj"));
        setLabelText(QFileDialog::LookIn, QStringLiteral("Szukaj w:"));
        setLabelText(QFileDialog::FileName, QStringLiteral("Katalog:"));
    }

    void accept() override
    {
        const QStringList files = selectedFiles();
        // A typed path that is not a directory goes to offerCreation. If the user declines or
        // creation fails, accept is skipped and the dialog stays open.
        if (!files.isEmpty() && !QFileInfo(files.first()).isDir() &&
            !DirectoryChooser::offerCreation(this, files.first()))
            return;
        QFileDialog::accept();
    }
};

}  // namespace

QString DirectoryChooser::choose(QWidget* parent, const QString& startDirectory)
{
    if (currentHandler()) {
        const QString path = currentHandler()(startDirectory);
        // An empty answer from the handler means cancel; a declined creation also returns empty.
        if (path.isEmpty() || !offerCreation(parent, path))
            return {};
        return QDir::cleanPath(path);
    }

    CreatingDirectoryDialog dialog(parent, startDirectory);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    // The first selected entry must be a directory by now, or nothing is returned.
    if (files.isEmpty() || !QFileInfo(files.first()).isDir())
        return {};
    return QDir::cleanPath(files.first());
}

bool DirectoryChooser::offerCreation(QWidget* parent, const QString& path)
{
    const QFileInfo info(path);
    // An existing directory needs no question.
    if (info.isDir())
        return true;
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(info.absoluteFilePath()));
    // An existing file of that name is an error, and nothing is created.
    if (info.exists()) {
        MessageBox::show(parent, QStringLiteral("„%1” nie jest katalogiem.").arg(shown),
                         QStringLiteral("Błąd!"), MessageIcon::Error);
        return false;
    }
    const QMessageBox::StandardButton answer =
        MessageBox::show(parent, QStringLiteral("Katalog „%1” nie istnieje. Utworzyć go?").arg(shown),
                         QStringLiteral("Potwierdzenie"), MessageIcon::Warning,
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return false;
    // mkpath also creates any missing parent directories.
    if (!QDir().mkpath(info.absoluteFilePath())) {
        MessageBox::show(parent, QStringLiteral("Nie można utworzyć katalogu „%1”.").arg(shown),
                         QStringLiteral("Błąd!"), MessageIcon::Error);
        return false;
    }
    return true;
}

void DirectoryChooser::setHandler(Handler handler)
{
    currentHandler() = std::move(handler);
}

DirectoryChooserStub::DirectoryChooserStub()
{
    // Each call records its start directory and hands out the next queued answer. Once the queue
    // is empty, it answers "", which choose treats as cancel.
    DirectoryChooser::setHandler([this](const QString& startDirectory) {
        startDirectories.push_back(startDirectory);
        if (answers.empty())
            return QString();
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    });
}

DirectoryChooserStub::~DirectoryChooserStub()
{
    // Clearing the handler makes later choose calls open the real dialog again.
    DirectoryChooser::setHandler({});
}
