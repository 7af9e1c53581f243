// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// How long the UI thread stops answering while the window's actions wait for
// a display (run through bench/ui-stall.sh in the lab): a 5 ms timer on the
// UI thread records its largest gap while each action runs against a display
// that does not answer and against one that answers after 1 s, some of them
// while another process holds the library or the group store. One line per
// action and display, then the worst; the target is no gap above 100 ms.
//
// Each scenario prepares its window against the prompt display, then the
// display turns slow and the action runs; it has ended when every request
// of the windows has delivered its result. Add a row to Scenarios() for each
// new action. Last, the main window lists every display of the lab from
// discovery's cycles while one of them is silent and rows are opened.
#include "core/app/Quit.h"
#include "core/device/GroupStore.h"
#include "core/discovery/DeviceDiscover.h"
#include "core/discovery/DeviceNotice.h"
#include "core/net/DeviceRefresh.h"
#include "core/net/HttpClient.h"
#include "core/net/TerminalInterface.h"
#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"
#include "gui/common/DeviceRequests.h"
#include "gui/common/FileDialog.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/config/AdvancedSettings.h"
#include "gui/config/CascadeWizardDlg.h"
#include "gui/config/ConnectionDetails.h"
#include "gui/config/DeviceConfigDlg.h"
#include "gui/config/GroupConfigDlg.h"
#include "gui/config/NetworkDlg.h"
#include "gui/main/LumadeskDlg.h"
#include "gui/programs/ProgramListDlg.h"
#include "tests/common/ForeignStoreLock.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/lab/LabDisplays.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What the scenarios share: the display, the window's record of it, and the
// windows open at the moment.
struct Fixture
{
    LabDisplay display;
    DeviceItem record;
    std::unique_ptr<CDeviceConfigDlg> panel;
    std::unique_ptr<QWidget> dialog;
    // A store's lock, held by another process from the preparation on.
    std::unique_ptr<ForeignStoreLock> held;
};

// How long another process keeps a store once the action has started.
constexpr std::chrono::milliseconds kStoreHeld{2000};

struct Scenario
{
    const char* name;
    // Against the prompt display; not measured.
    std::function<void(Fixture&)> prepare;
    // Measured, with what it leaves running.
    std::function<void(Fixture&)> act;
};

struct Condition
{
    const char* name;
    const char* control; // "faults" or "state"
    const char* slow;
    const char* prompt;
};

bool RequestsIdle()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const auto all = window->findChildren<CDeviceRequests*>();
        if (std::any_of(all.begin(), all.end(),
                        [](auto* requests) { return requests->IsBusy(); })) {
            return false;
        }
    }
    return true;
}

// Runs the event loop until the condition holds or the limit passes.
bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    QEventLoop loop;
    QTimer poll;
    poll.callOnTimeout([&] {
        if (condition() || Clock::now() > deadline) {
            loop.quit();
        }
    });
    poll.start(10);
    loop.exec();
    return condition();
}

void LoadedPanel(Fixture& fixture)
{
    fixture.panel = std::make_unique<CDeviceConfigDlg>();
    fixture.panel->show();
    fixture.panel->LoadDevice(fixture.record);
    RunUntil(RequestsIdle, std::chrono::seconds(30));
}

template <typename T> T* PanelChild(Fixture& fixture, const char* name)
{
    return fixture.panel->findChild<T*>(name);
}

template <typename T> T* DialogChild(Fixture& fixture, const char* name)
{
    return fixture.dialog->findChild<T*>(name);
}

// A stored group or cascade of the one display, serial "B1".
void StoreGroupOfDisplay(Fixture& fixture, int type)
{
    GroupItem group;
    group.sn = "B1";
    group.type = type;
    group.model = type == DEVICE_TYPE_CASCADE ? "Cascade" : "Group";
    group.name = "Bench";
    group.devices.push_back(fixture.record);
    // A save never replaces a stored record: the last scenario's goes first.
    if (!CGroupStore::RemoveGroup(group.sn) || !CGroupStore::SaveGroup(group)) {
        std::fprintf(stderr, "the group store cannot be written\n");
    }
}

void OpenGroupPanel(Fixture& fixture)
{
    auto panel = std::make_unique<CGroupConfigDlg>();
    // The device list's record of a display that answers its heartbeats.
    DeviceItem online = fixture.record;
    online.missingHeartBeatCount = 0;
    panel->SetRecordLookup([online](const std::string& sn) {
        return sn == online.sn ? std::optional<DeviceItem>(online) : std::nullopt;
    });
    panel->show();
    panel->LoadGroup("B1");
    fixture.dialog = std::move(panel);
}

void LoadedGroupPanel(Fixture& fixture, int type)
{
    StoreGroupOfDisplay(fixture, type);
    OpenGroupPanel(fixture);
    RunUntil(RequestsIdle, std::chrono::seconds(30));
}

// The group panel's brightness, dragged to another value and let go.
void MoveGroupSlider(Fixture& fixture)
{
    auto* slider = DialogChild<QSlider>(fixture, "brightnessSlider");
    slider->setSliderDown(true);
    slider->setValue(slider->value() == 40 ? 60 : 40);
    slider->setSliderDown(false);
}

void OpenWizard(Fixture& fixture)
{
    fixture.dialog = std::make_unique<CCascadeWizardDlg>(
        std::map<std::string, DeviceItem>{{fixture.record.sn, fixture.record}});
    fixture.dialog->show();
}

// The program list of the one display, with its programs in.
void LoadedProgramList(Fixture& fixture)
{
    auto dialog = std::make_unique<CProgramListDlg>();
    dialog->SetDevice(fixture.record);
    fixture.dialog = std::move(dialog);
    RunUntil(RequestsIdle, std::chrono::seconds(30));
}

// The lock of the library or the group store taken by another process.
void HoldStore(Fixture& fixture, const std::string& lockPath)
{
    fixture.held = std::make_unique<ForeignStoreLock>(lockPath);
    if (!fixture.held->Held()) {
        std::fprintf(stderr, "the store's lock cannot be taken\n");
    }
}

// The other process lets the store go a while into the action.
void ReleaseStoreLater(Fixture& fixture)
{
    QTimer::singleShot(kStoreHeld, [&fixture] { fixture.held.reset(); });
}

std::string LibraryLockPath()
{
    CGlobalUtils::CreateDirectoryRecursive(CProgramInterface::GetProgramsFolder());
    return CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(), "defs.json.lock");
}

// The panel of a display that holds a program, so that its list has one to
// choose.
void LoadedPanelWithProgram(Fixture& fixture)
{
    CTerminalInterface(fixture.record).PostProgramText("Bench Show.vsn", "{}");
    LoadedPanel(fixture);
}

// A program only the display holds, selected in its program list.
void ProgramListToDelete(Fixture& fixture)
{
    CTerminalInterface(fixture.record).PostProgramText("Bench Gone.vsn", "{}");
    LoadedProgramList(fixture);
    auto* list = DialogChild<QTreeWidget>(fixture, "programList");
    const auto rows = list->findItems("Bench Gone", Qt::MatchExactly, 0);
    if (rows.isEmpty()) {
        std::fprintf(stderr, "the display does not list the program to delete\n");
        return;
    }
    list->setCurrentItem(rows.front());
}

// A program file of four 64 MB videos to import, made once in the temporary
// home (removed with it); the library's earlier import of it goes first.
QString ProgramFileToImport()
{
    static const QString file = [] {
        const std::string folder = CGlobalUtils::JoinPath(
            CGlobalUtils::GetParentPath(CProgramInterface::GetProgramsFolder()), "bench-import");
        CGlobalUtils::CreateDirectoryRecursive(folder);
        std::vector<ProgramItem> items;
        for (char c = 'a'; c < 'e'; ++c) {
            ProgramItem item;
            item.path = CGlobalUtils::JoinPath(folder, std::string(1, c) + ".mp4");
            item.type = PROGRAM_ITEM_VIDEO;
            CGlobalUtils::WriteStringToFile(item.path, std::string(64 << 20, c));
            items.push_back(item);
        }
        if (!CProgramInterface::SaveEditedProgram("Bench Big", 288, 972, items, "").Ok() ||
            !CProgramInterface::ExportProgram("Bench Big", folder).Ok()) {
            std::fprintf(stderr, "the program to import cannot be made\n");
        }
        const std::string exported = CGlobalUtils::JoinPath(folder, "Bench Big");
        std::rename(CGlobalUtils::JoinPath(exported, "Bench Big.vsn").c_str(),
                    CGlobalUtils::JoinPath(exported, "Bench Import.vsn").c_str());
        return QString::fromStdString(CGlobalUtils::JoinPath(exported, "Bench Import.vsn"));
    }();
    CProgramInterface::DeleteProgram("Bench Import");
    return file;
}

const std::vector<Scenario>& Scenarios()
{
    static const std::vector<Scenario> scenarios{
        // What the machine itself adds: the UI thread only waits while a
        // worker sleeps.
        {"baseline: nothing on the UI thread (5 s)",
         [](Fixture& f) { f.panel = std::make_unique<CDeviceConfigDlg>(); },
         [](Fixture& f) {
             auto* requests = new CDeviceRequests(f.panel.get());
             requests->Run(f.record, nullptr, [](CTerminalInterface&) {
                 std::this_thread::sleep_for(std::chrono::seconds(5));
             });
         }},
        {"device panel: open (3 reads)",
         [](Fixture& f) { f.panel = std::make_unique<CDeviceConfigDlg>(); },
         [](Fixture& f) { f.panel->LoadDevice(f.record); }},
        {"device panel: HDMI box", LoadedPanel,
         [](Fixture& f) { PanelChild<QCheckBox>(f, "hdmiCheck")->click(); }},
        {"device panel: program choice", LoadedPanelWithProgram,
         [](Fixture& f) {
             auto* combo = PanelChild<QComboBox>(f, "programCombo");
             combo->setCurrentIndex(0);
             emit combo->activated(0);
         }},
        {"device panel: internal media", LoadedPanelWithProgram,
         [](Fixture& f) { PanelChild<QRadioButton>(f, "internalMediaRadio")->click(); }},
        {"device panel: rename", LoadedPanel,
         [](Fixture& f) {
             CModalDialog::SetNextAnswer([](QDialog& dialog) {
                 dialog.findChild<QLineEdit*>("nameEdit")->setText("Renamed");
                 dialog.accept();
                 return dialog.result();
             });
             f.panel->OnRename();
         }},
        {"device panel: brightness release (write, 200 ms, write)", LoadedPanel,
         [](Fixture& f) {
             PanelChild<QSlider>(f, "brightnessSlider")->setValue(40);
             f.panel->OnBrightnessSettled();
         }},
        {"advanced settings: open (5 reads)", nullptr,
         [](Fixture& f) { f.dialog = std::make_unique<CAdvancedSettings>(f.record, QString()); }},
        {"network dialog: open", nullptr,
         [](Fixture& f) { f.dialog = std::make_unique<CNetworkDlg>(f.record); }},
        {"connection details: open", nullptr,
         [](Fixture& f) { f.dialog = std::make_unique<CConnectionDetails>(f.record); }},
        {"group panel: group row click (1 read per member)",
         [](Fixture& f) { StoreGroupOfDisplay(f, DEVICE_TYPE_GROUP); }, OpenGroupPanel},
        {"group panel: slider release", [](Fixture& f) { LoadedGroupPanel(f, DEVICE_TYPE_GROUP); },
         MoveGroupSlider},
        {"group panel: slider release, group store held by another process (2 s)",
         [](Fixture& f) {
             LoadedGroupPanel(f, DEVICE_TYPE_GROUP);
             HoldStore(f, CGroupStore::FilePath() + ".lock");
         },
         [](Fixture& f) {
             ReleaseStoreLater(f);
             MoveGroupSlider(f);
         }},
        {"group panel: Dismiss a cascade",
         [](Fixture& f) { LoadedGroupPanel(f, DEVICE_TYPE_CASCADE); },
         [](Fixture& f) {
             // Yes to the question; No to keeping a missed member's cascade,
             // or to the closing note.
             CMessageBox::SetNextAnswer(QMessageBox::Yes);
             CMessageBox::SetNextAnswer(QMessageBox::No);
             DialogChild<QPushButton>(f, "ungroupButton")->click();
         }},
        {"program management: open", nullptr,
         [](Fixture& f) {
             auto dialog = std::make_unique<CProgramListDlg>();
             dialog->SetDevice(f.record);
             f.dialog = std::move(dialog);
         }},
        {"program management: open, library held by another process (2 s)",
         [](Fixture& f) { HoldStore(f, LibraryLockPath()); },
         [](Fixture& f) {
             ReleaseStoreLater(f);
             auto dialog = std::make_unique<CProgramListDlg>();
             dialog->SetDevice(f.record);
             f.dialog = std::move(dialog);
         }},
        {"program management: delete", ProgramListToDelete,
         [](Fixture& f) {
             CMessageBox::SetNextAnswer(QMessageBox::Ok);
             static_cast<CProgramListDlg*>(f.dialog.get())->OnDelete();
         }},
        {"program management: import (4 x 64 MB)",
         [](Fixture& f) {
             CFileDialog::SetNextAnswer(ProgramFileToImport());
             f.dialog = std::make_unique<CProgramListDlg>();
         },
         [](Fixture& f) {
             CMessageBox::SetNextAnswer(QMessageBox::Ok);
             static_cast<CProgramListDlg*>(f.dialog.get())->OnImport();
         }},
        {"cascade wizard: first Next", OpenWizard,
         [](Fixture& f) { DialogChild<QPushButton>(f, "identifyNextButton")->click(); }},
        {"cascade wizard: second Next",
         [](Fixture& f) {
             OpenWizard(f);
             DialogChild<QPushButton>(f, "identifyNextButton")->click();
             RunUntil(RequestsIdle, std::chrono::seconds(30));
         },
         [](Fixture& f) { DialogChild<QPushButton>(f, "arrangeNextButton")->click(); }},
    };
    return scenarios;
}

// Clicks the row of that display, scrolled into view, as the user does.
void OpenRow(CLumadeskDlg& window, const LabDisplay& display)
{
    const QString sn = QString::fromStdString(display.serial);
    if (QTreeWidgetItem* row = RowOf(window, sn)) {
        DeviceList(window)->scrollToItem(row);
        Click(window, sn);
    }
}

// The main window as the application runs it, over every display of the
// lab: discovery's cycles fill and refresh the list, then one display turns
// silent and its row is opened among others until `length` has passed since
// discovery started. Measured from begin() to end(). False when not every
// display got its row.
bool RunMainWindow(const std::vector<LabDisplay>& displays, std::chrono::milliseconds length,
                   const std::function<void()>& begin, const std::function<void()>& end)
{
    const LabDisplay& silent = displays[displays.size() / 2];
    CLumadeskDlg window;
    window.SetRefreshQueue([](DeviceItem& item, int mask, int delayMs) {
        QueueRefresh(item, mask, nullptr, delayMs);
    });
    window.show();
    SetDeviceNoticeSink(&window.NoticeSink());
    DeviceDiscover discovery;
    begin();
    const auto until = Clock::now() + length;
    discovery.StartDiscovery();
    const bool listed =
        RunUntil([&] { return Rows(window).size() >= static_cast<qsizetype>(displays.size()); },
                 std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
    SetSimFaults(silent.addresses.front(), R"({"http":"hang"})");
    // The silent display's panel, then others (the first, the last, the
    // silent one again), each left open a while.
    const std::vector<const LabDisplay*> opened{&silent, &displays.front(), &displays.back(),
                                                &silent, &displays[1]};
    for (size_t i = 0; Clock::now() < until; ++i) {
        OpenRow(window, *opened[i % opened.size()]);
        RunUntil([] { return false; }, std::chrono::milliseconds(1500));
    }
    end();
    SetSimFaults(silent.addresses.front(), "{}");
    // As the application ends: the window's close releases discovery, which
    // stops; then the workers, whose refreshes point into the window.
    window.done(0);
    FinishDisplayWork(discovery);
    SetDeviceNoticeSink(nullptr);
    return listed;
}

// How long the main window runs with discovery, from its start.
constexpr std::chrono::seconds kMainWindowLength{20};

// A lab of this many displays runs the large list's row alone, in a process
// of its own, so that its peak memory is the window's.
constexpr size_t kManyDisplays = 1000;
constexpr size_t kComingAndGoing = 50;
constexpr double kManyGapTargetMs = 50;
constexpr double kManyRssTargetMb = 120;
// Rows are due within one discovery cycle plus this.
constexpr std::chrono::seconds kListingGrace{5};

// The calling thread's CPU time.
struct ThreadClock
{
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ThreadClock>;
    static time_point now()
    {
        timespec spec{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
        return time_point(std::chrono::seconds(spec.tv_sec) +
                          std::chrono::nanoseconds(spec.tv_nsec));
    }
};

template <typename Duration> double Ms(Duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// A gap of the UI thread and the CPU time it ran within it.
struct Gap
{
    double ms;
    double busyMs;
};

// Runs `work` on a thread of its own while the event loop goes on: control
// requests to the simulator must not stall the thread being measured.
void OffUiThread(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::thread thread([&] {
        work();
        done = true;
    });
    RunUntil([&] { return done.load(); }, std::chrono::minutes(5));
    thread.join();
}

// The main window over a large lab as the application runs it: discovery
// lists every display and the new rows' refreshes run; then kComingAndGoing
// displays fall silent and stop answering HTTP until their rows have gone,
// and answer again until their rows are back. A row is clicked every
// 1.5 s throughout. `phaseGap` takes the largest gap since its last call.
// Prints a line per phase and the three targets; false when one is missed.
bool RunManyDisplays(const std::vector<LabDisplay>& displays, const std::function<Gap()>& phaseGap)
{
    const std::string name = "main window: " + std::to_string(displays.size()) + " displays, " +
                             std::to_string(kComingAndGoing) + " coming and going";
    std::vector<const LabDisplay*> leaving;
    for (size_t i = 0; i < kComingAndGoing; ++i) {
        leaving.push_back(&displays[(i * displays.size()) / kComingAndGoing + 7]);
    }
    // Through a display that stays, since the others stop answering HTTP.
    const std::string control = displays.front().addresses.front();
    const auto setFaults = [&](const char* faults) {
        OffUiThread([&] {
            for (const LabDisplay* display : leaving) {
                if (!SimControlPut(control, "faults", faults, display->serial)) {
                    std::fprintf(stderr, "faults of %s not set\n", display->serial.c_str());
                }
            }
        });
    };

    CLumadeskDlg window;
    window.SetRefreshQueue([](DeviceItem& item, int mask, int delayMs) {
        QueueRefresh(item, mask, nullptr, delayMs);
    });
    window.show();
    SetDeviceNoticeSink(&window.NoticeSink());
    const DiscoveryTimings timings;
    DeviceDiscover discovery(timings);
    const auto rows = [&window] {
        return static_cast<size_t>(DeviceList(window)->topLevelItemCount());
    };
    // The user looks at a few rows, one of which leaves and comes back.
    const std::vector<const LabDisplay*> clicked{leaving[3], &displays.front(), &displays.back(),
                                                 &displays[displays.size() / 3]};
    size_t clicks = 0;
    QTimer clicker;
    clicker.callOnTimeout([&] {
        const LabDisplay& display = *clicked[clicks++ % clicked.size()];
        if (RowOf(window, QString::fromStdString(display.serial)) != nullptr) {
            OpenRow(window, display);
        }
    });

    bool met = true;
    const auto phase = [&](const char* what, Clock::time_point since, bool reached) {
        const Gap gap = phaseGap();
        std::printf("%-58s %-16s largest gap %8.1f ms (UI thread ran %5.1f ms of it)   phase "
                    "%8.1f ms%s\n",
                    name.c_str(), what, gap.ms, gap.busyMs, Ms(Clock::now() - since),
                    reached ? "" : "   (did not end)");
        std::fflush(stdout);
        met = met && reached;
        return gap.ms;
    };
    const size_t all = displays.size();
    const auto start = Clock::now();
    phaseGap();
    discovery.StartDiscovery();
    const bool listed = RunUntil([&] { return rows() >= all; }, std::chrono::seconds(60));
    const auto listedAt = Clock::now();
    double worstMs = phase("listing", start, listed);
    clicker.start(1500);
    // The new rows' refreshes and further cycles' reports.
    RunUntil([] { return false; }, std::chrono::seconds(10));
    worstMs = std::max(worstMs, phase("refreshing", listedAt, true));
    auto since = Clock::now();
    setFaults(R"({"silent":true,"http":"refuse"})");
    const bool gone =
        RunUntil([&] { return rows() == all - kComingAndGoing; }, std::chrono::seconds(120));
    worstMs = std::max(worstMs, phase("50 going", since, gone));
    since = Clock::now();
    setFaults("{}");
    const bool back = RunUntil([&] { return rows() == all; }, std::chrono::seconds(60));
    worstMs = std::max(worstMs, phase("50 returning", since, back));
    clicker.stop();

    window.done(0);
    FinishDisplayWork(discovery);
    SetDeviceNoticeSink(nullptr);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double rssMb = static_cast<double>(usage.ru_maxrss) / 1024;
    const auto cycle = timings.replyWindow + timings.cyclePause;
    const double listingTargetMs = Ms(cycle + kListingGrace);
    const double listingMs = Ms(listedAt - start);
    const auto verdict = [&met](bool ok) {
        met = met && ok;
        return ok ? "met" : "missed";
    };
    std::printf("rows listed after %.1f s; target: within a cycle (%.1f s) + %lld s: %s\n",
                listingMs / 1000, Ms(cycle) / 1000, static_cast<long long>(kListingGrace.count()),
                verdict(listed && listingMs <= listingTargetMs));
    std::printf("peak RSS: %.1f MB; target: under %.0f MB: %s\n", rssMb, kManyRssTargetMb,
                verdict(rssMb < kManyRssTargetMb));
    std::printf("worst: %.1f ms; target: no gap above %.0f ms: %s\n", worstMs, kManyGapTargetMs,
                verdict(worstMs <= kManyGapTargetMs));
    return met;
}

const std::vector<Condition> kConditions{
    {"silent", "faults", R"({"http":"hang"})", "{}"},
    {"1 s reply delay", "state", R"({"reply_delay_ms":1000})", R"({"reply_delay_ms":0})"},
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CHttpClient::GlobalInit();
    const std::vector<LabDisplay> displays = LabDisplays();
    if (displays.size() < 3) {
        std::fprintf(stderr, "run through bench/ui-stall.sh (scripts/lab)\n");
        return 2;
    }

    // The gap is measured between two ticks, and up to the end of the action.
    // Beside the largest gap, the UI thread's own CPU time within it: a gap
    // it spent working is ours to fix, one it spent waiting for a core is the
    // machine's.
    Clock::time_point lastTick;
    Clock::duration largest{};
    ThreadClock::time_point lastCpu;
    ThreadClock::duration largestBusy{};
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.callOnTimeout([&] {
        const auto now = Clock::now();
        const auto cpu = ThreadClock::now();
        if (now - lastTick > largest) {
            largest = now - lastTick;
            largestBusy = cpu - lastCpu;
        }
        lastTick = now;
        lastCpu = cpu;
    });
    ticker.start(5);

    if (displays.size() >= kManyDisplays) {
        return RunManyDisplays(displays,
                               [&] {
                                   const auto now = Clock::now();
                                   const auto cpu = ThreadClock::now();
                                   Gap gap{Ms(largest), Ms(largestBusy)};
                                   if (now - lastTick > largest) {
                                       gap = {Ms(now - lastTick), Ms(cpu - lastCpu)};
                                   }
                                   lastTick = now;
                                   lastCpu = cpu;
                                   largest = {};
                                   largestBusy = {};
                                   return gap;
                               })
                   ? 0
                   : 1;
    }
    // Only the rows whose name holds this text, when given.
    const std::string only = argc > 1 ? argv[1] : "";
    const auto chosen = [&only](const std::string& name) {
        return name.find(only) != std::string::npos;
    };
    Fixture fixture;
    fixture.display = displays.front();
    fixture.record = LabDeviceItem(fixture.display);
    const std::string address = fixture.display.addresses.front();
    const std::string& serial = fixture.display.serial;

    double worstMs = 0;
    std::string worstName;
    const auto report = [&](const std::string& name, const char* condition, double gapMs,
                            double actionMs, const char* note) {
        std::printf("%-58s %-16s largest gap %8.1f ms   action %8.1f ms%s\n", name.c_str(),
                    condition, gapMs, actionMs, note);
        std::fflush(stdout);
        if (gapMs > worstMs) {
            worstMs = gapMs;
            worstName = name + ", " + condition;
        }
    };
    for (const Scenario& scenario : Scenarios()) {
        if (!chosen(scenario.name)) {
            continue;
        }
        for (const Condition& condition : kConditions) {
            SimControlPut(address, condition.control, condition.prompt, serial);
            if (scenario.prepare) {
                scenario.prepare(fixture);
            }
            SimControlPut(address, condition.control, condition.slow, serial);
            const auto start = Clock::now();
            bool ended = false;
            // Started from the event loop, so that a blocking action shows
            // as a gap of the ticker.
            QTimer::singleShot(0, [&] {
                lastTick = Clock::now();
                largest = {};
                scenario.act(fixture);
            });
            // The longest action, the wizard's second step against a silent
            // display, waits out four write limits.
            ended = RunUntil([&] { return lastTick >= start && RequestsIdle(); },
                             std::chrono::seconds(300));
            const auto now = Clock::now();
            largest = std::max(largest, now - lastTick);
            const double gapMs = std::chrono::duration<double, std::milli>(largest).count();
            const double actionMs = std::chrono::duration<double, std::milli>(now - start).count();
            report(scenario.name, condition.name, gapMs, actionMs, ended ? "" : "   (did not end)");
            SimControlPut(address, condition.control, condition.prompt, serial);
            fixture.dialog.reset();
            fixture.panel.reset();
            fixture.held.reset();
            CModalDialog::DropAnswers();
        }
    }

    const std::string mainWindow =
        "main window: " + std::to_string(displays.size()) + " displays, rows opened";
    if (chosen(mainWindow)) {
        // A stored group's members leave the list; the scenarios stored one.
        static_cast<void>(CGroupStore::RemoveGroup("B1"));
        Clock::time_point start;
        Clock::time_point stop;
        const bool listed = RunMainWindow(
            displays, kMainWindowLength,
            [&] {
                start = Clock::now();
                lastTick = start;
                largest = {};
            },
            [&] {
                stop = Clock::now();
                largest = std::max(largest, stop - lastTick);
            });
        report(mainWindow, "one silent", std::chrono::duration<double, std::milli>(largest).count(),
               std::chrono::duration<double, std::milli>(stop - start).count(),
               listed ? "" : "   (not all listed)");
    }

    std::printf("worst: %.1f ms (%s); target: no gap above 100 ms: %s\n", worstMs,
                worstName.c_str(), worstMs <= 100 ? "met" : "missed");
    return worstMs <= 100 ? 0 : 1;
}
