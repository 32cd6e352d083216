#include <QApplication>
#include <QFont>
#include <cstring>

#include "app/Batch.h"
#include "app/MenuStart.h"
#include "shell/MessageBox.h"
#include "platform/SignalCleanup.h"
#include "shell/TfrmAboutBox.h"
#include "shell/TfrmKVR.h"

int main(int argc, char** argv)
{
    if (isBatchInvocation(argc, argv))
        return runBatch(argc, argv);

    // The desktop entry's option is ours, not the toolkit's.
    bool fromMenu = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kMenuStartOption) == 0) {
            fromMenu = true;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }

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

    if (fromMenu) {
        const QString problem = enterMenuStartDirectory();
        if (!problem.isEmpty()) {
            MessageBox::show(nullptr, problem, QStringLiteral("Błąd"), MessageIcon::Error);
            return 1;
        }
    }

    TfrmKVR frmKVR;
    auto* frmAboutBox = new TfrmAboutBox(&frmKVR);
    frmKVR.setAboutBox(frmAboutBox);
    frmKVR.show();
    return app.exec();
}
