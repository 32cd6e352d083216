// Any bytes through the text operations of the statement export: account
// decomposition, the account group test, the character conversion and the
// amounts.
#include <cstring>

#include "FuzzSupport.h"
#include "export/AccountDecomposition.h"
#include "export/AccountGroups.h"
#include "export/Amount.h"
#include "export/TextConversion.h"
#include "platform/Error.h"

namespace {

void checkDecomposition(const QByteArray& account)
{
    BudgetClassification parts;
    decomposeAccount(account, parts);
    for (const QByteArray* part : {&parts.chapter, &parts.paragraph, &parts.paragraphDetail})
        FUZZ_CHECK(*part == "NULL" || account.contains(*part));
    BudgetClassification again = parts;
    decomposeAccount(account, again);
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
    }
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
    try {
        checkFormatted(formatAmount(amount + amount - amount));
        checkFormatted(formatAmount(Amount() - amount));
    } catch (const TarvinError&) {
        // beyond the range of an amount
    }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // A copy of its own, so that reads past the end are seen.
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkDecomposition(input);
    checkGroups(input);
    checkConversion(input);
    checkAmounts(input);
    checkDouble(input);
    return 0;
}
