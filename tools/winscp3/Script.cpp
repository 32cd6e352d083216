#include "Script.h"

#include <QStringList>
#include <algorithm>

#include "platform/Win1250.h"

namespace winscp {

const char* failureKindName(FailureKind kind)
{
    switch (kind) {
        case FailureKind::Refused:
            return "refused";
        case FailureKind::UnknownHost:
            return "unknown-host";
        case FailureKind::Unreachable:
            return "unreachable";
        case FailureKind::NoAnswer:
            return "no-answer";
        case FailureKind::Login:
            return "login";
        case FailureKind::HostKey:
            return "host-key";
        case FailureKind::NoDirectory:
            return "no-directory";
        case FailureKind::NoPermission:
            return "no-permission";
        case FailureKind::Refusal:
            return "refusal";
        case FailureKind::Other:
            break;
    }
    return "other";
}

namespace {

bool isControl(QChar c)
{
    const char16_t code = c.unicode();
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

}  // namespace

std::vector<ScriptCommand> parseScript(const QByteArray& bytes)
{
    std::vector<ScriptCommand> commands;
    const QStringList lines = win1250::decode(bytes).split(QLatin1Char('\n'));
    int lineNumber = 0;
    for (QString line : lines) {
        ++lineNumber;
        // LF or CR LF ends a line; any other control character is in it.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const auto control = std::find_if(line.cbegin(), line.cend(), isControl);
        if (control != line.cend())
            throw Failure{QStringLiteral("Wiersz %1 skryptu zawiera znak sterujący (kod 0x%2), którego nie "
                                         "może być w poleceniu: skryptu nie wykonano, z serwerem nie "
                                         "łączono się.")
                              .arg(lineNumber)
                              .arg(QString::number(control->unicode(), 16)
                                       .toUpper()
                                       .rightJustified(2, QLatin1Char('0')))};
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        const qsizetype start =
            std::find_if(line.cbegin(), line.cend(), [](QChar c) { return !c.isSpace(); }) - line.cbegin();
        line = line.mid(start);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype blank =
            std::find_if(line.cbegin(), line.cend(), [](QChar c) { return c.isSpace(); }) - line.cbegin();
        ScriptCommand command;
        command.lineNumber = lineNumber;
        command.commandAsWritten = line.left(blank);
        command.command = command.commandAsWritten.toLower();
        command.argument = blank < line.size() ? line.mid(blank + 1) : QString();
        commands.push_back(command);
    }
    return commands;
}

OpenTarget parseOpenTarget(const QString& argument)
{
    static const QString scheme = QStringLiteral("sftp://");
    const QString usage =
        QStringLiteral("Polecenie open wymaga adresu w postaci sftp://użytkownik:hasło@serwer:port.");
    if (!argument.startsWith(scheme, Qt::CaseInsensitive))
        throw Failure{usage};
    const QString rest = argument.mid(scheme.size());
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        throw Failure{usage};

    OpenTarget target;
    const QString userInfo = rest.left(at);
    const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
    target.user = colon < 0 ? userInfo : userInfo.left(colon);
    target.password = colon < 0 ? QString() : userInfo.mid(colon + 1);
    if (target.user.isEmpty())
        throw Failure{QStringLiteral("W poleceniu open brak nazwy użytkownika.")};

    const QString hostPort = rest.mid(at + 1);
    QString portText;
    if (hostPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
        if (close < 0)
            throw Failure{QStringLiteral("Nieprawidłowy adres serwera: %1").arg(hostPort)};
        target.host = hostPort.mid(1, close - 1);
        const QString after = hostPort.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                throw Failure{QStringLiteral("Nieprawidłowy adres serwera: %1").arg(hostPort)};
            portText = after.mid(1);
        }
    } else if (hostPort.count(QLatin1Char(':')) == 1) {
        const qsizetype colonPos = hostPort.indexOf(QLatin1Char(':'));
        target.host = hostPort.left(colonPos);
        portText = hostPort.mid(colonPos + 1);
    } else {
        target.host = hostPort;
    }
    if (target.host.isEmpty())
        throw Failure{QStringLiteral("W poleceniu open brak nazwy serwera.")};
    if (!portText.isEmpty()) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        if (!ok || port < 1 || port > 65535)
            throw Failure{QStringLiteral("Nieprawidłowy numer portu: %1").arg(portText)};
        target.port = port;
    }
    return target;
}

QString unquote(const QString& value)
{
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

QString remoteJoin(const QString& directory, const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    if (directory.isEmpty())
        return name;
    if (directory.endsWith(QLatin1Char('/')))
        return directory + name;
    return directory + QLatin1Char('/') + name;
}

ListTarget parseListTarget(const QString& cwd, const QString& argument)
{
    ListTarget target{cwd, unquote(argument.trimmed())};
    const qsizetype slash = target.mask.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        target.directory = remoteJoin(cwd, slash == 0 ? QStringLiteral("/") : target.mask.left(slash));
        target.mask = target.mask.mid(slash + 1);
    }
    if (target.mask.isEmpty())
        target.mask = QStringLiteral("*");
    return target;
}

}  // namespace winscp
