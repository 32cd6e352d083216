// Any bytes as config_kvr.ini: loading never fails on the content, and what
// was loaded saves and loads back to the same settings.
#include <QBuffer>
#include <QFile>

#include "FuzzSupport.h"
#include "settings/SettingsFile.h"

namespace {

QString configHome()
{
    return fuzz::workDirectory() + QStringLiteral("/config");
}

bool sameFields(const SettingsState& a, const SettingsState& b)
{
    return a.text == b.text && a.index == b.index && a.checked == b.checked &&
           a.passwordRepeat == b.passwordRepeat;
}

SettingsState loadBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
    file.close();
    SettingsState state = defaultSettingsState();
    FUZZ_CHECK(loadSettingsFile(path, state));
    return state;
}

QByteArray savedBytes(const SettingsState& state)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    FUZZ_CHECK(writeSettings(buffer, state));
    return buffer.data();
}

}  // namespace

// The password key of the run: a fixed one, so that seeds may carry
// passwords protected under it (tests/fuzz/corpus/settings_file).
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    QDir().mkpath(configHome() + QStringLiteral("/tarvin"));
    QFile key(configHome() + QStringLiteral("/tarvin/secret.key"));
    if (!key.open(QIODevice::WriteOnly | QIODevice::Truncate) || key.write(QByteArray(32, 'K')) != 32)
        std::abort();
    key.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QString path = fuzz::workDirectory() + QStringLiteral("/config_kvr.ini");
    const SettingsState loaded = loadBytes(path, fuzz::bytes(data, size));
    // A plain value is cut from its line; only an unprotected password may
    // hold anything.
    for (auto it = loaded.text.cbegin(); it != loaded.text.cend(); ++it) {
        const SettingDescriptor* d = findSetting(it.key());
        if (!d || d->kind != ControlKind::Password)
            FUZZ_CHECK(!it.value().contains(QLatin1Char('\n')) && !it.value().contains(QLatin1Char('^')));
    }

    // One save settles the values the file format cannot carry as read;
    // from then on saving and loading changes nothing.
    const SettingsState once = loadBytes(path, savedBytes(loaded));
    const SettingsState twice = loadBytes(path, savedBytes(once));
    FUZZ_CHECK(sameFields(once, twice));

    // Each line on its own, as the window's loading hands it over.
    SettingsState state = defaultSettingsState();
    applySettingsLine(state, QString::fromLatin1(fuzz::bytes(data, size)));
    return 0;
}
