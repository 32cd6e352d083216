#include "shell/SettingsFields.h"

#include <QComboBox>
#include <QLineEdit>

#include "settings/SettingsTable.h"

QValidator::State SettingsTextValidator::validate(QString& input, int&) const
{
    m_refused = unstorableCharacter(input);
    return m_refused.isEmpty() ? Acceptable : Invalid;
}

void guardSettingsEdit(QLineEdit* edit)
{
    edit->setValidator(new SettingsTextValidator(edit));
}

void fillDropDown(QComboBox* combo, const QStringList& items)
{
    combo->setEditable(false);
    combo->addItems(items);
    combo->setCurrentIndex(-1);
    combo->setMaxVisibleItems(items.size());
}
