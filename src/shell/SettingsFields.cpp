/*
 * Helpers applied to a page's widgets after its form is set up: a validator that blocks characters
 * the settings file cannot hold, fixed drop-downs, hash-masked password fields and a font sized in
 * pixels.
 */
#include "shell/SettingsFields.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProxyStyle>

#include "settings/SettingsTable.h"

namespace {

// Password fields show every character as "#".
class HashPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return '#';
        // A delay of 0 masks each character as it is typed instead of showing it briefly.
        if (hint == QStyle::SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

QValidator::State SettingsTextValidator::validate(QString& input, int&) const
{
    // An empty result means nothing was refused; any refused character makes the whole input
    // Invalid, so the edit keeps its previous text.
    m_refused = unstorableCharacter(input);
    return m_refused.isEmpty() ? Acceptable : Invalid;
}

void guardSettingsEdit(QLineEdit* edit)
{
    // The edit is the validator's parent, so the validator is deleted with it.
    edit->setValidator(new SettingsTextValidator(edit));
}

void fillDropDown(QComboBox* combo, const QStringList& items)
{
    combo->setEditable(false);
    combo->addItems(items);
    combo->setCurrentIndex(-1);
    // As many visible items as there are items, so the popup needs no scroll bar.
    combo->setMaxVisibleItems(items.size());
}

void showPasswordsAsHashes(QWidget* page, std::initializer_list<QLineEdit*> fields)
{
    // One style shared by all the fields and parented to the page, since QWidget::setStyle does
    // not take ownership.
    auto* style = new HashPasswordStyle;
    style->setParent(page);
    for (QLineEdit* field : fields)
        field->setStyle(style);
}

QFont arial(int pixelSize)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixelSize);
    return f;
}
