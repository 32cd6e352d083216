#pragma once

#include <QByteArray>
#include <QString>

// Windows-1250, the code page of every file Tarvin writes and of the FK
// texts. The five bytes that the code page leaves undefined (0x81, 0x83,
// 0x88, 0x90, 0x98) map to the C1 control characters of the same value and
// back, so any byte string survives a round trip through QString.
namespace win1250 {

QString decode(const QByteArray& bytes);

// Characters without a Windows-1250 byte become '?'.
QByteArray encode(const QString& text);

// True when every character of the text has a Windows-1250 byte.
bool canEncode(const QString& text);

}  // namespace win1250
