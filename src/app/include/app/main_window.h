// The main window: every control of the fixed layout and the result menu,
// laid out once, with their events wired to the handlers. The control
// operations of session/controls.h live in the window's bridge (window_bridge.h).
//
// Threads: the window is built, shown and destroyed on the window thread.
//
// Control names are the widgets' objectNames: 标签1 标签2 标签3 编辑框1
// 按钮1 按钮2 按钮3 按钮4 按钮6 超级列表框1 简单超文本框1 超文本浏览框1, and
// 右键菜单 for the result menu, whose items are named sendToMagnetHandler
// ("迅雷下载"), copyLink ("复制下载地址"), playOnline ("在线云点播") and
// showDetails ("查看详细内容").
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "session/controls.h"
#include "session/search_state.h"

class QHelpEvent;
class QKeyEvent;
class QModelIndex;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeView;

namespace quillmoss {

class ResultModel;
class StatusView;
class WindowBridge;

// What the window's events run, all on the window thread. An empty entry
// makes its event do nothing.
struct WindowHandlers {
    std::function<void()> searchPressed;        // 按钮1 clicked
    std::function<void()> firstPagePressed;     // 按钮4 clicked
    std::function<void()> previousPagePressed;  // 按钮3 clicked
    std::function<void()> nextPagePressed;      // 按钮2 clicked
    std::function<void()> resultRightClick;     // right button in the list, row under it selected
    std::function<void()> resultDoubleClick;    // left double click in the list, or Enter in it
    // The menu key or Shift+F10 in the list, with the selected row's place on
    // the screen (where its menu belongs).
    std::function<void(ScreenPoint)> resultMenuKey;
    // The menu items; each runs after the menu has closed.
    std::function<void()> sendToMagnetHandler;
    std::function<void()> copyLink;
    std::function<void()> playOnline;
    std::function<void()> showDetails;
    // A site chosen in the keyword box's "站点" menu, once the choice is made.
    std::function<void()> siteChosen;
    // Where the paging buttons can go; asked after every button press, after
    // a site is chosen and by updatePagingButtons(). Empty: everywhere.
    std::function<PagingReach()> pagingReach;
};

// The client area the layout was drawn for.
inline constexpr int kClientWidth = 590;
inline constexpr int kClientHeight = 424;

// Maps the layout's typeface "宋体" to the Song/Ming CJK font the set-up
// installs. Call before any widget exists; later calls do nothing.
void installFontSubstitutions();

// The layout's typeface at a character height in pixels.
QFont songFont(int pixelSize);

struct SiteProfile;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(WindowHandlers handlers, QWidget* parent = nullptr);
    ~MainWindow() override;

    QMenu* resultMenu() const { return resultMenu_; }
    // The keyword box's right-click menu: the edit box's own items, then the
    // submenu "站点" of the site profiles, the chosen ones ticked. Choosing
    // one searches it alone from the next search; choosing one with Ctrl held
    // adds it to the sites searched together (or takes it away), and
    // "全部站点" searches every one. The caller owns the menu.
    QMenu* makeKeywordMenu();
    // What the menu's items do: `profile` alone, or beside those chosen
    // (`alongside`, the Ctrl key), where choosing a chosen one takes it away
    // unless it is the last (window thread).
    void chooseSite(const std::shared_ptr<const SiteProfile>& profile, bool alongside);
    // Every site of the menu at once (window thread).
    void chooseAllSites();
    // The control operations on this window's widgets (any thread); valid
    // as long as the window.
    Controls& controls();
    // Enables the paging buttons where they can go (window thread).
    void updatePagingButtons();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildKeywordRow();
    void showTitle();
    void sitesChosen(std::vector<std::shared_ptr<const SiteProfile>> profiles);
    void buildResultList();
    void buildListHeader();
    void buildPagingRow();
    void buildStatusBox();
    void buildUnusedControls();
    void buildResultMenu();
    void wireKeyboard();
    void describeControls();
    bool listMouseEvent(QEvent* event);
    bool keywordKeyPressed(const QKeyEvent& key);
    bool listKeyPressed(const QKeyEvent& key);
    void listFocusedIn(Qt::FocusReason reason);
    void focusKeywordBox();
    // The whole text of a cell its column cuts short; empty when it fits.
    QString cutCellText(const QModelIndex& index) const;
    void showCutCellTip(const QHelpEvent& help);
    ScreenPoint selectedRowOnScreen() const;
    void selectionChanged();
    void runHandler(const std::function<void()>& handler);
    // A button's handler, then the paging buttons brought up to date.
    void pressed(const std::function<void()>& handler);

    const WindowHandlers handlers_;

    QLabel* keywordLabel_ = nullptr;
    QLineEdit* keywordBox_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    QTreeView* resultList_ = nullptr;
    ResultModel* model_ = nullptr;
    QPushButton* firstPageButton_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    QPushButton* previousPageButton_ = nullptr;
    QPushButton* nextPageButton_ = nullptr;
    StatusView* statusView_ = nullptr;
    QWidget* hiddenBrowser_ = nullptr;
    QPushButton* idleButton_ = nullptr;
    QMenu* resultMenu_ = nullptr;
    WindowBridge* bridge_ = nullptr;
};

}  // namespace quillmoss
