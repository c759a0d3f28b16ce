#include "app/application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <system_error>

#include "app/main_window.h"
#include "app/skin.h"
#include "session/controls.h"
#include "session/search_state.h"
#include "text/text.h"

namespace quillmoss {
namespace {

// A new search makes whatever runs or waits pointless: it goes out at once.
std::function<void()> replacesOnWorker(const AppWiring& wiring, Worker& worker, const Command& command) {
    if (!command) return {};
    return [command, &worker, cancel = wiring.cancelDetailPages] {
        if (cancel) cancel();
        worker.replaceCommands(command);
    };
}

// A paging press that only moved the page wanted needs just the newest of
// its commands; any other press queues its command behind the running one.
std::function<void()> pagesOnWorker(const AppWiring& wiring, Worker& worker, const Command& command, int32_t step) {
    if (!command) return {};
    return [command, &worker, wantPage = wiring.wantPage, step, cancel = wiring.cancelDetailPages] {
        if (cancel) cancel();
        if (wantPage && wantPage(step, worker.pagingCommandsPending())) worker.replacePagingCommands(command);
        else worker.start(command);
    };
}

// An action on a row whose link is still on its way runs once it has come,
// on the window thread and only if the row is still the one selected; the
// busy pointer shows meanwhile. A cancelled wait runs nothing.
std::function<void()> afterLinkArrives(const AppWiring& wiring, std::function<void()> action) {
    if (!action || !wiring.awaitDetailPage) return action;
    return [awaitRow = wiring.awaitDetailPage, action] {
        const int32_t row = selectedRow();
        const bool waits = awaitRow(row, [action, row](bool read) {
            QCoreApplication* application = QCoreApplication::instance();
            if (application == nullptr) return;
            QMetaObject::invokeMethod(
                application,
                [action, row, read] {
                    QGuiApplication::restoreOverrideCursor();
                    if (read && selectedRow() == row) action();
                },
                Qt::QueuedConnection);
        });
        if (waits) QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        else action();
    };
}

void enterProgramDirectory() {
    std::error_code error;
    std::filesystem::current_path(std::filesystem::path(runDirectory().bytes()), error);
}

void centreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
}

// Calls `work` once, from the event loop, after the first paint of the
// watched widget has been handled (and so flushed to the screen).
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget& watched, std::function<void()> work) : QObject(&watched), work_(std::move(work)) {
        watched.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && work_) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [work = std::move(work_)] { work(); });
            work_ = nullptr;
        }
        return false;
    }

private:
    std::function<void()> work_;
};

// Gives the window its worker to own, so that whoever holds the window can
// reach the worker its buttons use, and the worker goes with the window.
class WorkerOwner : public QObject {
public:
    static constexpr const char* kName = "quillmoss-worker";
    WorkerOwner() { setObjectName(QString::fromLatin1(kName)); }
    Worker worker;
};

}  // namespace

Worker* workerOf(const QObject& window) {
    auto* owner = dynamic_cast<WorkerOwner*>(
        window.findChild<QObject*>(QString::fromLatin1(WorkerOwner::kName), Qt::FindDirectChildrenOnly));
    return owner == nullptr ? nullptr : &owner->worker;
}

// The listener runs on whichever thread changed the worker, so it only posts:
// the window thread then follows the worker's state at that moment, which
// also puts right a notice that arrives after a newer one.
void wireStopAndBusyCursor(MainWindow& window, Worker& worker, std::function<void()> alsoOnStop) {
    auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    QObject::connect(stop, &QShortcut::activated, &window, [&worker, alsoOnStop = std::move(alsoOnStop)] {
        worker.stopCommands();
        if (alsoOnStop) alsoOnStop();
    });
    worker.setBusyListener([&window, &worker] {
        QMetaObject::invokeMethod(
            &window,
            [&window, &worker] {
                if (worker.busy()) window.setCursor(Qt::BusyCursor);
                else window.unsetCursor();
                window.updatePagingButtons();
            },
            Qt::QueuedConnection);
    });
}

WindowHandlers windowHandlers(const AppWiring& wiring, Worker& worker) {
    WindowHandlers handlers;
    handlers.searchPressed = replacesOnWorker(wiring, worker, wiring.searchFirstPage);
    handlers.firstPagePressed = replacesOnWorker(wiring, worker, wiring.searchFirstPage);
    handlers.previousPagePressed = pagesOnWorker(wiring, worker, wiring.showPreviousPage, -1);
    handlers.nextPagePressed = pagesOnWorker(wiring, worker, wiring.showNextPage, +1);
    handlers.resultRightClick = wiring.onResultRightClick;
    handlers.resultDoubleClick = afterLinkArrives(wiring, wiring.onResultDoubleClick);
    handlers.resultMenuKey = wiring.onResultMenuKey;
    handlers.sendToMagnetHandler = afterLinkArrives(wiring, wiring.sendToMagnetHandler);
    handlers.copyLink = afterLinkArrives(wiring, wiring.copyLink);
    handlers.playOnline = afterLinkArrives(wiring, wiring.playOnline);
    handlers.showDetails = afterLinkArrives(wiring, wiring.showDetails);
    if (wiring.pagingReach) {
        handlers.pagingReach = [reach = wiring.pagingReach, &worker] { return reach(worker.pagingCommandsPending()); };
    }
    handlers.siteChosen = wiring.onSiteChosen;
    return handlers;
}

bool installQtTranslations(QCoreApplication& application, const QLocale& locale) {
    // Owned by the application, so it lives exactly as long as it is installed.
    auto* translator = new QTranslator(&application);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void onMainWindowCreated() {
    {
        std::lock_guard lock(searchStateMutex());
        searchState().currentPage = 1;
    }
    attachSkin(kStartupSkin);
}

int runApplication(int& argc, char** argv, const AppWiring& wiring) {
    enterProgramDirectory();
    createSearchState();
    int exitCode = 0;
    {
        QApplication application(argc, argv);
        // Lets the desktop match the running window with its launcher and icon.
        QGuiApplication::setDesktopFileName(QStringLiteral(QUILLMOSS_APP_ID));
        installQtTranslations(application);
        installFontSubstitutions();
        auto owner = std::make_unique<WorkerOwner>();
        Worker& worker = owner->worker;
        MainWindow window(windowHandlers(wiring, worker));
        owner.release()->setParent(&window);
        installControls(&window.controls());
        wireStopAndBusyCursor(window, worker, wiring.cancelDetailPages);
        onMainWindowCreated();
        centreOnScreen(window);
        if (wiring.afterFirstPaint) new AfterFirstPaint(window, wiring.afterFirstPaint);
        window.show();
        if (wiring.onWindowShown) wiring.onWindowShown(window);
        exitCode = QApplication::exec();

        // The worker may be inside an exchange: abort it so that stopping is
        // quick, and take the controls away only once no command can call them.
        if (wiring.abortExchanges) wiring.abortExchanges();
        worker.stop();
        if (wiring.stopDetailPages) wiring.stopDetailPages();
        worker.setBusyListener({});
        installControls(nullptr);
    }
    releaseSearchState();
    return exitCode;
}

}  // namespace quillmoss
