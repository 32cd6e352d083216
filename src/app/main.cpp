#include <QApplication>
#include <QFont>

#include "app/Batch.h"
#include "platform/SignalCleanup.h"
#include "shell/TfrmAboutBox.h"
#include "shell/TfrmKVR.h"

int main(int argc, char** argv)
{
    if (isBatchInvocation(argc, argv))
        return runBatch(argc, argv);

    // Ended by a signal, the window leaves no transfer script behind.
    installSignalCleanup(false);
    QApplication app(argc, argv);
    useInstalledClient();
    // The application's title (taskbar, notification area). Set as the
    // application name, not the display name: on X11 Qt appends a display
    // name to every window title, and the titles of the window and of the
    // message boxes are fixed texts.
    QApplication::setApplicationName(QStringLiteral("Tarvin system przesyłania danych do KVR"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    // The window ends the program when it is closed; a window hidden in the
    // notification area does not.
    QApplication::setQuitOnLastWindowClosed(false);

    TfrmKVR frmKVR;
    auto* frmAboutBox = new TfrmAboutBox(&frmKVR);
    frmKVR.setAboutBox(frmAboutBox);
    frmKVR.show();
    return app.exec();
}
