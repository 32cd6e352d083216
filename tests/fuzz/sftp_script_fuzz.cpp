// Any bytes as a script of the SFTP client, and as the address of its open
// command: parsing gives commands and their parts, free of control
// characters, or a Failure with a text, and nothing is ever connected.
#include <QRegularExpression>

#include "FuzzSupport.h"
#include "Script.h"
#include "platform/Win1250.h"

namespace {

void checkOpen(const QString& argument)
{
    try {
        const winscp::OpenTarget target = winscp::parseOpenTarget(argument);
        FUZZ_CHECK(!target.user.isEmpty());
        FUZZ_CHECK(!target.host.isEmpty());
        FUZZ_CHECK(target.port >= 1 && target.port <= 65535);
    } catch (const winscp::Failure& failure) {
        FUZZ_CHECK(!failure.text.isEmpty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const QString cwd = QStringLiteral("/home/kvr");
    std::vector<winscp::ScriptCommand> commands;
    try {
        commands = winscp::parseScript(bytes);
    } catch (const winscp::Failure& failure) {
        // Only a control character inside a line refuses a script.
        FUZZ_CHECK(failure.text.contains(QStringLiteral("znak sterujący")));
    }
    int lastLine = 0;
    for (const winscp::ScriptCommand& command : commands) {
        for (const QString& part : {command.commandAsWritten, command.argument})
            for (const QChar c : part)
                FUZZ_CHECK(c.unicode() >= 0x20 && (c.unicode() < 0x7F || c.unicode() > 0x9F));
        FUZZ_CHECK(command.lineNumber > lastLine);
        lastLine = command.lineNumber;
        FUZZ_CHECK(!command.command.isEmpty());
        if (command.command == QLatin1String("open")) {
            checkOpen(command.argument);
        } else if (command.command == QLatin1String("cd") || command.command == QLatin1String("put")) {
            const QString name = winscp::unquote(command.argument.trimmed());
            const QString path = winscp::remoteJoin(cwd, name);
            FUZZ_CHECK(path.endsWith(name));
        } else if (command.command == QLatin1String("ls")) {
            const winscp::ListTarget target = winscp::parseListTarget(cwd, command.argument);
            FUZZ_CHECK(!target.mask.isEmpty() && !target.mask.contains(QLatin1Char('/')));
            const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(target.mask));
            static_cast<void>(pattern.match(QStringLiteral("1234567F10EF20100816090507000000.zip")));
        }
    }
    checkOpen(win1250::decode(bytes));
    return 0;
}
