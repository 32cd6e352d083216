/*
 * Builds the core's request structures from one SettingsState, reading only and keeping no state
 * of its own. Each function copies named text settings, check settings and the members that
 * loading fills into a fresh struct. feedRequestFrom layers the export settings, unit number and
 * version on top of sendingRequestFrom's result. A name missing from the state gives an empty
 * string or false.
 */
#include "settings/Requests.h"

ExportSettings exportSettingsFrom(const SettingsState& settings, const QString& startDir)
{
    ExportSettings s;
    s.startDir = startDir;
    // isChecked gives false when FK_WINDOWS has no entry in the state.
    s.windowsEdition = settings.isChecked(QStringLiteral("FK_WINDOWS"));
    s.year = settings.textOf(QStringLiteral("ROK"));
    s.listWyd = settings.textOf(QStringLiteral("FK_WYD"));
    s.listDoch = settings.textOf(QStringLiteral("FK_DOCH"));
    s.listPlan = settings.textOf(QStringLiteral("FK_PLAN"));
    s.listZan = settings.textOf(QStringLiteral("FK_ZAN"));
    s.partNumber = settings.textOf(QStringLiteral("FK_CZESC"));
    s.fkDirectory = settings.textOf(QStringLiteral("FK_KATALOG"));
    // Taken from iKodFK, the member loading fills, not from the FK_KOD entry of the state's index
    // map.
    s.charStandard = settings.iKodFK;
    s.fkUser = settings.textOf(QStringLiteral("FK_UZYTKOWNIK"));
    s.fkPassword = settings.textOf(QStringLiteral("FK_HASLO"));
    return s;
}

PackageRequest sendingRequestFrom(const SettingsState& settings, const QString& startDir)
{
    PackageRequest request;
    // Only startDir of the export part is set here, so a sending request carries no year, lists or
    // FK credentials.
    request.exportSettings.startDir = startDir;
    // The loaded member bWyslijFTP, not the WYSLIJFTP check entry, decides whether the package is
    // sent.
    request.send = settings.bWyslijFTP;
    request.sftp.user = settings.textOf(QStringLiteral("USER"));
    request.sftp.password = settings.textOf(QStringLiteral("HASLO"));
    request.sftp.server = settings.textOf(QStringLiteral("SERVER_FTP"));
    // The port stays text exactly as held, for example "21".
    request.sftp.port = settings.textOf(QStringLiteral("PORT_FTP"));
    request.sftp.remoteDir = settings.textOf(QStringLiteral("SCIEZKA_FTP"));
    request.archiveDir = settings.textOf(QStringLiteral("FK_ARCH"));
    return request;
}

PackageRequest feedRequestFrom(const SettingsState& settings, const QString& startDir)
{
    PackageRequest request = sendingRequestFrom(settings, startDir);
    // Replaces the whole export part set by sendingRequestFrom; startDir is the same value both
    // times, so nothing is lost.
    request.exportSettings = exportSettingsFrom(settings, startDir);
    // period, dispatchDate, withPlan and withBalances keep their defaults (0, invalid date, false)
    // for the caller to fill.
    request.unitNumber = settings.sNumerJedn;
    request.version = settings.sWersja;
    return request;
}

AccountMapRequest accountMapRequestFrom(const SettingsState& settings, const QString& startDir)
{
    AccountMapRequest request;
    request.startDir = startDir;
    request.fkDirectory = settings.textOf(QStringLiteral("FK_KATALOG"));
    request.charStandard = settings.iKodFK;
    request.listWyd = settings.textOf(QStringLiteral("FK_WYD"));
    request.listDoch = settings.textOf(QStringLiteral("FK_DOCH"));
    request.listPlan = settings.textOf(QStringLiteral("FK_PLAN"));
    request.listZan = settings.textOf(QStringLiteral("FK_ZAN"));
    request.operatorName = settings.textOf(QStringLiteral("FK_OPER"));
    request.partNumber = settings.textOf(QStringLiteral("FK_CZESC"));
    return request;
}
