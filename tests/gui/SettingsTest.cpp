// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/Settings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class SettingsTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before any test slot.
    void initTestCase()
    {
        // The temporary directory exists for the test object's lifetime and is removed with it.
        QVERIFY(m_config.isValid());
        // Before the first QSettings: the user's real configuration stays untouched.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        // Clears any inherited value so that it cannot mask the file and the default.
        qunsetenv("LUMADESK_HOTSPOT_PASSWORD");
    }

    void hotspotPasswordComesFromDefaultFileThenEnvironment()
    {
        // With neither a file nor the variable, the built-in default is returned.
        QCOMPARE(CSettings::HotspotPassword(), QString("740195826"));

        // The temporary QSettings is destroyed at the end of the statement, which writes the file.
        // With XDG_CONFIG_HOME set, QSettings on Unix stores it under
        // config/organization/application.conf, the path built below.
        QSettings("Korvane", "Lumatile").setValue("HotspotPassword", "from the file");
        const QString file = m_config.path() + "/Korvane/Lumatile.conf";
        // Widens the permissions first, so that the later tightening by HotspotPassword is
        // observable.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                        QFile::ReadOther);
        QCOMPARE(CSettings::HotspotPassword(), QString("from the file"));
        // The file holds a password: once read, nobody but the user may read it.
        QCOMPARE(QFile::permissions(file) &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther |
                      QFile::ReadOwner | QFile::WriteOwner),
                 QFile::ReadOwner | QFile::WriteOwner);

        // The variable takes precedence over the file.
        qputenv("LUMADESK_HOTSPOT_PASSWORD", "from the test");
        QCOMPARE(CSettings::HotspotPassword(), QString("from the test"));
        // An empty variable overrides nothing.
        qputenv("LUMADESK_HOTSPOT_PASSWORD", "");
        // The lookup falls back to the file, not to the built-in default.
        QCOMPARE(CSettings::HotspotPassword(), QString("from the file"));
    }

    void addressesLoseTheirClosingSlash()
    {
        // Both closing slashes are removed, not only the last one.
        qputenv("LUMADESK_SITE_URL", "http://10.77.0.1:8080//");
        QCOMPARE(CSettings::SiteUrl(), QString("http://10.77.0.1:8080"));
        qunsetenv("LUMADESK_SITE_URL");
        // Without the variable the built-in address is returned.
        QCOMPARE(CSettings::SiteUrl(), QString("http://www.korvane.com"));
    }

private:
    QTemporaryDir m_config;
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "SettingsTest.moc"
