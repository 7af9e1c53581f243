#include "gui/main/LumadeskDlg.h"

#include <QSignalSpy>
#include <QTest>

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void titleShowsVersion()
    {
        CLumadeskDlg dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Korvane Lumatile v2.1"));
    }

    void enterAndEscDoNotCloseButCloseDoes()
    {
        CLumadeskDlg dialog;
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(&dialog, static_cast<Qt::Key>(key));
            QVERIFY2(dialog.isVisible(), qPrintable(QString::number(key)));
        }
        QCOMPARE(finished.count(), 0);
        QVERIFY(dialog.close());
        QCOMPARE(finished.count(), 1);
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
