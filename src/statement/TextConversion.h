#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The character standard of DOS-edition FK texts (item index of cmbKodFK).
enum CharStandard : int { kCharStandardNone = 0, kCharStandardMazovia = 1, kCharStandardLatin = 2 };

// The eighteen Polish letters of the standard to their Windows-1250 bytes,
// every other byte unchanged; then apostrophes to spaces (every standard).
QByteArray convertFromCharStandard(const QByteArray& text, int standard);

// '"' becomes '\'', '|' is left out.
QByteArray cleanQuotesAndBars(const QByteArray& text);
QString cleanQuotesAndBars(const QString& text);
// Writes cleanQuotesAndBars(text) at `out`, which has room for text.size()
// characters, and returns the end of what it wrote.
char* writeCleanedQuotesAndBars(char* out, QByteArrayView text);

// Every 'from' becomes 'to'.
QByteArray replaceChar(const QByteArray& text, char from, char to);
