// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// The help commands of the main window.

#include "gui/main/LumadeskDlg.h"

#include "core/app/Constants.h"
#include "core/app/Version.h"
#include "core/net/HttpClient.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/common/UrlOpener.h"
#include "gui/main/AboutDlg.h"
#include "gui/main/WebAddresses.h"

namespace {

// Passed to the update request as its timeout in milliseconds.
constexpr int kUpdateCheckTimeoutMs = 500;

} // namespace

void CLumadeskDlg::OnUserManual()
{
    // The manual address carries this build's version.
    CUrlOpener::Open(CWebAddresses::Manual());
}

void CLumadeskDlg::OnCheckUpdate()
{
    std::string latest = CHttpClient::GetPageDirect(CWebAddresses::UpdateCheck().toStdString(),
                                                    kUpdateCheckTimeoutMs);
    // Strips trailing whitespace; an empty or all-blank reply gives npos, and npos + 1 wraps to 0,
    // so the whole string is erased and is treated as no connection.
    latest.erase(latest.find_last_not_of(" \n\r\t") + 1);
    if (latest.empty()) {
        CMessageBox::Show(this, QMessageBox::Critical, "Error",
                          "Cannot connect to the server, please try later.");
        return;
    }
    // A negative comparison means the running version ranks below the reply; an equal or lower
    // reply falls through to the up-to-date message.
    if (CompareVersions(APP_VERSION, latest) < 0) {
        const QString text = "There is a new version available, latest version is " +
                             QString::fromStdString(latest) +
                             " , would you like to navigate to Korvane website to download the "
                             "latest version?";
        // The download page opens only when the user answers Yes.
        if (CMessageBox::Show(this, QMessageBox::Question, "Info", text,
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
            CUrlOpener::Open(CWebAddresses::Download());
        }
        return;
    }
    CMessageBox::Show(this, QMessageBox::Information, "Info",
                      "Your software is already the latest.");
}

void CLumadeskDlg::OnAbout()
{
    CAboutDlg about(this);
    CModalDialog::Exec(about);
}
