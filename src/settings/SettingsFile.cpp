#include "settings/SettingsFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>

#include "platform/Error.h"
#include "platform/Win1250.h"
#include "settings/PasswordProtection.h"

namespace {

const QString kRepeatPasswordControl = QStringLiteral("edtHaslo2");
const QString kPasswordControl = QStringLiteral("edtHaslo1");

const SettingDescriptor* findByKey(const QString& key)
{
    for (const SettingDescriptor& d : settingsTable()) {
        if (d.key() == key)
            return &d;
    }
    return nullptr;
}

// A whole number as the file may hold it: optional sign, decimal digits,
// within the range of int.
std::optional<int> wholeNumber(const QString& value)
{
    qsizetype i = 0;
    if (i < value.size() && (value[i] == QLatin1Char('+') || value[i] == QLatin1Char('-')))
        ++i;
    if (i == value.size())
        return std::nullopt;
    for (qsizetype j = i; j < value.size(); ++j) {
        if (value[j] < QLatin1Char('0') || value[j] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

int voivodeshipIndex(const QString& value)
{
    const QStringList& items = voivodeshipItems();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).compare(value, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Gives one setting's value (plain, as the control shows it) to its control
// and to the members that loading fills.
void applyValue(SettingsState& state, const SettingDescriptor& d, const QString& value)
{
    switch (d.kind) {
        case ControlKind::Edit:
        case ControlKind::Spin:
        case ControlKind::MaskEdit:
            state.text.insert(d.control, value);
            break;
        case ControlKind::Password:
            state.text.insert(d.control, value);
            if (d.control == kPasswordControl)
                state.text.insert(kRepeatPasswordControl, value);
            break;
        case ControlKind::ComboText:
            state.index.insert(d.control, voivodeshipIndex(value));
            break;
        case ControlKind::ComboIndex: {
            const std::optional<int> number = wholeNumber(value);
            const int member = number.value_or(0);
            const bool selectable = number && member >= 0 && member < charStandardItems().size();
            state.index.insert(d.control, selectable ? member : -1);
            if (d.name == QLatin1String("FK_KOD"))
                state.iKodFK = member;
            else if (d.name == QLatin1String("PLACE_KOD"))
                state.iKodPlace = member;
            break;
        }
        case ControlKind::Check:
            state.checked.insert(d.control, value != QLatin1String("0"));
            break;
    }

    if (d.name == QLatin1String("WERSJA_KVR")) {
        state.sWersja = value;
    } else if (d.name == QLatin1String("NUMER_JEDN")) {
        state.sNumerJedn = value;
    } else if (d.name == QLatin1String("WYSLIJFTP")) {
        state.bWyslijFTP = state.checked.value(d.control);
        state.sendFlagLoaded = true;
    }
}

QString settingsLine(const SettingDescriptor& d, const QString& value)
{
    return d.key() + QLatin1Char('^') + value + QLatin1Char('^') + d.control + QStringLiteral("\r\n");
}

QByteArray settingsBytes(const SettingsState& state)
{
    QString text;
    for (const SettingDescriptor& d : settingsTable())
        text += settingsLine(d, state.fileValue(d.name));
    return win1250::encode(text);
}

bool writeWhole(QIODevice& out, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool saveBytes(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!writeWhole(file, bytes) || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

QByteArray defaultSettingsFile()
{
    QString text;
    for (const SettingDescriptor& d : settingsTable()) {
        const QString value =
            d.kind == ControlKind::Password ? protectPassword(d.defaultValue) : d.defaultValue;
        text += settingsLine(d, value);
    }
    return win1250::encode(text);
}

SettingsState defaultSettingsState()
{
    SettingsState state;
    for (const SettingDescriptor& d : settingsTable())
        applyValue(state, d, d.defaultValue);
    return state;
}

void applySettingsLine(SettingsState& state, const QString& line)
{
    const qsizetype first = line.indexOf(QLatin1Char('^'));
    if (first < 0)
        return;
    const SettingDescriptor* d = findByKey(line.left(first));
    if (!d)
        return;
    const qsizetype second = line.indexOf(QLatin1Char('^'), first + 1);
    QString value = second < 0 ? QString() : line.mid(first + 1, second - first - 1);
    if (d->kind == ControlKind::Password) {
        if (std::optional<QString> plain = unprotectPassword(value))
            value = *plain;
    }
    applyValue(state, *d, value);
}

bool loadSettingsFile(const QString& path, SettingsState& state)
{
    if (!QFileInfo::exists(path)) {
        try {
            saveBytes(path, defaultSettingsFile());
        } catch (const TarvinError&) {
            // No key for the default password: the file is not created.
        }
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    file.close();

    const QStringList lines = win1250::decode(bytes).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        applySettingsLine(state, line);
    }
    return true;
}

bool writeSettings(QIODevice& out, const SettingsState& state)
{
    QByteArray bytes;
    try {
        bytes = settingsBytes(state);
    } catch (const TarvinError&) {
        return false;
    }
    return writeWhole(out, bytes);
}

bool saveSettingsFile(const QString& path, const SettingsState& state)
{
    // The new content goes to a temporary file beside the old one and
    // replaces it only when written whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Flushed here: QSaveFile::commit() does not notice a failure of its own
    // final flush and would put a cut file in place of the old one.
    if (!writeSettings(file, state) || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
