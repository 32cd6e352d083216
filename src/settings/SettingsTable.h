#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// How a setting's value reaches its control and comes back.
enum class ControlKind {
    Edit,        // QLineEdit: text
    Password,    // masked QLineEdit: text; stored protected
    Spin,        // QSpinBox (edtDzienFK): text
    MaskEdit,    // QLineEdit with an input mask (edtNumerJedn): text
    ComboText,   // cmbWoj: the item whose text matches, letter case ignored
    ComboIndex,  // cmbKodFK, cmbKodPlace: the item index as a number
    Check,       // QCheckBox: "0" unchecked, anything else checked
};

// One row of the settings table: type letter, name, default, control.
struct SettingDescriptor {
    char typeLetter;      // 's' or 'i'; part of the key in the file
    QString name;         // FK_KATALOG, WYSLIJFTP, ...
    QString defaultValue;
    QString control;      // designer name of the control that shows it
    ControlKind kind;
    QString key() const { return QChar::fromLatin1(typeLetter) + name; }
};

// The settings in the order of the file: the 25 rows of the original table,
// then the FK database user and password (sFK_UZYTKOWNIK, sFK_HASLO).
const std::vector<SettingDescriptor>& settingsTable();
const SettingDescriptor* findSetting(const QString& name);  // by name without type letter

// Items of the drop-down lists.
const QStringList& voivodeshipItems();   // cmbWoj, 17 items, "--- brak" first
const QStringList& charStandardItems();  // cmbKodFK, cmbKodPlace: brak, Mazovia, Latin
const QStringList& periodItems();        // cmbOkresFK: "", "Styczeń" ... "Grudzień"

// The first character of the text that a settings value cannot hold: the
// file's separator "^", a line break, or a character that Windows-1250 has no
// byte for (a surrogate pair counts as one character). Empty when none.
QString unstorableCharacter(const QString& value);
// The short message of a field that refuses that character.
QString unstorableCharacterMessage(const QString& character);

// The preset operator name written as the default of FK_OPER.
QString defaultOperatorName();

// Where a password field's text came from: the value the settings file
// holds for it.
struct PasswordOrigin {
    QString stored;  // the value as the file holds it
    QString loaded;  // the text the field got from it
    // A protected value: written back exactly as stored while the field
    // still holds `loaded`, never protected a second time.
    bool keep = false;
    QString problem;  // the stored value does not unprotect: why (the field got "")
};

// The settings as the window's fields hold them (or as the settings file
// gave them), by setting name (FK_KATALOG, not the control edtFK), each in
// its control's form, plus the members that loading copies from the file.
// The window and the batch mode both hand one of these to the core, which
// makes every request from it (settings/Requests.h).
struct SettingsState {
    QHash<QString, QString> text;   // Edit, Password, Spin, MaskEdit settings by name
    QHash<QString, int> index;      // ComboText and ComboIndex settings: selected item, -1 none
    QHash<QString, bool> checked;   // Check settings
    QString passwordRepeat;         // edtHaslo2: the SFTP password typed again (never saved)

    // Members of the window set only by loading.
    bool bWyslijFTP = false;
    QString sNumerJedn;
    QString sWersja;
    int iKodFK = 0;
    int iKodPlace = 0;
    bool sendFlagLoaded = false;  // the file had the send-flag line
    // The password settings (HASLO, FK_HASLO) as loaded or last saved.
    QHash<QString, PasswordOrigin> passwords;

    // The value as the file holds it (saving column), by setting name. A
    // password is protected afresh unless its stored value is kept; raises
    // TarvinError when it cannot be protected.
    QString fileValue(const QString& name) const;
    // The password settings whose stored value does not unprotect and whose
    // field is still as loaded (empty): names without type letter.
    QStringList unusablePasswords() const;
    // Plain text of a text setting ("" when unknown).
    QString textOf(const QString& name) const { return text.value(name); }
    // Whether a check setting is on (false when unknown).
    bool isChecked(const QString& name) const { return checked.value(name, false); }
};

// A state holding each setting's default, as after loading the default file.
SettingsState defaultSettingsState();
