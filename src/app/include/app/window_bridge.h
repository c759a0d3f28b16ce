// The control operations of session/controls.h for the main window's widgets.
//
// Threads: built, fed and destroyed on the window thread. Its control
// operations may be called from any thread and never wait for the window
// thread: they read and write a mutex-guarded copy of what the callers see
// (keyword, page caption, rows, selection) and carry the changes to the
// widgets in one queued flush per burst. Called on the window thread they
// take effect at once. No operation may still be running on another thread
// when the bridge is destroyed (stop the worker, then uninstall the controls).
#pragma once

#include <QObject>

#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "session/controls.h"
#include "app/result_model.h"

class QLabel;
class QMenu;
class QTreeView;

namespace quillmoss {

class StatusView;

// The widgets the control operations write; all outlive the bridge.
struct BridgeTargets {
    QTreeView* resultList = nullptr;
    ResultModel* model = nullptr;
    QLabel* pageLabel = nullptr;
    StatusView* statusView = nullptr;
    QMenu* resultMenu = nullptr;
};

class WindowBridge : public QObject, public Controls {
    Q_OBJECT
public:
    WindowBridge(BridgeTargets targets, QObject* parent = nullptr);

    // What the window tells the bridge (window thread).
    void keywordEdited(Text keyword);
    void listSelectionChanged(int32_t row);

    // Control operations (any thread).
    Text keywordText() override;
    void setStatusContent(const ByteBuffer& content, StatusFormat format) override;
    void setPageCaption(const Text& caption) override;
    Text pageCaption() override;
    void clearRows() override;
    int32_t appendRow() override;
    void setCellText(int32_t row, int32_t column, const Text& text) override;
    Text cellText(int32_t row, int32_t column) override;
    int32_t rowCount() override;
    int32_t selectedRow() override;
    // Only download links (session/link_schemes.h) are passed on to the desktop.
    void navigateHiddenBrowser(const Text& address) override;
    void popupResultMenu(int32_t x, int32_t y) override;
    // Off the window thread: the position the window thread saw last.
    ScreenPoint mousePosition() override;
    void setClipboardText(const Text& text) override;
    // Only http:// and https:// addresses are opened.
    void openInDefaultBrowser(const Text& address) override;

private:
    struct Effect {
        enum class Kind { downloadLink, webAddress, clipboard, popup };
        Kind kind;
        Text text;
        ScreenPoint at;
    };

    // Guarded by mutex_: what callers read, and what the widgets still lack.
    struct Shared {
        Text keyword;
        Text caption;
        std::vector<ResultRow> rows;
        uint64_t rowsGeneration = 0;  // moves on at every clearRows
        int32_t selected = -1;
        ScreenPoint lastMouse;
        std::optional<std::pair<ByteBuffer, StatusFormat>> status;
        bool captionChanged = false;
        size_t modelRows = 0;  // rows the model holds (of this generation)
        size_t changedFirst = SIZE_MAX;  // rows below modelRows whose cells changed
        size_t changedLast = 0;
        std::vector<Effect> effects;
        bool flushQueued = false;
    };

    // What one flush carries from Shared to the widgets.
    struct Pending {
        bool reset = false;
        std::vector<ResultRow> allRows;
        size_t changedFirst = 0;
        std::vector<ResultRow> changedRows;
        std::vector<ResultRow> newRows;
        std::optional<std::pair<ByteBuffer, StatusFormat>> status;
        std::optional<Text> caption;
        std::vector<Effect> effects;
    };

    bool onWindowThread() const { return std::this_thread::get_id() == windowThread_; }
    void addEffect(Effect effect);
    void requestFlush();
    void flush();
    Pending takePending();
    void applyRows(Pending& pending);
    void applyEffect(const Effect& effect);

    const BridgeTargets targets_;
    const std::thread::id windowThread_;
    uint64_t modelGeneration_ = 0;  // window thread; read and written under mutex_

    std::mutex mutex_;
    Shared shared_;
};

}  // namespace quillmoss
