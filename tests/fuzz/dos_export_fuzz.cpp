// Any bytes as one of the two FK files of the DOS edition, through the whole
// statement export: the export writes its statement, or ends with one
// message "PRZEGRYWANIE BŁAD" + the reason and returns 0.
//
// The first byte of the input (the table's version byte, which no reader
// looks at) chooses: even, the bytes are kso.dbf beside the GDAL kpk.dbf;
// odd, they are kpk.dbf beside the GDAL kso.dbf. It also gives the period.
#include <QDir>
#include <QFile>

#include "FuzzSupport.h"
#include "package/ExportStatement.h"

namespace {

class CountingFeedback : public Feedback {
public:
    void setProgress(int, int) override {}
    void setStatus(const QString&) override {}
    void repaint() override {}
    void pause(int) override {}
    void message(const QString& text, const QString&, MessageIcon) override
    {
        ++messages;
        last = text;
    }
    int messages = 0;
    QString last;
};

QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(TARVIN_FIXTURES_DIR "/dos/gdal/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
        std::abort();
    }
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const QByteArray chart = fixture("kpk.dbf");
    static const QByteArray balances = fixture("kso.dbf");
    const QString root = fuzz::workDirectory();
    QDir().mkpath(root + QStringLiteral("/fk"));
    QDir().mkpath(root + QStringLiteral("/start/ID"));

    const QByteArray input = fuzz::bytes(data, size);
    const bool chartFuzzed = size > 0 && (data[0] & 1);
    const int period = size > 0 ? 1 + (data[0] >> 1) % 12 : 12;
    writeFile(root + QStringLiteral("/fk/kpk.dbf"), chartFuzzed ? input : chart);
    writeFile(root + QStringLiteral("/fk/kso.dbf"), chartFuzzed ? balances : input);

    ExportSettings settings;
    settings.startDir = root + QStringLiteral("/start");
    settings.fkDirectory = root + QStringLiteral("/fk");
    settings.year = QStringLiteral("2010");
    settings.partNumber = QStringLiteral("85");
    settings.listWyd = QStringLiteral("1300,");
    settings.listDoch = QStringLiteral("1301,");
    settings.listPlan = QStringLiteral("998,");
    settings.listZan = QStringLiteral("998,");
    settings.charStandard = 2;

    for (const QString& kind : {QStringLiteral("PBD"), QStringLiteral("STK")}) {
        CountingFeedback feedback;
        const int written =
            exportStatement(settings, QStringLiteral("ID"), kind, period, kind, feedback, nullptr);
        FUZZ_CHECK(written == 0 || written == 1);
        if (written == 1) {
            FUZZ_CHECK(feedback.messages == 0);
        } else {
            FUZZ_CHECK(feedback.messages == 1);
            FUZZ_CHECK(feedback.last.startsWith(QStringLiteral("PRZEGRYWANIE BŁAD")));
            FUZZ_CHECK(feedback.last.size() > QStringLiteral("PRZEGRYWANIE BŁAD").size());
        }
    }
    return 0;
}
