// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/net/HttpClient.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/common/UrlOpener.h"
#include "gui/main/LumadeskDlg.h"

#include <QLabel>
#include <QTest>

#include <httplib.h>

#include <mutex>
#include <thread>

namespace {

// Exercises the Help menu commands of CLumadeskDlg against a local httplib server that answers the
// update check from a background thread. Each data row sets the reply body and status the server
// returns, and the server records every request path with its ver parameter under m_mutex.
// Environment variables point the dialog at that server and at kSite. Message boxes, modal dialogs
// and URL openings are all recorded and answered by the test instead of a user. initTestCase must
// run first, because the update URL holds the port chosen when binding.
const QString kSite = "http://site.invalid";

} // namespace

// The update-check service stands on 127.0.0.1; the site is never reached,
// because every address is opened through the recording opener.
class HelpMenuTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        CHttpClient::GlobalInit();
        m_server.Get("/checkupdate",
                     [this](const httplib::Request& request, httplib::Response& response) {
                         // The handler runs on the server thread while test rows write m_reply and
                         // m_status from the test thread, so both sides take this lock.
                         std::lock_guard lock(m_mutex);
                         // Records entries such as "/checkupdate?ver=v2.1", which the test
                         // compares once both checks of a row are done.
                         m_requests << QString::fromStdString(
                             request.path + "?ver=" + request.get_param_value("ver"));
                         response.status = m_status;
                         response.set_content(m_reply, "text/plain");
                     });
        // Bound and listening from here on: requests wait in the backlog
        // until the thread accepts them.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // A port that is not positive means the bind failed, and no test could reach the server.
        QVERIFY(m_port > 0);
        // listen_after_bind blocks until stop(), so it needs its own thread, which cleanupTestCase
        // joins.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // This is set only after binding, because the URL carries the port picked at run time.
        qputenv("LUMADESK_UPDATE_URL", UpdateService());
        qputenv("LUMADESK_SITE_URL", (kSite + "/").toUtf8());
        CUrlOpener::SetOpener([this](const QUrl& url) { m_opened << url.toString(); });
    }

    void cleanupTestCase()
    {
        // stop() makes listen_after_bind return; joining first would wait forever.
        m_server.stop();
        m_thread.join();
        CHttpClient::GlobalCleanup();
    }

    void init()
    {
        // Calling TakeShown and dropping its result starts each test with no boxes recorded by an
        // earlier one.
        m_opened.clear();
        CMessageBox::TakeShown();
    }

    // Each row gives the server body and status and the box the dialog must show for them. yesNo
    // marks the rows that offer a download and so ask Yes/No instead of OK.
    void updateCheckComparesTheLatestVersion_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("yesNo");

        const QString latest = "Your software is already the latest.";
        const QString noServer = "Cannot connect to the server, please try later.";
        auto newer = [](const QString& version) {
            return "There is a new version available, latest version is " + version +
                   " , would you like to navigate to Korvane website to download the latest "
                   "version?";
        };
        // The dialog sends v2.1, so the same version counts as already the latest once the
        // trailing newline is trimmed.
        QTest::newRow("same version") << "v2.1\n" << 200 << "Info" << latest << false;
        QTest::newRow("older version") << "v1.9" << 200 << "Info" << latest << false;
        // A body of only blanks is treated like an empty body or a non-200 status, even a 500 that
        // carries a higher version.
        QTest::newRow("blanks only") << " \r\n\t \n" << 200 << "Error" << noServer << false;
        QTest::newRow("empty body") << "" << 200 << "Error" << noServer << false;
        QTest::newRow("error status") << "v9.9" << 500 << "Error" << noServer << false;
        QTest::newRow("newer version") << "v2.2" << 200 << "Info" << newer("v2.2") << true;
        QTest::newRow("trailing blanks trimmed")
            << "v2.2 \r\n\t" << 200 << "Info" << newer("v2.2") << true;
        // v2.10 against v2.1 must count as newer.
        QTest::newRow("two-digit minor") << "v2.10" << 200 << "Info" << newer("v2.10") << true;
        // As text, "v10.0" sorts before "v2.1", so this row expects the parts to be compared as
        // numbers.
        QTest::newRow("two-digit major") << "v10.0\n" << 200 << "Info" << newer("v10.0") << true;
    }

    void updateCheckComparesTheLatestVersion()
    {
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(bool, yesNo);
        {
            std::lock_guard lock(m_mutex);
            m_reply = reply.toStdString();
            m_status = status;
            m_requests.clear();
        }

        CLumadeskDlg dialog;
        // Each row runs twice on one dialog, answering No and then Yes. Rows without a question
        // get Ok both times, which is why two requests are expected.
        for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
            m_opened.clear();
            CMessageBox::SetNextAnswer(yesNo ? answer : QMessageBox::Ok);
            dialog.OnCheckUpdate();
            const auto shown = CMessageBox::TakeShown();
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].caption, caption);
            QCOMPARE(shown[0].text, text);
            QCOMPARE(shown[0].buttons, yesNo ? QMessageBox::Yes | QMessageBox::No
                                             : QMessageBox::StandardButtons(QMessageBox::Ok));
            // Only a Yes to the download question opens the download page, and it opens it exactly
            // once.
            const bool download = yesNo && answer == QMessageBox::Yes;
            QCOMPARE(m_opened, download ? QStringList{kSite + "/download/"} : QStringList{});
        }
        std::lock_guard lock(m_mutex);
        QCOMPARE(m_requests, QStringList({"/checkupdate?ver=v2.1", "/checkupdate?ver=v2.1"}));
    }

    void updateCheckWithoutAServerSaysSo()
    {
        // Nothing is expected to listen on loopback port 1, so the connection fails. The real
        // server URL is put back below for later tests.
        qputenv("LUMADESK_UPDATE_URL", "http://127.0.0.1:1");
        CLumadeskDlg dialog;
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        dialog.OnCheckUpdate();
        const auto shown = CMessageBox::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("Cannot connect to the server, please try later."));
        qputenv("LUMADESK_UPDATE_URL", UpdateService());
    }

    void userManualOpensThePagesOfThisVersion()
    {
        CLumadeskDlg dialog;
        dialog.OnUserManual();
        // The manual address includes the running version.
        QCOMPARE(m_opened, QStringList({kSite + "/manual/v2.1/"}));
    }

    void aboutBoxShowsTheVersionAndLinksTheSite()
    {
        CLumadeskDlg dialog;
        QString caption;
        QString version;
        // The callback receives the About dialog while it is shown modally. It reads the title and
        // version label, clicks the site link, and accepts so the modal call returns.
        CModalDialog::SetNextAnswer([&](QDialog& about) {
            caption = about.windowTitle();
            version = about.findChild<QLabel*>("versionLabel")->text();
            emit about.findChild<QLabel*>("siteLink")->linkActivated(kSite);
            about.accept();
            return about.result();
        });
        dialog.OnAbout();
        QCOMPARE(caption, QStringLiteral("About Lumatile"));
        QCOMPARE(version, QStringLiteral("Korvane Lumatile, Version v2.1"));
        QCOMPARE(m_opened, QStringList({kSite}));
    }

    void startPanelLinksTheSite()
    {
        CLumadeskDlg dialog;
        auto* link = dialog.findChild<QWidget*>("startPanel")->findChild<QLabel*>("siteLink");
        // The link is an HTML anchor to kSite that shows only the host name.
        QCOMPARE(link->text(), QStringLiteral("<a href=\"%1\">site.invalid</a>").arg(kSite));
        emit link->linkActivated(kSite);
        QCOMPARE(m_opened, QStringList({kSite}));
    }

private:
    // The base URL of the local server. It is valid only after initTestCase has set m_port.
    QByteArray UpdateService() const
    {
        return QByteArray("http://127.0.0.1:") + QByteArray::number(m_port);
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    // Guards m_reply, m_status and m_requests, which the server thread and the test thread share.
    std::mutex m_mutex;
    std::string m_reply;
    // Starts at 200, so the server answers successfully until a row sets another status.
    int m_status = 200;
    QStringList m_requests;
    QStringList m_opened;
};

QTEST_MAIN(HelpMenuTest)
#include "HelpMenuTest.moc"
