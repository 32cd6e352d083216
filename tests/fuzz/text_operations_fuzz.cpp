// Any bytes through the text operations of the statement export: account
// decomposition, the account group test, the character conversion and the
// amounts.
#include <QBuffer>
#include <cstring>

#include "FuzzSupport.h"
#include "statement/AccountDecomposition.h"
#include "statement/AccountGroups.h"
#include "statement/Amount.h"
#include "statement/StatementWriter.h"
#include "statement/TextConversion.h"
#include "platform/Error.h"

namespace {

// A part of the view as the classification holds it.
QByteArray asPart(QByteArrayView view)
{
    return view.isNull() ? QByteArrayLiteral("NULL") : view.toByteArray();
}

void checkDecomposition(const QByteArray& account)
{
    BudgetClassification parts;
    decomposeAccount(account, parts);
    for (const QByteArray* part : {&parts.chapter, &parts.paragraph, &parts.paragraphDetail})
        FUZZ_CHECK(*part == "NULL" || account.contains(*part));
    BudgetClassification again = parts;
    decomposeAccount(account, again);

    // The row writer's cut, without copies, is the same cut.
    const AccountPartsView view = decomposeAccountView(account);
    FUZZ_CHECK(asPart(view.chapter) == parts.chapter);
    FUZZ_CHECK(asPart(view.paragraph) == parts.paragraph);
    FUZZ_CHECK(asPart(view.paragraphDetail) == parts.paragraphDetail);
    const QByteArray funding =
        view.hasFundingSource() ? view.fundingSourceHead.toByteArray() + view.fundingSourceTail.toByteArray()
                                : QByteArrayLiteral("NULL");
    FUZZ_CHECK(funding == parts.fundingSource);
}

void checkGroups(const QByteArray& input)
{
    // The account before the first NUL, the list after it.
    const qsizetype split = input.indexOf('\0');
    const QByteArray account = split < 0 ? input : input.left(split);
    const QByteArray list = split < 0 ? input : input.mid(split + 1);
    const bool inGroup = isAccountInGroup(account, list);
    if (!list.contains(','))
        FUZZ_CHECK(!inGroup);
    const AccountLists lists{list, QByteArray(), QByteArray(), list};
    FUZZ_CHECK(isExportedAccount(account, lists) == (inGroup && account.size() >= 4));
}

void checkConversion(const QByteArray& input)
{
    for (int standard : {-1, 0, 1, 2, 3}) {
        const QByteArray converted = convertFromCharStandard(input, standard);
        FUZZ_CHECK(converted.size() == input.size());
        FUZZ_CHECK(!converted.contains('\''));
        const QByteArray cleaned = cleanQuotesAndBars(converted);
        FUZZ_CHECK(!cleaned.contains('"') && !cleaned.contains('|'));
        QByteArray inPlace(converted.size(), Qt::Uninitialized);
        inPlace.truncate(writeCleanedQuotesAndBars(inPlace.data(), converted) - inPlace.constData());
        FUZZ_CHECK(inPlace == cleaned);
    }
}

// The row writer's formatting in place gives the same text.
void checkInPlace(const Amount& amount, const QByteArray& text)
{
    char buffer[kMaxFormattedAmountSize];
    const char* end = writeFormattedAmount(buffer, amount);
    FUZZ_CHECK(end - buffer <= kMaxFormattedAmountSize);
    FUZZ_CHECK(QByteArrayView(buffer, end - buffer) == text);
}

// A formatted amount reads back as the same amount of cents.
void checkFormatted(const QByteArray& text)
{
    Amount back;
    try {
        back = Amount::fromDecimalText(text);
    } catch (const TarvinError&) {
        FUZZ_CHECK(!"a formatted amount does not read back");
    }
    FUZZ_CHECK(formatAmount(back) == text);
    FUZZ_CHECK(text != "-0.00");
}

void checkAmounts(const QByteArray& input)
{
    Amount amount;
    try {
        amount = Amount::fromDecimalText(input);
    } catch (const TarvinError& error) {
        FUZZ_CHECK(!error.text().isEmpty());
        return;
    }
    checkFormatted(formatAmount(amount));
    checkInPlace(amount, formatAmount(amount));
    try {
        checkFormatted(formatAmount(amount + amount - amount));
        checkFormatted(formatAmount(Amount() - amount));
    } catch (const TarvinError&) {
        // beyond the range of an amount
    }
}

// Units as they come, the extremes of the 128-bit range included.
void checkUnits(const QByteArray& input)
{
    if (input.size() < qsizetype(sizeof(AmountUnits)))
        return;
    AmountUnits units = 0;
    std::memcpy(&units, input.constData(), sizeof units);
    const Amount amount = Amount::fromUnits(units);
    checkInPlace(amount, formatAmount(amount));
}

void checkDouble(const QByteArray& input)
{
    if (input.size() < qsizetype(sizeof(double)))
        return;
    double value = 0;
    std::memcpy(&value, input.constData(), sizeof value);
    try {
        checkFormatted(formatAmount(value));
    } catch (const TarvinError& error) {
        FUZZ_CHECK(!error.text().isEmpty());
    }
}

// One row of a statement: the input as the account number and the name,
// amounts from its bytes.
void checkRow(const QByteArray& input)
{
    StatementRow row;
    row.account = input;
    row.accountAsWritten = input;
    row.name = input;
    Amount* amounts[] = {&row.turnoverDebit, &row.turnoverCredit, &row.balanceDebit, &row.balanceCredit};
    for (size_t i = 0; i < 4 && qsizetype((i + 1) * sizeof(AmountUnits)) <= input.size(); ++i) {
        AmountUnits units = 0;
        std::memcpy(&units, input.constData() + i * sizeof(AmountUnits), sizeof units);
        *amounts[i] = Amount::fromUnits(units);
    }
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    StatementWriter writer(out, QStringLiteral("PBD"), QStringLiteral("2010"), QStringLiteral("85"), 3);
    try {
        writer.writeStatementRow(row);
    } catch (const TarvinError& error) {
        // The balance of the two sides beyond the range of an amount.
        FUZZ_CHECK(!error.text().isEmpty());
        return;
    }
    const QByteArray line = out.data();
    FUZZ_CHECK(line.endsWith("2010\r\n"));
    FUZZ_CHECK(line.startsWith('"' + input + "\"|\""));
    if (!input.contains('|'))
        FUZZ_CHECK(line.count('|') == 13);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // A copy of its own, so that reads past the end are seen.
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkDecomposition(input);
    checkGroups(input);
    checkConversion(input);
    checkAmounts(input);
    checkUnits(input);
    checkDouble(input);
    checkRow(input);
    return 0;
}
