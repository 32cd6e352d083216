#include "fk/dos/DbaseNumber.h"

#include <QDir>

#include "platform/Error.h"
#include "platform/Win1250.h"

namespace dosfk {

namespace {

[[noreturn]] void raiseBadNumber(const DbfTable& table, int field, QByteArrayView text)
{
    throw TarvinError(
        QStringLiteral("Niepoprawna liczba \u201e%1\u201d w polu %2 rekordu %3 pliku %4.")
            .arg(win1250::decode(text.toByteArray()), QString::fromLatin1(table.field(field).name))
            .arg(table.recordNumber() + 1)
            .arg(QDir::toNativeSeparators(table.path())));
}

}  // namespace

Amount fieldAmount(const DbfTable& table, int field)
{
    const QByteArrayView text = table.numberText(field);
    if (text.isEmpty())
        return Amount();
    try {
        return Amount::fromDecimalText(text);
    } catch (const TarvinError&) {
        raiseBadNumber(table, field, text);
    }
}

}  // namespace dosfk
