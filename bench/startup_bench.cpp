// Start-up of the window as the program does it, timed to the window's
// first paint: the process's current directory is the start-up directory
// (with its config_kvr.ini). Prints the milliseconds from main() to the
// application object, the built window and the first paint, then quits.
//
//   QT_QPA_PLATFORM=offscreen bench_startup

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFont>
#include <QTimer>
#include <cstdio>

#include "shell/TfrmAboutBox.h"
#include "shell/TfrmKVR.h"

namespace {

// Quits the application at the first paint of the watched window.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer& clock) : m_clock(clock) {}
    qint64 at = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && at < 0) {
            at = m_clock.elapsed();
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& m_clock;
};

}  // namespace

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();

    // As the program's main() sets the application up.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvin system przesyłania danych do KVR"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    QApplication::setQuitOnLastWindowClosed(false);
    const qint64 appReady = clock.elapsed();

    TfrmKVR frmKVR;
    auto* frmAboutBox = new TfrmAboutBox(&frmKVR);
    frmKVR.setAboutBox(frmAboutBox);
    const qint64 built = clock.elapsed();

    FirstPaint firstPaint(clock);
    frmKVR.installEventFilter(&firstPaint);
    frmKVR.show();
    // Nothing painted within ten seconds counts as a failure.
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    app.exec();

    if (firstPaint.at < 0) {
        std::fprintf(stderr, "the window was not painted\n");
        return 1;
    }
    std::printf("application %lld ms, window built %lld ms, first paint %lld ms\n",
                static_cast<long long>(appReady), static_cast<long long>(built),
                static_cast<long long>(firstPaint.at));
    return 0;
}
