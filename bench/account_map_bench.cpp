// The account map of an FK chart of accounts: iFKGenKont into a temporary
// start-up directory, against one plain walk of kpk.dbf through the same
// table reader (the part of the run that is only reading the file). Each is
// run several times; the best and the median are printed. Then the map of
// the same chart with its records in shuffled physical order (a copy of
// kpk.dbf in a temporary directory), where the sorting and the walk in
// account order get no help from the file's order.
//
//   bench_account_map FK_DIR [--runs N]

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "accountmap/AccountMap.h"
#include "platform/DbfTable.h"
#include "platform/Error.h"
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

struct Times {
    std::vector<double> ms;
    void add(qint64 nanoseconds) { ms.push_back(double(nanoseconds) / 1e6); }
    double best() const { return *std::min_element(ms.begin(), ms.end()); }
    double median() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// Every live record's account number and name, as the generator reads them.
qsizetype readOnly(const QString& path)
{
    DbfTable table(path);
    const int account = table.requireField("SYM_KONTA");
    const int name = table.requireField("NAZW_KONTA");
    qsizetype bytes = 0;
    while (table.next())
        bytes += table.textView(account).size() + table.textView(name).size();
    return bytes;
}

// A copy of the dBASE file in `directory` with its records in a shuffled
// order (the same every time).
bool writeShuffledCopy(const QString& path, const QString& directory)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    if (bytes.size() < 12)
        return false;
    const auto* h = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype count = qsizetype(h[4] | h[5] << 8 | h[6] << 16 | quint32(h[7]) << 24);
    const qsizetype headerLength = h[8] | h[9] << 8;
    const qsizetype recordLength = h[10] | h[11] << 8;
    if (recordLength < 1 || headerLength + count * recordLength > bytes.size())
        return false;
    std::vector<qsizetype> order(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(1));
    QByteArray shuffled = bytes;
    for (qsizetype i = 0; i < count; ++i)
        std::copy_n(bytes.constData() + headerLength + order[size_t(i)] * recordLength, recordLength,
                    shuffled.data() + headerLength + i * recordLength);
    QFile out(directory + QStringLiteral("/kpk.dbf"));
    return out.open(QIODevice::WriteOnly) && out.write(shuffled) == shuffled.size();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_account_map FK_DIR [--runs N]\n");
        return 2;
    }
    int runs = 5;
    const int at = int(args.indexOf("--runs"));
    if (at > 0 && at + 1 < args.size())
        runs = std::max(1, args[at + 1].toInt());

    QTemporaryDir start;
    AccountMapRequest request;
    request.startDir = start.path();
    request.fkDirectory = QFileInfo(args[1]).absoluteFilePath();
    request.charStandard = 2;
    request.listWyd = "1300,";
    request.listDoch = "1301,";
    request.listPlan = "998,";
    request.listZan = "998,";
    request.operatorName = QStringLiteral("Łucja Kowalska");
    request.partNumber = "85";
    const QString kpk = DbfTable::locate(request.fkDirectory, "kpk.dbf");
    std::printf("FK: %s (%lld bytes), %d runs\n", qPrintable(kpk),
                static_cast<long long>(QFileInfo(kpk).size()), runs);

    Times reading;
    Times generating;
    int records = 0;
    long steps = 0;
    try {
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            readOnly(kpk);
            reading.add(timer.nsecsElapsed());

            CountingFeedback feedback;
            timer.restart();
            records = iFKGenKont(request, feedback);
            generating.add(timer.nsecsElapsed());
            steps = feedback.m_steps;
            if (records < 0)
                return 1;
        }
    } catch (const TarvinError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }

    std::printf("records: %d, progress calls: %ld\n", records, steps);
    std::printf("MapKont.csv: %lld bytes, MapKontAll.csv: %lld bytes\n",
                static_cast<long long>(QFileInfo(mapKontPath(start.path())).size()),
                static_cast<long long>(QFileInfo(mapKontAllPath(start.path())).size()));
    std::printf("reading kpk.dbf only:   best %8.1f ms, median %8.1f ms\n", reading.best(), reading.median());
    std::printf("iFKGenKont (whole map): best %8.1f ms, median %8.1f ms\n", generating.best(),
                generating.median());
    std::printf("beyond reading:         best %8.1f ms, median %8.1f ms\n",
                generating.best() - reading.best(), generating.median() - reading.median());

    QTemporaryDir shuffledFk;
    if (!writeShuffledCopy(kpk, shuffledFk.path())) {
        std::fprintf(stderr, "cannot write a shuffled copy of %s\n", qPrintable(kpk));
        return 1;
    }
    request.fkDirectory = shuffledFk.path();
    Times shuffled;
    for (int run = 0; run < runs; ++run) {
        CountingFeedback feedback;
        QElapsedTimer timer;
        timer.start();
        if (iFKGenKont(request, feedback) != records)
            return 1;
        shuffled.add(timer.nsecsElapsed());
    }
    std::printf("iFKGenKont, the records shuffled: best %8.1f ms, median %8.1f ms\n", shuffled.best(),
                shuffled.median());
    std::printf("peak memory: %ld MiB\n", peakKilobytes() / 1024);
    return 0;
}
