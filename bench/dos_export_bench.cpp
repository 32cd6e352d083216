// The DOS-edition statement export of both kinds from an FK directory: the
// files read once (DosFkData), one walk over the rows, and both statements
// written as the package pipeline writes them (exportStatements), with the
// time of each and the peak memory of the process. The statements are
// written with the feed's summary on (their totals and the balances records
// that no row carries).
//
//   bench_dos_export FK_DIR [--period P] [--lists WYD,DOCH,PLAN,ZAN] [--reads N]
//
// With --reads N the files are read N times and the shortest time is shown;
// with --reads-only no statement is written.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "export/DosFkSource.h"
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
        std::fprintf(stderr, "usage: bench_dos_export FK_DIR [--period P] [--lists WYD,DOCH,PLAN,ZAN]\n");
        return 2;
    }
    int period = 12;
    QStringList lists = {"1300", "1301", "998", "201"};
    int reads = 1;
    const bool readsOnly = args.contains("--reads-only");
    for (qsizetype i = 2; i + 1 < args.size(); ++i) {
        if (args[i] == "--period")
            period = args[i + 1].toInt();
        else if (args[i] == "--lists")
            lists = args[i + 1].split(',');
        else if (args[i] == "--reads")
            reads = std::max(1, args[i + 1].toInt());
    }
    while (lists.size() < 4)
        lists << lists.last();

    QTemporaryDir start;
    QDir(start.path()).mkpath("BENCH");
    ExportSettings settings;
    settings.startDir = start.path();
    settings.fkDirectory = QFileInfo(args[1]).absoluteFilePath();
    settings.year = "2010";
    settings.partNumber = "85";
    settings.listWyd = lists[0] + ',';
    settings.listDoch = lists[1] + ',';
    settings.listPlan = lists[2] + ',';
    settings.listZan = lists[3] + ',';
    settings.charStandard = 2;

    std::printf("FK: %s, period %d, lists %s\n", qPrintable(settings.fkDirectory), period,
                qPrintable(lists.join(' ')));
    try {
        QElapsedTimer timer;
        qint64 readMs = -1;
        for (int i = 1; i < reads; ++i) {
            timer.start();
            const DosFkData data(settings, period);
            const qint64 ms = timer.elapsed();
            readMs = readMs < 0 ? ms : std::min(readMs, ms);
        }
        timer.start();
        const DosFkData data(settings, period);
        readMs = readMs < 0 ? timer.elapsed() : std::min(readMs, timer.elapsed());
        timer.restart();
        CountingFeedback feedback;
        long rows = 0;
        data.walk([&rows](const StatementRow&) { ++rows; }, feedback);
        std::printf("reading kpk.dbf and kso.dbf once: %lld ms; one walk: %lld ms, %ld rows of %d accounts\n",
                    static_cast<long long>(readMs), static_cast<long long>(timer.elapsed()), rows,
                    feedback.m_maximum);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (readsOnly)
        return 0;

    CountingFeedback feedback;
    QElapsedTimer timer;
    timer.start();
    FeedSummary summary;
    const std::vector<int> results = exportStatements(settings, "BENCH", {{"PBD", "PBD"}, {"STK", "STK"}},
                                                      period, feedback, nullptr, &summary);
    const qint64 ms = timer.elapsed();
    int failures = results.size() == 2 ? 0 : 1;
    for (const int result : results)
        failures += result == 1 ? 0 : 1;
    if (summary.leftOut)
        std::printf("left out: %d records of %zu accounts\n", summary.leftOut->records,
                    summary.leftOut->accounts.size());
    std::printf("both statements (exportStatements): %lld ms, %lld + %lld bytes written\n",
                static_cast<long long>(ms),
                static_cast<long long>(QFileInfo(start.path() + "/BENCH/PBD.csv").size()),
                static_cast<long long>(QFileInfo(start.path() + "/BENCH/STK.csv").size()));
    std::printf("peak memory %ld MiB\n", peakKilobytes() / 1024);
    return failures ? 1 : 0;
}
