/*
 * Defines the settings table in file order, with each row's type letter, name, default, control
 * and kind, along with the fixed drop-down item lists. It also holds the check of which characters
 * a stored value cannot carry, and SettingsState's conversion of a field value to its file form.
 * fileValue looks the name up in the table and converts by kind. It strips separators from text,
 * keeps or freshly protects passwords, and writes combos and checks as text. unusablePasswords
 * compares each password field with the origin recorded at loading.
 */
#include "settings/SettingsTable.h"

#include "platform/Win1250.h"
#include "settings/PasswordProtection.h"

namespace {

// Characters that the line format of config_kvr.ini cannot carry inside a value.
QString withoutSeparators(QString value)
{
    // Removing rather than rejecting: "C:\FK^1" becomes "C:\FK1", so the value still fits one line
    // of key, value and control.
    value.remove(QLatin1Char('^'));
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    return value;
}

}  // namespace

const std::vector<SettingDescriptor>& settingsTable()
{
    // A function-local static built once on first call, so the pointers findSetting returns stay
    // valid for the whole run. It holds 27 rows, and their order is the line order of the file.
    static const std::vector<SettingDescriptor> table = {
        {'s', QStringLiteral("USER"), QStringLiteral("userKVR"), QStringLiteral("edtUzytkownik"),
         ControlKind::Edit},
        {'s', QStringLiteral("HASLO"), QString(), QStringLiteral("edtHaslo1"), ControlKind::Password},
        {'s', QStringLiteral("SERVER_FTP"), QString(), QStringLiteral("edtFTP"), ControlKind::Edit},
        {'s', QStringLiteral("SCIEZKA_FTP"), QString(), QStringLiteral("edtSciezkaFTP"), ControlKind::Edit},
        {'i', QStringLiteral("PORT_FTP"), QStringLiteral("21"), QStringLiteral("edtPort"), ControlKind::Edit},
        {'s', QStringLiteral("WERSJA_KVR"), QStringLiteral("10"), QStringLiteral("edtWersjaKVR"),
         ControlKind::Edit},
        {'s', QStringLiteral("KOD_WOJ"), QStringLiteral("B - podlaskie"), QStringLiteral("cmbWoj"),
         ControlKind::ComboText},
        {'s', QStringLiteral("NUMER_JEDN"), QStringLiteral("1000000"), QStringLiteral("edtNumerJedn"),
         ControlKind::MaskEdit},
        {'i', QStringLiteral("FK_DZIEN"), QStringLiteral("14"), QStringLiteral("edtDzienFK"),
         ControlKind::Spin},
        {'s', QStringLiteral("FK_KATALOG"), QString(), QStringLiteral("edtFK"), ControlKind::Edit},
        {'s', QStringLiteral("FK_ARCH"), QString(), QStringLiteral("edtArchFK"), ControlKind::Edit},
        {'i', QStringLiteral("FK_KOD"), QStringLiteral("2"), QStringLiteral("cmbKodFK"),
         ControlKind::ComboIndex},
        {'s', QStringLiteral("PLACE_KATALOG"), QString(), QStringLiteral("edtPlace"), ControlKind::Edit},
        {'s', QStringLiteral("PLACE_ARCH"), QString(), QStringLiteral("edtPlaceArch"), ControlKind::Edit},
        {'i', QStringLiteral("PLACE_KOD"), QStringLiteral("2"), QStringLiteral("cmbKodPlace"),
         ControlKind::ComboIndex},
        {'s', QStringLiteral("ROK"), QStringLiteral("2010"), QStringLiteral("edtRok"), ControlKind::Edit},
        {'i', QStringLiteral("WYSLIJFTP"), QStringLiteral("0"), QStringLiteral("chbFTP"), ControlKind::Check},
        {'i', QStringLiteral("FK_WINDOWS"), QStringLiteral("0"), QStringLiteral("chbWindows"),
         ControlKind::Check},
        {'i', QStringLiteral("FK_DOD_ZNAK"), QStringLiteral("1"), QStringLiteral("chbDodNumer"),
         ControlKind::Check},
        {'i', QStringLiteral("FK_WYD"), QStringLiteral("1300,"), QStringLiteral("edtGenWyd"),
         ControlKind::Edit},
        {'i', QStringLiteral("FK_DOCH"), QStringLiteral("1301,"), QStringLiteral("edtGenDoch"),
         ControlKind::Edit},
        {'i', QStringLiteral("FK_PLAN"), QStringLiteral("998,"), QStringLiteral("edtGenPlan"),
         ControlKind::Edit},
        {'i', QStringLiteral("FK_ZAN"), QStringLiteral("998,"), QStringLiteral("edtGenZan"),
         ControlKind::Edit},
        {'s', QStringLiteral("FK_CZESC"), QStringLiteral("85"), QStringLiteral("edtGenCzesc"),
         ControlKind::Edit},
        {'s', QStringLiteral("FK_OPER"), defaultOperatorName(), QStringLiteral("edtGenOper"),
         ControlKind::Edit},
        {'s', QStringLiteral("FK_UZYTKOWNIK"), QStringLiteral("SYSDBA"), QStringLiteral("edtUzytkownikFK"),
         ControlKind::Edit},
        {'s', QStringLiteral("FK_HASLO"), QStringLiteral("masterkey"), QStringLiteral("edtHasloFK"),
         ControlKind::Password},
    };
    return table;
}

const SettingDescriptor* findSetting(const QString& name)
{
    for (const SettingDescriptor& d : settingsTable()) {
        // Compares the name without its type letter, "FK_KATALOG" rather than "sFK_KATALOG"; the
        // first match wins.
        if (d.name == name)
            return &d;
    }
    return nullptr;
}

const QStringList& voivodeshipItems()
{
    // Positions matter: the state keeps the selected index, and fileValue writes the item at it.
    // The default "B - podlaskie" is index 1.
    static const QStringList items = {
        QStringLiteral("--- brak"),
        QStringLiteral("B - podlaskie"),
        QStringLiteral("C - kujawsko-pomorskie"),
        QStringLiteral("D - dolnośląskie"),
        QStringLiteral("E - łódzkie"),
        QStringLiteral("F - lubuskie"),
        QStringLiteral("G - pomorskie"),
        QStringLiteral("K - małopolskie"),
        QStringLiteral("L - lubelskie"),
        QStringLiteral("N - warmińśko-mazurskie"),
        QStringLiteral("O - opolskie"),
        QStringLiteral("P - wielkopolskie"),
        QStringLiteral("R - podkarpackie"),
        QStringLiteral("S - śląskie"),
        QStringLiteral("T - świętokrzyskie"),
        QStringLiteral("W - mazowieckie"),
        QStringLiteral("Z - zachodniopomorskie"),
    };
    return items;
}

const QStringList& charStandardItems()
{
    // For these combos the file holds the index itself, so the default "2" selects "Latin".
    static const QStringList items = {QStringLiteral("brak"), QStringLiteral("Mazovia"),
                                      QStringLiteral("Latin")};
    return items;
}

const QStringList& periodItems()
{
    // The empty first item makes a month's number equal its index, for example 3 gives "Marzec".
    static const QStringList items = {
        QString(),
        QStringLiteral("Styczeń"),
        QStringLiteral("Luty"),
        QStringLiteral("Marzec"),
        QStringLiteral("Kwiecień"),
        QStringLiteral("Maj"),
        QStringLiteral("Czerwiec"),
        QStringLiteral("Lipiec"),
        QStringLiteral("Sierpień"),
        QStringLiteral("Wrzesień"),
        QStringLiteral("Październik"),
        QStringLiteral("Listopad"),
        QStringLiteral("Grudzień"),
    };
    return items;
}

QString unstorableCharacter(const QString& value)
{
    for (qsizetype i = 0; i < value.size();) {
        // A high surrogate followed by a low one is checked as one character of length 2; a lone
        // surrogate is taken alone.
        const qsizetype length =
            value[i].isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate() ? 2 : 1;
        const QString character = value.mid(i, length);
        const QChar c = value[i];
        // The separators are tested on their own because Windows-1250 can encode them, so
        // canEncode alone would pass them.
        if (c == QLatin1Char('^') || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
            !win1250::canEncode(character))
            return character;
        i += length;
    }
    return QString();
}

QString unstorableCharacterMessage(const QString& character)
{
    // Expects a character as unstorableCharacter returns it; any other text falls to the last,
    // generic message.
    if (character == QLatin1String("^"))
        return QStringLiteral("Znak „^” rozdziela pola pliku ustawień i nie może wystąpić w wartości.");
    if (character == QLatin1String("\r") || character == QLatin1String("\n"))
        return QStringLiteral("Wartość ustawienia musi mieścić się w jednym wierszu.");
    return QStringLiteral("Znaku „%1” nie można zapisać w pliku ustawień (Windows-1250).").arg(character);
}

QString defaultOperatorName()
{
    return QStringLiteral("Operator");
}

QString SettingsState::fileValue(const QString& name) const
{
    const SettingDescriptor* d = findSetting(name);
    // An unknown name gives an empty value rather than an error.
    if (!d)
        return QString();
    switch (d->kind) {
        case ControlKind::Edit:
        case ControlKind::Spin:
        case ControlKind::MaskEdit:
            // A missing entry gives ""; separators are dropped, not refused.
            return withoutSeparators(text.value(d->name));
        case ControlKind::Password: {
            // A protected value holds no separator; the plain text is protected whole.
            const QString typed = text.value(d->name);
            const auto origin = passwords.constFind(d->name);
            // The stored text is written back unchanged only while the field still equals what
            // loading put there. If the file loaded "abc" and the field still reads "abc", the
            // stored value is reused; if the user typed "abd", it is protected afresh, and
            // protectPassword may raise TarvinError.
            if (origin != passwords.cend() && origin->keep && typed == origin->loaded)
                return origin->stored;
            return protectPassword(typed);
        }
        case ControlKind::ComboText: {
            const int i = index.value(d->name, -1);
            const QStringList& items = voivodeshipItems();
            // An index outside the list, -1 included, writes an empty value.
            return i >= 0 && i < items.size() ? items.at(i) : QString();
        }
        case ControlKind::ComboIndex: {
            const int i = index.value(d->name, -1);
            // An index outside the three items is written as "-1"; for example 5 gives "-1".
            return QString::number(i >= 0 && i < charStandardItems().size() ? i : -1);
        }
        case ControlKind::Check:
            // A missing entry counts as unchecked and is written as "0".
            return checked.value(d->name, false) ? QStringLiteral("1") : QStringLiteral("0");
    }
    return QString();
}

QStringList SettingsState::unusablePasswords() const
{
    QStringList names;
    for (const SettingDescriptor& d : settingsTable()) {
        if (d.kind != ControlKind::Password)
            continue;
        const auto origin = passwords.constFind(d.name);
        // A name drops out once the user types a new password, because the field no longer equals
        // the "" that loading gave it.
        if (origin != passwords.cend() && !origin->problem.isEmpty() &&
            text.value(d.name) == origin->loaded)
            names << d.name;
    }
    return names;
}
