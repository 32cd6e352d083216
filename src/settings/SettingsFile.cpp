#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>

#include "platform/Error.h"
#include "platform/Win1250.h"
#include "settings/PasswordProtection.h"

namespace {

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

// Gives one setting's value (plain, as the control shows it) to the state,
// and to the members that loading fills.
void applyValue(SettingsState& state, const SettingDescriptor& d, const QString& value)
{
    switch (d.kind) {
        case ControlKind::Edit:
        case ControlKind::Spin:
        case ControlKind::MaskEdit:
            state.text.insert(d.name, value);
            break;
        case ControlKind::Password:
            state.text.insert(d.name, value);
            // Loading fills edtHaslo2 too.
            if (d.name == QLatin1String("HASLO"))
                state.passwordRepeat = value;
            break;
        case ControlKind::ComboText:
            state.index.insert(d.name, voivodeshipIndex(value));
            break;
        case ControlKind::ComboIndex: {
            const std::optional<int> number = wholeNumber(value);
            const int member = number.value_or(0);
            const bool selectable = number && member >= 0 && member < charStandardItems().size();
            state.index.insert(d.name, selectable ? member : -1);
            if (d.name == QLatin1String("FK_KOD"))
                state.iKodFK = member;
            else if (d.name == QLatin1String("PLACE_KOD"))
                state.iKodPlace = member;
            break;
        }
        case ControlKind::Check:
            state.checked.insert(d.name, value != QLatin1String("0"));
            break;
    }

    if (d.name == QLatin1String("WERSJA_KVR")) {
        state.sWersja = value;
    } else if (d.name == QLatin1String("NUMER_JEDN")) {
        state.sNumerJedn = value;
    } else if (d.name == QLatin1String("WYSLIJFTP")) {
        state.bWyslijFTP = state.checked.value(d.name);
        state.sendFlagLoaded = true;
    }
}

QString settingsLine(const SettingDescriptor& d, const QString& value)
{
    return d.key() + QLatin1Char('^') + value + QLatin1Char('^') + d.control + QStringLiteral("\r\n");
}

// The whole file. `written` gets each password setting's value as written.
// Raises TarvinError when a password cannot be protected or a value holds
// a character the file cannot (it would come back as "?").
QByteArray settingsBytes(const SettingsState& state, QHash<QString, PasswordOrigin>* written = nullptr)
{
    QString text;
    for (const SettingDescriptor& d : settingsTable()) {
        const QString value = state.fileValue(d.name);
        if (const QString bad = unstorableCharacter(value); !bad.isEmpty())
            throw TarvinError(QStringLiteral("wartość ustawienia %1 zawiera znak „%2”, którego nie można "
                                             "zapisać w pliku (Windows-1250)")
                                  .arg(d.key(), bad));
        if (written && d.kind == ControlKind::Password) {
            const auto origin = state.passwords.constFind(d.name);
            if (origin != state.passwords.cend() && origin->stored == value)
                written->insert(d.name, *origin);  // kept as it was
            else
                written->insert(d.name, {value, state.text.value(d.name), !value.isEmpty(), QString()});
        }
        text += settingsLine(d, value);
    }
    return win1250::encode(text);
}

// The setting's password as the user knows it.
QString passwordDescription(const QString& name)
{
    if (name == QLatin1String("HASLO"))
        return QStringLiteral("hasło serwera SFTP (strona „Ustawienia”)");
    if (name == QLatin1String("FK_HASLO"))
        return QStringLiteral("hasło bazy danych FK (strona „Fin-księg”)");
    return QStringLiteral("hasło %1").arg(name);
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

// The new content goes to a temporary file beside the old one and replaces
// it only when written whole. `error` gets the reason of a failure.
bool saveBytes(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (QFileInfo(path).isDir()) {
        *error = QStringLiteral("w miejscu pliku jest katalog");
        return false;
    }
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // Flushed here: QSaveFile::commit() does not notice a failure of its own
    // final flush and would put a cut file in place of the old one.
    if (!writeWhole(file, bytes) || !file.flush()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

QByteArray defaultSettingsFile(QString* problem)
{
    QString text;
    for (const SettingDescriptor& d : settingsTable()) {
        QString value = d.defaultValue;
        if (d.kind == ControlKind::Password) {
            try {
                value = protectPassword(d.defaultValue);
            } catch (const TarvinError& e) {
                // Never in the clear: the line stays empty.
                value.clear();
                if (problem && problem->isEmpty())
                    *problem = e.text();
            }
        }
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
        // A protected value that does not unprotect is never used: the
        // field stays empty, and the stored value is kept for a key
        // restored later.
        // An unmarked value is protected (with the marker) at the next save.
        const StoredPassword opened = openStoredPassword(value);
        // (A value the line format cannot carry, a stray CR in it, is no
        // protected value to keep.)
        const bool keep = (opened.kind == StoredPassword::Kind::Unusable ||
                           (opened.kind == StoredPassword::Kind::Opened && opened.marked)) &&
                          unstorableCharacter(value).isEmpty();
        state.passwords.insert(d->name, {value, opened.password, keep, opened.problem});
        value = opened.password;
    }
    applyValue(state, *d, value);
}

QString unusablePasswordsMessage(const SettingsState& state, const QStringList& names)
{
    QString lines;
    for (const QString& name : state.unusablePasswords()) {
        if (!names.isEmpty() && !names.contains(name))
            continue;
        lines += QStringLiteral("- %1: %2.\n").arg(passwordDescription(name), state.passwords.value(name).problem);
    }
    if (lines.isEmpty())
        return QString();
    return QStringLiteral("Zapisanego hasła nie można odczytać, więc nie zostanie użyte:\n") + lines +
           QStringLiteral(
               "Wprowadź hasło ponownie w oknie programu i zatwierdź ustawienia. Do tego czasu "
               "zapisana wartość zostaje w pliku config_kvr.ini bez zmian, a przywrócony plik "
               "klucza znów ją odczyta.");
}

QStringList passwordsNeededByFeed(const SettingsState& state)
{
    QStringList names;
    if (state.bWyslijFTP)
        names << QStringLiteral("HASLO");
    if (state.isChecked(QStringLiteral("FK_WINDOWS")))
        names << QStringLiteral("FK_HASLO");
    return names;
}

bool loadSettingsFile(const QString& path, SettingsState& state, QStringList* warnings)
{
    if (!QFileInfo::exists(path)) {
        QString problem;
        const QByteArray bytes = defaultSettingsFile(&problem);
        QString error;
        if (!saveBytes(path, bytes, &error)) {
            if (warnings)
                *warnings << QStringLiteral("Nie można utworzyć pliku ustawień %1: %2.")
                                 .arg(QDir::toNativeSeparators(path), error);
        } else if (!problem.isEmpty() && warnings) {
            *warnings << QStringLiteral(
                             "Plik ustawień %1 utworzono z pustymi hasłami, bo nie można ich "
                             "zabezpieczyć:\n%2\nWprowadź hasła w oknie programu, gdy klucz "
                             "ochrony haseł da się utworzyć.")
                             .arg(QDir::toNativeSeparators(path), problem);
        }
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    file.close();

    // The file is Windows-1250, as the program writes it. An editor that
    // saved it may have put a UTF-8 byte order mark in front (of the file,
    // or of lines pasted from another file): it is no part of the key.
    static const QByteArray byteOrderMark("\xEF\xBB\xBF");
    for (QByteArray line : bytes.split('\n')) {
        while (line.startsWith(byteOrderMark))
            line.remove(0, byteOrderMark.size());
        if (line.endsWith('\r'))
            line.chop(1);
        applySettingsLine(state, win1250::decode(line));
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

bool saveSettingsFile(const QString& path, SettingsState& state, QString& error)
{
    const QString shownPath = QDir::toNativeSeparators(path);
    QHash<QString, PasswordOrigin> written;
    QByteArray bytes;
    try {
        bytes = settingsBytes(state, &written);
    } catch (const TarvinError& e) {
        error = QStringLiteral("Nie można zapisać pliku ustawień %1:\n%2").arg(shownPath, e.text());
        return false;
    }
    QString reason;
    if (!saveBytes(path, bytes, &reason)) {
        error = QStringLiteral("Nie można zapisać pliku ustawień %1: %2.").arg(shownPath, reason);
        return false;
    }
    state.passwords = written;
    return true;
}

bool saveSettingsFile(const QString& path, const SettingsState& state)
{
    SettingsState copy = state;
    QString error;
    return saveSettingsFile(path, copy, error);
}
