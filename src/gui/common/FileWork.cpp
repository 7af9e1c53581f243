// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/FileWork.h"

#include "core/app/TaskPool.h"
#include "gui/common/ProgressBarDlg.h"
#include "gui/common/ProgressBarHandler.h"
#include "gui/common/UiPost.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace {

class FileWorkHandler : public CProgressBarHandler
{
public:
    FileWorkHandler(std::string action, CFileWork::Work work)
        : m_state(std::make_shared<State>()), m_action(std::move(action)), m_work(std::move(work))
    {
    }

    void SetProgressWindow(CProgressBarDlg* window) override
    {
        window->AllowCancel([state = m_state] { state->cancelled = true; });
        m_window = window;
    }

    void StartWork(const QVariant&) override
    {
        Enqueue([state = m_state, window = m_window, action = m_action, work = m_work] {
            // Posted, never waited for: the work holds the library's lock, and
            // no worker may wait for the UI thread while it holds a store.
            // The dialog stays until the last report, so each one finds it.
            const auto report = [window](int value, const std::string& text) {
                PostToUi(window, [window, value, text] {
                    window->OnProgressUpdate(value, QString::fromStdString(text));
                });
            };
            const FileOpResult result = work([&](size_t done, size_t total) {
                report(static_cast<int>(done * 100 / total), action + " " +
                                                                 std::to_string(done + 1) + " of " +
                                                                 std::to_string(total) + " files");
                return !state->cancelled;
            });
            // Read by the owner only after the dialog has closed.
            state->result = result;
            report(PROGRESS_CLOSE, "");
        });
    }

    FileOpResult Result() const { return m_state->result; }

private:
    struct State
    {
        std::atomic<bool> cancelled = false;
        FileOpResult result;
    };

    std::shared_ptr<State> m_state;
    std::string m_action;
    CFileWork::Work m_work;
    CProgressBarDlg* m_window = nullptr;
};

} // namespace

FileOpResult CFileWork::Run(QWidget* parent, const QString& action, Work work)
{
    FileWorkHandler handler(action.toStdString(), std::move(work));
    CProgressBarDlg progress(parent, &handler, QVariant());
    // Not a question for the user: the answers tests queue for dialogs are
    // not this dialog's.
    progress.exec();
    return handler.Result();
}
