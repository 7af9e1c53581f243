// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/ProgressBarDlg.h"

#include "gui/common/PlainLabel.h"
#include "gui/common/ProgressBarHandler.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <QGridLayout>

#include <utility>

// One grid line for a named task: name, bar, percent and status. `line` is both its grid row and
// the index that RowUpdated reports.
struct CProgressBarDlg::Row
{
    Row(CProgressBarDlg* dialog, const QString& name, int line)
        : bar(new QProgressBar(dialog)), percent(new QLabel("0%", dialog)),
          status(new CPlainLabel(dialog)),
          sink([this, dialog, line](int value, const std::string& text) {
              // The status text always changes. PROGRESS_FINISHED leaves the bar and percent at
              // their last value.
              status->setText(QString::fromStdString(text));
              if (value != PROGRESS_FINISHED) {
                  bar->setValue(value);
                  percent->setText(QString("%1%").arg(value));
              }
              // Reports the text as the label now holds it.
              emit dialog->RowUpdated(line, value, status->text());
          })
    {
        // Not kept as a member: the dialog owns it as parent, and it never changes.
        auto* label = new CPlainLabel(name, dialog);
        label->setObjectName("rowName");
        bar->setObjectName("rowBar");
        percent->setObjectName("rowPercent");
        status->setObjectName("rowStatus");
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        // Wide enough for "100%" from the start, so the bar does not shift as the number grows.
        percent->setMinimumWidth(percent->fontMetrics().horizontalAdvance("100%"));
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        status->setMinimumWidth(260);
        // m_rowGrid is built in the dialog's initializer list, so it exists before any Row.
        auto* grid = dialog->m_rowGrid;
        grid->addWidget(label, line, 0);
        grid->addWidget(bar, line, 1);
        grid->addWidget(percent, line, 2);
        grid->addWidget(status, line, 3);
    }

    QProgressBar* bar;
    QLabel* percent;
    QLabel* status;
    // The adapter's function captures `this`. Rows are held by unique_ptr, so the sink pointer
    // AddRow returns stays valid as m_rows grows.
    CProgressAdapter sink;
};

CProgressBarDlg::CProgressBarDlg(QWidget* parent, CProgressBarHandler* handler,
                                 const QVariant& parameter)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_bar(new QProgressBar(this)),
      m_status(new CPlainLabel("1 of 1", this)), m_percent(new QLabel("0%", this)),
      m_close(new QPushButton("Close", this)), m_cancel(new QPushButton("Cancel", this)),
      m_rowGrid(new QGridLayout), m_sink([this](int value, const std::string& text) {
          OnProgressUpdate(value, QString::fromStdString(text));
      })
{
    setObjectName("progressDialog");
    m_bar->setObjectName("progressBar");
    m_status->setObjectName("statusLabel");
    m_percent->setObjectName("percentLabel");
    m_close->setObjectName("closeButton");
    m_cancel->setObjectName("cancelButton");

    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_status->setWordWrap(true);
    m_status->setMinimumWidth(420);
    m_percent->setMinimumWidth(m_percent->fontMetrics().horizontalAdvance("100%"));
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Neither button becomes default on focus, so Enter presses nothing until the finished state
    // makes Close the default.
    m_close->setAutoDefault(false);
    m_close->hide();
    connect(m_close, &QPushButton::clicked, this, &CProgressBarDlg::reject);
    m_cancel->setAutoDefault(false);
    m_cancel->hide();
    // Disabled before the callback, so a second click cannot call it again. The button is shown
    // only by AllowCancel, which also sets m_onCancel.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_cancel->setEnabled(false);
        m_onCancel();
    });

    auto* barRow = new QHBoxLayout;
    barRow->addWidget(m_bar, 1);
    barRow->addWidget(m_percent);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(m_cancel);
    closeRow->addWidget(m_close);
    // A pop-up without a title bar draws its own border.
    auto* border = new QFrame(this);
    border->setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* layout = new QVBoxLayout(border);
    layout->addWidget(m_status);
    layout->addLayout(m_rowGrid);
    layout->addLayout(barRow);
    layout->addLayout(closeRow);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(border);
    // The dialog takes its layout's size, so it grows as rows are added or the status wraps.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // The handler gets the window before its work starts, so the work's first report already finds
    // it. Without a handler, the caller drives the dialog through OnProgressUpdate and AddRow.
    if (handler != nullptr) {
        handler->SetProgressWindow(this);
        handler->StartWork(parameter);
    }
}

CProgressBarDlg::~CProgressBarDlg() = default;

void CProgressBarDlg::AllowCancel(std::function<void()> onCancel)
{
    m_onCancel = std::move(onCancel);
    m_cancel->show();
}

IProgressSink* CProgressBarDlg::AddRow(const QString& name)
{
    // The first row switches the dialog from its single bar to per-row bars.
    if (m_rows.empty()) {
        m_status->clear();
        m_bar->hide();
        m_percent->hide();
    }
    // Lines are numbered by the count before the push: 0, 1, 2 in the order added.
    m_rows.push_back(std::make_unique<Row>(this, name, static_cast<int>(m_rows.size())));
    return &m_rows.back()->sink;
}

void CProgressBarDlg::OnProgressUpdate(int value, const QString& text)
{
    // Emitted before anything else, including for the close value.
    emit Updated(value, text);
    if (value == PROGRESS_CLOSE) {
        // Set so that the dialog is marked as ended once the work reports it is done.
        m_workEnded = true;
        done(Accepted);
        return;
    }
    m_status->setText(text);
    // The dialog stays open with the final text. Close replaces Cancel and is made default, so
    // Enter closes it.
    if (value == PROGRESS_FINISHED) {
        m_workEnded = true;
        m_cancel->hide();
        m_bar->hide();
        m_percent->hide();
        m_close->show();
        m_close->setDefault(true);
        return;
    }
    m_bar->setValue(value);
    m_percent->setText(QString("%1%").arg(value));
}

void CProgressBarDlg::done(int result)
{
    // Nothing more reaches a closed dialog; the sender goes on at once.
    m_sink.Close();
    for (const auto& row : m_rows) {
        row->sink.Close();
    }
    QDialog::done(result);
}

void CProgressBarDlg::reject()
{
    // Escape and the Close button do nothing while work is under way.
    if (m_workEnded) {
        QDialog::reject();
    }
}

void CProgressBarDlg::closeEvent(QCloseEvent* event)
{
    // Closing the window is refused until the work has ended.
    if (!m_workEnded) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CProgressBarDlg::showEvent(QShowEvent* event)
{
    // Centred horizontally and then moved 80 px right, a third of the way down. For example, an
    // 800×600 owner and a 400×150 dialog put it at origin + (280, 150).
    if (QWidget* owner = parentWidget()) {
        const QPoint origin = owner->mapToGlobal(QPoint(0, 0));
        move(origin.x() + (owner->width() - width()) / 2 + 80,
             origin.y() + (owner->height() - height()) / 3);
    }
    QDialog::showEvent(event);
}
