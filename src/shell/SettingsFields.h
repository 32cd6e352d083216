#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QValidator>
#include <initializer_list>

class QComboBox;
class QLineEdit;
class QWidget;

// Refuses the characters that config_kvr.ini cannot hold: its separator
// "^", a line break, and any character without a Windows-1250 byte (it
// would come back as "?"). Remembers the last one refused.
class SettingsTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override;
    const QString& refused() const { return m_refused; }

private:
    mutable QString m_refused;
};

// A settings edit field: no value may hold a character the file cannot.
void guardSettingsEdit(QLineEdit* edit);

// A drop-down list of fixed items, none chosen, all visible at once.
void fillDropDown(QComboBox* combo, const QStringList& items);

// The password fields of a page (echo mode Password in its form) show every
// character as "#", at once. The style they share lives as long as the page.
void showPasswordsAsHashes(QWidget* page, std::initializer_list<QLineEdit*> fields);

// The window's typeface, Arial, at a size in pixels (a form can only give points).
QFont arial(int pixelSize);
