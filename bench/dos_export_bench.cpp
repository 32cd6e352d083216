// The DOS-edition statement export of both kinds (PBD, then STK, as the
// package pipeline makes them) from an FK directory, with the time of each
// and the peak memory of the process.
//
//   bench_dos_export FK_DIR [--period P]

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "export/ExportStatement.h"
#include "platform/Feedback.h"

namespace {

class CountingFeedback : public NullFeedback {
public:
    void setProgress(int maximum, int) override
    {
        m_maximum = maximum;
        ++m_steps;
    }
    void message(const QString& text, const QString&, MessageIcon) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    int m_maximum = 0;
    long m_steps = 0;
};

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_dos_export FK_DIR [--period P]\n");
        return 2;
    }
    int period = 12;
    const int at = int(args.indexOf("--period"));
    if (at > 0 && at + 1 < args.size())
        period = args[at + 1].toInt();

    QTemporaryDir start;
    QDir(start.path()).mkpath("BENCH");
    ExportSettings settings;
    settings.startDir = start.path();
    settings.fkDirectory = QFileInfo(args[1]).absoluteFilePath();
    settings.year = "2010";
    settings.partNumber = "85";
    settings.listWyd = "1300,";
    settings.listDoch = "1301,";
    settings.listPlan = "998,";
    settings.listZan = "998,";
    settings.charStandard = 2;

    std::printf("FK: %s, period %d\n", qPrintable(settings.fkDirectory), period);
    QElapsedTimer total;
    total.start();
    int failures = 0;
    for (const QString& kind : {QStringLiteral("PBD"), QStringLiteral("STK")}) {
        CountingFeedback feedback;
        QElapsedTimer timer;
        timer.start();
        const int result = exportStatement(settings, "BENCH", kind, period, kind, feedback, nullptr);
        const qint64 ms = timer.elapsed();
        const QFileInfo file(start.path() + "/BENCH/" + kind + ".csv");
        std::printf("%s: result %d, %lld ms, %d chart records, %lld bytes written, peak so far %ld MiB\n",
                    qPrintable(kind), result, static_cast<long long>(ms), feedback.m_maximum,
                    static_cast<long long>(file.size()), peakKilobytes() / 1024);
        failures += result == 1 ? 0 : 1;
    }
    std::printf("both statements: %lld ms, peak memory %ld MiB\n", static_cast<long long>(total.elapsed()),
                peakKilobytes() / 1024);
    return failures ? 1 : 0;
}
