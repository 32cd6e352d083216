// The DOS-edition statement export of both kinds from an FK directory: the
// files read once (DosFkData), one walk over the rows, and both statements
// written as the package pipeline writes them (exportStatements), with the
// time of each and the peak memory of the process. The statements are
// written with the feed's summary on (their totals and the balances records
// that no row carries), and its lines for the terminal are made.
//
//   bench_dos_export FK_DIR [--period P] [--lists WYD,DOCH,PLAN,ZAN] [--reads N]
//                    [--reads-only] [--without-summary]
//
// With --reads N the files are read N times first and the shortest times are
// shown (0: the statements alone, as a feed writes them in a fresh process);
// with --reads-only no statement is written; with --without-summary the
// statements are written (and the files read) as a feed without its summary
// would: the balances records that no row carries are not counted.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "fk/dos/DosFkSource.h"
#include "package/ExportStatement.h"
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

// Reads the files `reads` times and prints the shortest times: of the
// reading, of one walk over the rows, and of taking the accounts left out
// from it (the first ten, as the terminal shows them, then all of them, as
// --json and the viewer do). False when the files cannot be read.
bool timeReadings(const ExportSettings& settings, int period, int reads, DosFkData::LeftOut leftOutMode)
{
    try {
        QElapsedTimer timer;
        qint64 readMs = -1;
        qint64 firstMs = -1;
        qint64 allMs = -1;
        const auto shortest = [](qint64& best, qint64 ms) { best = best < 0 ? ms : std::min(best, ms); };
        std::unique_ptr<const DosFkData> data;
        for (int i = 0; i < reads; ++i) {
            data.reset();
            timer.start();
            data = std::make_unique<const DosFkData>(settings, period, leftOutMode);
            shortest(readMs, timer.elapsed());
            const std::optional<LeftOutSummary> leftOut = data->leftOut().summary;
            if (!leftOut)
                continue;
            timer.start();
            qsizetype characters = 0;
            for (size_t a = 0; a < leftOut->accounts.size() && a < 10; ++a)
                characters += leftOut->accounts[a].account.size();
            shortest(firstMs, timer.elapsed());
            timer.start();
            for (const LeftOutAccount& account : leftOut->accounts)
                characters += account.account.size() + account.name.size();
            shortest(allMs, timer.elapsed());
            if (characters < 0)
                return false;
        }
        timer.start();
        CountingFeedback feedback;
        long rows = 0;
        data->walk([&rows](const StatementRow&) { ++rows; }, feedback);
        std::printf("reading kpk.dbf and kso.dbf once: %lld ms; one walk: %lld ms, %ld rows of %d accounts\n",
                    static_cast<long long>(readMs), static_cast<long long>(timer.elapsed()), rows,
                    feedback.m_maximum);
        if (firstMs >= 0)
            std::printf("accounts left out: the first ten %lld ms, all of them %lld ms\n",
                        static_cast<long long>(firstMs), static_cast<long long>(allMs));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
    return true;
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
    const bool withSummary = !args.contains("--without-summary");
    const DosFkData::LeftOut leftOutMode = withSummary ? DosFkData::LeftOut::Count : DosFkData::LeftOut::Skip;
    for (qsizetype i = 2; i + 1 < args.size(); ++i) {
        if (args[i] == "--period")
            period = args[i + 1].toInt();
        else if (args[i] == "--lists")
            lists = args[i + 1].split(',');
        else if (args[i] == "--reads")
            reads = std::max(0, args[i + 1].toInt());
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
    if (reads > 0 && !timeReadings(settings, period, reads, leftOutMode))
        return 1;
    if (readsOnly)
        return 0;

    CountingFeedback feedback;
    QElapsedTimer timer;
    timer.start();
    FeedSummary summary;
    const std::vector<int> results =
        exportStatements(settings, "BENCH", {{"PBD", "PBD"}, {"STK", "STK"}}, period, feedback, nullptr,
                         withSummary ? &summary : nullptr);
    if (withSummary && feedSummaryLines(summary).isEmpty())
        return 1;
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
