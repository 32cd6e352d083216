/*
 * Builds settings files for tests and runs the program in batch mode as a child process.
 * batchSettingsFile writes one key^value^control line per table entry with CRLF endings and takes
 * overrides by key; windowsFkSettingsFile puts its own overrides and two extra lines on top.
 * startTarvin gives the child its own configuration home, a C.UTF-8 locale and no display
 * variables. finishTarvin waits, kills the child on timeout and collects its exit code and output,
 * and runTarvin chains the two.
 */
#include "BatchRunner.h"

#include <QProcessEnvironment>

// Keys in `changes` that the table lacks are ignored, and the table's order is the file's order.
QByteArray batchSettingsFile(const std::map<QString, QString>& changes)
{
    const char* lines[][3] = {
        {"sUSER", "userKVR", "edtUzytkownik"},   {"sHASLO", "", "edtHaslo1"},
        {"sSERVER_FTP", "", "edtFTP"},           {"sSCIEZKA_FTP", "", "edtSciezkaFTP"},
        {"iPORT_FTP", "21", "edtPort"},          {"sWERSJA_KVR", "10", "edtWersjaKVR"},
        {"sKOD_WOJ", "B - podlaskie", "cmbWoj"}, {"sNUMER_JEDN", "1234567", "edtNumerJedn"},
        {"iFK_DZIEN", "14", "edtDzienFK"},       {"sFK_KATALOG", "", "edtFK"},
        {"sFK_ARCH", "arch", "edtArchFK"},       {"iFK_KOD", "2", "cmbKodFK"},
        {"sPLACE_KATALOG", "place", "edtPlace"}, {"sPLACE_ARCH", "placearch", "edtPlaceArch"},
        {"iPLACE_KOD", "2", "cmbKodPlace"},      {"sROK", "2010", "edtRok"},
        {"iWYSLIJFTP", "0", "chbFTP"},           {"iFK_WINDOWS", "0", "chbWindows"},
        {"iFK_DOD_ZNAK", "1", "chbDodNumer"},    {"iFK_WYD", "1300,", "edtGenWyd"},
        {"iFK_DOCH", "1301,", "edtGenDoch"},     {"iFK_PLAN", "998,", "edtGenPlan"},
        {"iFK_ZAN", "998,", "edtGenZan"},        {"sFK_CZESC", "85", "edtGenCzesc"},
        {"sFK_OPER", "Operator", "edtGenOper"},
    };
    QByteArray file;
    for (const auto& line : lines) {
        const QString key = QString::fromLatin1(line[0]);
        const auto changed = changes.find(key);
        const QString value = changed != changes.end() ? changed->second : QString::fromLatin1(line[1]);
        // Keys and control names go out as Latin-1 and values in the local 8-bit encoding. For
        // example, the override sROK=2024 yields sROK^2024^edtRok followed by CRLF.
        file += key.toLatin1() + '^' + value.toLocal8Bit() + '^' + line[2] + "\r\n";
    }
    return file;
}

QByteArray windowsFkSettingsFile(const QString& database)
{
    // The two extra lines come after every table line.
    return batchSettingsFile({{QStringLiteral("sFK_KATALOG"), database},
                              {QStringLiteral("sROK"), QStringLiteral("2024")},
                              {QStringLiteral("iFK_WINDOWS"), QStringLiteral("1")}}) +
           "sFK_UZYTKOWNIK^SYSDBA^edtUzytkownikFK\r\nsFK_HASLO^masterkey^edtHasloFK\r\n";
}

std::unique_ptr<QProcess> startTarvin(const QString& start, const QString& configHome,
                                      const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Both display variables are removed so the child has no display to connect to.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(start);
    p->start(QStringLiteral(TARVIN_TARVIN_PATH), args);
    // Waits at most 30 s for the process to start.
    p->waitForStarted(30000);
    return p;
}

BatchResult finishTarvin(QProcess& process, int timeoutMs)
{
    BatchResult r;
    // A process that has already ended skips the wait. One that outlasts timeoutMs is killed,
    // given 5 s to end, and reported with exit code -1 and no output.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        r.err = QStringLiteral("(did not end in time)");
        return r;
    }
    // A crash or kill maps to -1, the same value as BatchResult's default.
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

BatchResult runTarvin(const QString& start, const QString& configHome, const QStringList& args)
{
    const std::unique_ptr<QProcess> p = startTarvin(start, configHome, args);
    return finishTarvin(*p);
}
