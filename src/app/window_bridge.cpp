/*
 * Lets worker threads feed the main window: they write result rows, cell texts, status content,
 * the page caption and queued effects into one shared record under mutex_, and each write asks for
 * a flush. Off the window thread at most one flush is posted per burst; on it the flush runs at
 * once. flush takes everything pending in one locked step, then without the lock applies rows to
 * the model, then the status view, the caption label and the effects in order. A generation
 * counter tells whether the model must be rebuilt or only patched.
 */
#include "app/window_bridge.h"

#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

#include "session/link_schemes.h"
#include "app/status_view.h"
#include "display_text.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

QString toQString(const Text& text) { return QString::fromStdU16String(gbkToUtf16(text)); }

// A magnet link survives QUrl unchanged. thunder:// and ed2k:// links do not
// (QUrl lowercases the case-sensitive base64 as a host name, or rejects
// "|file|..." as one), so they go to the desktop's opener as they are.
void openDownloadLink(const QString& link) {
    if (link.startsWith(QStringLiteral("magnet:"), Qt::CaseInsensitive)) {
        QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
        return;
    }
    // The link goes to xdg-open as a single argument with no shell in between, and the call does
    // not wait for the opener to finish.
    QProcess::startDetached(QStringLiteral("xdg-open"), {link});
}

// The label's accessible name carries the caption, so that a screen reader
// hears "页码 3/25" and is told (NameChanged) whenever it moves on.
void showPageCaption(QLabel* label, const QString& caption) {
    label->setText(caption);
    // A blank caption leaves the accessible name as the bare label word, without a trailing space.
    const QString pages = caption.trimmed();
    label->setAccessibleName(pages.isEmpty() ? QStringLiteral("页码") : QStringLiteral("页码 ") + pages);
}

}  // namespace

// The thread that constructs the bridge is taken as the window thread, so it must be built there;
// onWindowThread compares against this id.
WindowBridge::WindowBridge(BridgeTargets targets, QObject* parent)
    : QObject(parent), targets_(targets), windowThread_(std::this_thread::get_id()) {}

void WindowBridge::keywordEdited(Text keyword) {
    std::lock_guard lock(mutex_);
    shared_.keyword = std::move(keyword);
}

void WindowBridge::listSelectionChanged(int32_t row) {
    std::lock_guard lock(mutex_);
    // A selection in rows a pending clearRows has already dropped means nothing.
    if (modelGeneration_ == shared_.rowsGeneration) shared_.selected = row;
}

Text WindowBridge::keywordText() {
    std::lock_guard lock(mutex_);
    return shared_.keyword;
}

void WindowBridge::setStatusContent(const ByteBuffer& content, StatusFormat format) {
    {
        std::lock_guard lock(mutex_);
        shared_.status.emplace(content, format);
    }
    requestFlush();
}

void WindowBridge::setPageCaption(const Text& caption) {
    {
        std::lock_guard lock(mutex_);
        shared_.caption = caption;
        shared_.captionChanged = true;
    }
    requestFlush();
}

Text WindowBridge::pageCaption() {
    std::lock_guard lock(mutex_);
    return shared_.caption;
}

// Bumping rowsGeneration makes the next flush replace the model wholesale and drop its selection;
// SIZE_MAX over 0 marks the changed range as empty.
void WindowBridge::clearRows() {
    {
        std::lock_guard lock(mutex_);
        shared_.rows.clear();
        ++shared_.rowsGeneration;
        shared_.selected = -1;
        shared_.modelRows = 0;
        shared_.changedFirst = SIZE_MAX;
        shared_.changedLast = 0;
    }
    requestFlush();
}

// The new row starts empty and is filled by setCellText; rows have two columns, 0 and 1, and other
// columns are ignored.
int32_t WindowBridge::appendRow() {
    int32_t row;
    {
        std::lock_guard lock(mutex_);
        shared_.rows.emplace_back();
        row = static_cast<int32_t>(shared_.rows.size()) - 1;
    }
    requestFlush();
    return row;
}

void WindowBridge::setCellText(int32_t row, int32_t column, const Text& text) {
    {
        std::lock_guard lock(mutex_);
        if (row < 0 || column < 0 || column > 1 || static_cast<size_t>(row) >= shared_.rows.size()) return;
        const auto index = static_cast<size_t>(row);
        shared_.rows[index][static_cast<size_t>(column)] = text;
        // Only rows the model already holds are marked changed; rows past modelRows go out whole
        // as new rows at the next flush, edits included. With modelRows 10, edits to rows 3 and 7
        // give the range 3 to 7, so rows 4 to 6 are sent again unchanged.
        if (index < shared_.modelRows) {
            shared_.changedFirst = std::min(shared_.changedFirst, index);
            shared_.changedLast = std::max(shared_.changedLast, index);
        }
    }
    requestFlush();
}

Text WindowBridge::cellText(int32_t row, int32_t column) {
    std::lock_guard lock(mutex_);
    if (row < 0 || column < 0 || column > 1 || static_cast<size_t>(row) >= shared_.rows.size()) return {};
    return shared_.rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

int32_t WindowBridge::rowCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(shared_.rows.size());
}

int32_t WindowBridge::selectedRow() {
    std::lock_guard lock(mutex_);
    return shared_.selected;
}

void WindowBridge::navigateHiddenBrowser(const Text& address) {
    if (!isDownloadLink(address)) return;
    addEffect({Effect::Kind::downloadLink, address, {}});
}

void WindowBridge::popupResultMenu(int32_t x, int32_t y) { addEffect({Effect::Kind::popup, {}, {x, y}}); }

ScreenPoint WindowBridge::mousePosition() {
    // Only the window thread reads the cursor; other threads get the point it last cached, or the
    // default before any such read.
    if (onWindowThread()) {
        const QPoint pos = QCursor::pos();
        const ScreenPoint point{pos.x(), pos.y()};
        std::lock_guard lock(mutex_);
        shared_.lastMouse = point;
        return point;
    }
    std::lock_guard lock(mutex_);
    return shared_.lastMouse;
}

void WindowBridge::setClipboardText(const Text& text) { addEffect({Effect::Kind::clipboard, text, {}}); }

void WindowBridge::openInDefaultBrowser(const Text& address) {
    if (!isWebAddress(address)) return;
    addEffect({Effect::Kind::webAddress, address, {}});
}

void WindowBridge::addEffect(Effect effect) {
    {
        std::lock_guard lock(mutex_);
        shared_.effects.push_back(std::move(effect));
    }
    requestFlush();
}

void WindowBridge::requestFlush() {
    // On the window thread the flush runs inside this call, so the write is shown before the call
    // returns.
    if (onWindowThread()) {
        flush();
        return;
    }
    bool post = false;
    {
        std::lock_guard lock(mutex_);
        post = !shared_.flushQueued;
        shared_.flushQueued = true;
    }
    // One queued flush per burst of writes; the data travel under mutex_.
    if (post) QMetaObject::invokeMethod(this, [this] { flush(); }, Qt::QueuedConnection);
}

// Everything is taken under one lock, so the window never pairs rows from one moment with a status
// or caption from another; on a reset the rows are copied, since cellText and rowCount keep
// reading them.
WindowBridge::Pending WindowBridge::takePending() {
    Pending pending;
    std::lock_guard lock(mutex_);
    Shared& s = shared_;
    if (modelGeneration_ != s.rowsGeneration) {
        pending.reset = true;
        pending.allRows = s.rows;
        modelGeneration_ = s.rowsGeneration;
    } else {
        if (s.changedFirst <= s.changedLast && s.changedFirst < s.modelRows) {
            pending.changedFirst = s.changedFirst;
            const size_t last = std::min(s.changedLast, s.modelRows - 1);
            pending.changedRows.assign(s.rows.begin() + static_cast<ptrdiff_t>(s.changedFirst),
                                       s.rows.begin() + static_cast<ptrdiff_t>(last) + 1);
        }
        if (s.rows.size() > s.modelRows)
            pending.newRows.assign(s.rows.begin() + static_cast<ptrdiff_t>(s.modelRows), s.rows.end());
    }
    s.modelRows = s.rows.size();
    s.changedFirst = SIZE_MAX;
    s.changedLast = 0;
    // A moved-from optional stays engaged, so it is reset to keep the same status from being shown
    // twice.
    pending.status = std::move(s.status);
    s.status.reset();
    if (s.captionChanged) pending.caption = s.caption;
    s.captionChanged = false;
    pending.effects.swap(s.effects);
    // Cleared in the same lock that took the data, so any write after this point posts a new
    // flush.
    s.flushQueued = false;
    return pending;
}

void WindowBridge::applyRows(Pending& pending) {
    if (pending.reset) {
        targets_.model->replaceAll(std::move(pending.allRows));
        // Row indices from before the reset mean nothing now, so the view's selection is cleared.
        targets_.resultList->selectionModel()->clear();
        return;
    }
    targets_.model->updateRows(static_cast<int>(pending.changedFirst), std::move(pending.changedRows));
    targets_.model->appendRows(std::move(pending.newRows));
}

void WindowBridge::flush() {
    Pending pending = takePending();
    applyRows(pending);
    if (pending.status) targets_.statusView->setContent(pending.status->first, pending.status->second);
    if (pending.caption) showPageCaption(targets_.pageLabel, displayString(*pending.caption));
    // Effects run in the order they were added, after rows, status and caption are in place.
    for (const Effect& effect : pending.effects) applyEffect(effect);
}

void WindowBridge::applyEffect(const Effect& effect) {
    switch (effect.kind) {
    case Effect::Kind::downloadLink:
        openDownloadLink(toQString(effect.text));
        break;
    case Effect::Kind::webAddress:
        QDesktopServices::openUrl(QUrl(toQString(effect.text), QUrl::TolerantMode));
        break;
    case Effect::Kind::clipboard:
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(toQString(effect.text));
        break;
    case Effect::Kind::popup:
        targets_.resultMenu->popup(QPoint(effect.at.x, effect.at.y));
        break;
    }
}

}  // namespace quillmoss
