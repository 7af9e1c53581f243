#pragma once

#include "tests/lab/LabDisplays.h"

#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <cstdlib>

// Helpers of the GUI tests that run in the lab: a display's journal as text
// and the controls of a window by their object names.

// One request as "METHOD path [body]", the path percent-decoded.
inline QString JournalRequest(const QString& method, const QString& path, const QString& body = {})
{
    return method + " " + path + " [" + body + "]";
}

// The display's HTTP requests since its journal was last cleared.
inline QStringList JournalRequests(const LabDisplay& display)
{
    QStringList requests;
    for (const Json::Value& entry :
         SimControlGet(display.addresses.front(), "journal", display.serial)) {
        if (entry["proto"].asString() == "http") {
            requests << JournalRequest(QString::fromStdString(entry["method"].asString()),
                                       QUrl::fromPercentEncoding(entry["path"].asString().c_str()),
                                       QString::fromStdString(entry["body"].asString()));
        }
    }
    return requests;
}

// The journal entries themselves, for bodies that are compared as JSON.
inline Json::Value JournalEntries(const LabDisplay& display)
{
    return SimControlGet(display.addresses.front(), "journal", display.serial);
}

template <typename T> T* Child(const QWidget& window, const char* name)
{
    T* child = window.findChild<T*>(name);
    if (child == nullptr) {
        qFatal("no control %s", name);
    }
    return child;
}
