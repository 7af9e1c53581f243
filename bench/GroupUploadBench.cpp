// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// The window's upload of one library program, driven offscreen in the lab
// as a user runs it: the program list for a group of the lab's first N
// displays (a display alone when N is 1), the program's row clicked, "OK"
// clicked, and the progress dialog followed to its end. Prints the seconds
// from "OK" to the end; exit status 1 when a display did not take it.
// Usage (through bench/group-upload.sh): bench_group_upload PROGRAM N

#include "core/net/HttpClient.h"
#include "gui/common/ModalDialog.h"
#include "gui/common/ProgressBarDlg.h"
#include "gui/programs/ProgramListDlg.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/lab/LabDisplays.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CHttpClient::GlobalInit();
    const std::vector<LabDisplay> displays = LabDisplays();
    const size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    if (argc != 3 || count == 0 || displays.size() < count) {
        std::fprintf(stderr, "usage: bench_group_upload PROGRAM N, in the lab of N displays\n");
        return 2;
    }
    const QString program = QString::fromUtf8(argv[1]);
    std::vector<DeviceInfo> members;
    for (size_t i = 0; i < count; ++i) {
        members.push_back(LabDeviceItem(displays[i]));
    }

    CProgramListDlg dialog;
    if (count == 1) {
        dialog.SetDevice(members.front());
    } else {
        dialog.SetGroupMembers(members);
    }
    dialog.show();
    auto* list = dialog.findChild<QTreeWidget*>("programList");
    const auto rows = WaitForRequests(dialog) ? list->findItems(program, Qt::MatchExactly, 0)
                                              : QList<QTreeWidgetItem*>();
    if (rows.size() != 1) {
        std::fprintf(stderr, "the program is not in the library\n");
        return 2;
    }
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(rows.front()).center());

    QString failure;
    CModalDialog::SetNextAnswer([&failure](QDialog& shown) {
        auto& progress = static_cast<CProgressBarDlg&>(shown);
        QObject::connect(&progress, &CProgressBarDlg::Updated, &progress,
                         [&failure](int value, const QString& text) {
                             if (value == PROGRESS_FINISHED) {
                                 failure = text;
                             }
                         });
        progress.show();
        if (!QTest::qWaitFor([&progress] { return progress.WorkEnded(); }, 3600 * 1000)) {
            failure = "the upload did not end";
        }
        return progress.result();
    });
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!failure.isEmpty() || dialog.UploadedTo().size() != static_cast<qsizetype>(count)) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    std::printf("%.3f\n", seconds);
    return 0;
}
