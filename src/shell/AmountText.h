#pragma once

#include <QString>

#include "statement/Amount.h"

// Amounts as the window shows them for reading: digits grouped by threes
// with a no-break space and a decimal comma, "8 786 820,93", "-1 234,50".
// The files keep their own form ("8786820.93"); only what is shown changes.

QString amountForReading(const Amount& amount);

// A statement's amount as written ("8786820.93", "-12.50") for reading;
// any other text (a name, an empty cell) comes back unchanged.
QString amountTextForReading(const QString& fileText);

// Whether a statement heading names a column of amounts: OBROTY WN,
// OBROTY MA, SALDO WN, SALDO MA, SALDO KONTA, KWOTA PLANU BUDŻETU.
bool isAmountHeading(const QString& heading);
