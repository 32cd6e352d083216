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

// The preset operator name written as the default of FK_OPER.
QString defaultOperatorName();

// The values that the window's settings fields hold, each control's value in
// its own form, plus the members that loading copies from the file.
struct SettingsState {
    QHash<QString, QString> text;   // Edit, Password, Spin, MaskEdit controls by name; also "edtHaslo2"
    QHash<QString, int> index;      // ComboText and ComboIndex controls: selected item, -1 none
    QHash<QString, bool> checked;   // Check controls

    // Members of the window set only by loading.
    bool bWyslijFTP = false;
    QString sNumerJedn;
    QString sWersja;
    int iKodFK = 0;
    int iKodPlace = 0;
    bool sendFlagLoaded = false;  // the file had the send-flag line

    // The value as the file holds it (saving column), by setting name.
    QString fileValue(const QString& name) const;
    // Plain text of a text control ("" when unknown).
    QString textOf(const QString& control) const { return text.value(control); }
};

// A state holding each setting's default, as after loading the default file.
SettingsState defaultSettingsState();
