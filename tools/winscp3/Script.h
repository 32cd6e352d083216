#pragma once

// The script language of the SFTP console client, without the network: the
// commands of a script file and the parts of their arguments. Shared by the
// client and its fuzz target.

#include <QByteArray>
#include <QString>
#include <vector>

namespace winscp {

// What kind of trouble ended a command, for the program that runs the
// client: it tells the user what to do next (see main.cpp's FAILURE line).
enum class FailureKind {
    Other,
    Refused,      // nothing listens on the server's port
    UnknownHost,  // the server's name does not resolve
    Unreachable,  // no connection for another reason (no route, network down)
    NoAnswer,     // nothing moved on the connection for the time limit
    Login,        // user name or password refused
    HostKey,      // the server's key differs from the remembered one
    NoDirectory,  // the remote directory is not there
    NoPermission, // the server refused to let us write
    Refusal,      // the server refused an operation without saying why (often a full disk)
};

// The word for a kind on the FAILURE line.
const char* failureKindName(FailureKind kind);

// A failed command; the text is what the user reads.
struct Failure {
    QString text;
    FailureKind kind = FailureKind::Other;
};

// One command of the script: the command word in lower case and the rest of
// the line after the first blank, as written.
struct ScriptCommand {
    int lineNumber = 0;  // 1-based line of the script
    QString command;     // "open", "cd", ...; lower case
    QString commandAsWritten;
    QString argument;
};

// The commands of a script file (Windows-1250, CR LF or LF). Blank lines and
// lines starting with '#' (after leading blanks) are skipped; blanks around
// a line are dropped. A line that holds a control character (below 0x20,
// 0x7F, or one of the C1 controls that the code page's undefined bytes
// decode to) raises Failure naming the line and the character, never the
// line itself: such a character would make a file name or a password other
// than it looks, and the open line holds the password.
std::vector<ScriptCommand> parseScript(const QByteArray& bytes);

struct OpenTarget {
    QString user;
    QString password;
    QString host;
    unsigned int port = 22;
};

// sftp://USER:PASSWORD@HOST:PORT. The user name runs to the first ':', the
// password to the last '@', so a password may hold both characters as they
// are. A host in brackets ([::1]:2222) may hold ':'. Raises Failure.
OpenTarget parseOpenTarget(const QString& argument);

// A value given in double quotes loses them; anything else stays as written.
QString unquote(const QString& value);

// Joins a remote directory and a name with exactly one '/'.
QString remoteJoin(const QString& directory, const QString& name);

// The directory and the name mask of "ls MASK" run in the directory `cwd`:
// "dir/*.zip" lists "*.zip" in cwd/dir, an empty mask is "*".
struct ListTarget {
    QString directory;
    QString mask;
};
ListTarget parseListTarget(const QString& cwd, const QString& argument);

}  // namespace winscp
