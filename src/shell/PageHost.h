#pragma once

#include <QString>

#include "settings/Requests.h"

class Feedback;
class QWidget;

// What a page of the window may ask of the window that holds it. A page sees
// this much and no more: the window (TfrmKVR) implements it, and a page never
// includes the window's header.
class PageHost {
public:
    // The widget the page's message boxes and viewers belong to.
    virtual QWidget* hostWidget() = 0;
    // The program's directory with START, as the window uses it.
    virtual QString startDirectory() const = 0;
    // The FK archive directory as its settings field stands (edtArchFK).
    virtual QString archiveDirectory() const = 0;
    // Whether sending to the KVR server is on, as the settings stand.
    virtual bool sendingEnabled() const = 0;
    // The settings checked before a package is sent: the fields' rules and
    // the stored SFTP password. False after the user was told why.
    virtual bool checkSettingsForSending() = 0;
    // What sending a package needs, from the settings as they stand.
    virtual PackageRequest sendingRequest() const = 0;
    // Sends a package that waits in START, as every page sends one: one run
    // in START at a time, the settings checked, then the package sent with
    // its progress (and "Przerwij") on `feedback`. True when it was sent;
    // false after the user was told why not.
    virtual bool sendWaitingPackage(const QString& packageId, Feedback& feedback) = 0;
    // A package was sent or moved: the window reads this month's delivery again.
    virtual void deliveryChanged() = 0;

protected:
    ~PageHost() = default;
};
