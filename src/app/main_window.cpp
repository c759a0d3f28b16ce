#include "app/main_window.h"

#include <QGuiApplication>
#include <QContextMenuEvent>
#include <QFont>
#include <QHelpEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <limits>

#include "app/site_profiles.h"
#include "app/status_view.h"
#include "app/window_bridge.h"
#include "search/commands.h"
#include "session/run_choices.h"
#include "sites/profile_catalogue.h"
#include "text/codepage.h"

#ifndef QUILLMOSS_TITLE_CONTACT
#error "QUILLMOSS_TITLE_CONTACT must be defined by the build"
#endif

namespace quillmoss {
namespace {

Text fromQString(const QString& text) {
    return utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                          static_cast<size_t>(text.size())));
}

constexpr Qt::Alignment kLeftMiddle = Qt::AlignLeft | Qt::AlignVCenter;

// The default GUI font of the system the layout was drawn for (宋体 9pt at
// 96 dpi); the captions were measured in it.
QFont guiFont() { return songFont(12); }

// The keyword box hides its selection while it lacks the focus.
void hideInactiveSelection(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::Text));
    widget->setPalette(palette);
}

// The list keeps its selection in sight without the focus, in a desktop
// list's grey, so the row a menu or a key acts on is never a guess.
void keepInactiveSelection(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xC8, 0xC8, 0xC8));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    widget->setPalette(palette);
}

void blackOnWhite(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    widget->setPalette(palette);
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry,
                  Qt::Alignment alignment, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromUtf8(name));
    // Captions come from pages too: never rich text, which could load images.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setGeometry(geometry);
    label->setAlignment(alignment);
    label->setFont(font);
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(geometry);
    button->setFont(guiFont());
    button->setAutoDefault(false);
    return button;
}

// The title names the site a search goes to: the address searched, after
// the chosen profile's name when the profile is not the built-in one; the
// sites' names (or, past a few, their count) when several are searched
// together; then the contact, when the build was given one.
constexpr size_t kSitesNamedInTitle = 3;

QString windowTitleText() {
    const std::vector<std::shared_ptr<const SiteProfile>> profiles = chosenProfiles();
    const std::shared_ptr<const SiteProfile>& profile = profiles.front();
    QString title = QStringLiteral("Quillmoss ");
    if (profiles.size() > kSitesNamedInTitle) {
        title += QStringLiteral("%1个站点").arg(profiles.size());
    } else if (profiles.size() > 1) {
        QStringList names;
        for (const std::shared_ptr<const SiteProfile>& each : profiles) names += QString::fromStdString(each->name);
        title += names.join(QStringLiteral(" + "));
    } else {
        if (!profile->sourceFile.empty()) title += QString::fromStdString(profile->name) + QLatin1Char(' ');
        title += QString::fromStdU16String(gbkToUtf16(indexSiteBase()));
    }
    const QString contact = QString::fromUtf8(QUILLMOSS_TITLE_CONTACT);
    if (!contact.isEmpty()) title += QLatin1Char(' ') + contact;
    return title;
}

// A tip that shows a page's text as it is: escaped, so that a name holding
// markup is never read as rich text (which could load images), and broken
// into lines, since a magnet link offers no place where a line may break.
QString wrappedPlainTip(const QString& text) {
    constexpr qsizetype kLineLength = 60;
    QString tip = QStringLiteral("<p style=\"white-space: pre\">");
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype length = std::min(kLineLength, text.size() - start);
        // A surrogate pair stays whole.
        if (start + length < text.size() && text.at(start + length - 1).isHighSurrogate()) ++length;
        if (start > 0) tip += QStringLiteral("<br>");
        tip += text.mid(start, length).toHtmlEscaped();
        start += length;
    }
    return tip + QStringLiteral("</p>");
}

}  // namespace

void installFontSubstitutions() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QStringList song{QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                               QStringLiteral("AR PL UMing HK"), QStringLiteral("AR PL UMing TW MBE")};
        QFont::insertSubstitutions(QStringLiteral("宋体"), song);
        QFont::insertSubstitutions(QStringLiteral("SimSun"), song);
    });
}

QFont songFont(int pixelSize) {
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

MainWindow::MainWindow(WindowHandlers handlers, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      handlers_(std::move(handlers)) {
    installFontSubstitutions();
    setObjectName(QStringLiteral("主窗口"));
    showTitle();
    setFixedSize(kClientWidth, kClientHeight);
    setFont(guiFont());
    buildKeywordRow();
    buildResultList();
    buildPagingRow();
    buildStatusBox();
    buildUnusedControls();
    buildResultMenu();
    bridge_ = new WindowBridge({resultList_, model_, pageLabel_, statusView_, resultMenu_}, this);
    wireKeyboard();
    describeControls();
    updatePagingButtons();
}

Controls& MainWindow::controls() { return *bridge_; }

void MainWindow::showTitle() {
    setWindowTitle(windowTitleText());
}

QMenu* MainWindow::makeKeywordMenu() {
    QMenu* menu = keywordBox_->createStandardContextMenu();
    menu->addSeparator();
    QMenu* sites = menu->addMenu(QStringLiteral("站点"));
    sites->setObjectName(QStringLiteral("站点"));
    std::vector<std::string> ticked;
    for (const std::shared_ptr<const SiteProfile>& profile : chosenProfiles()) ticked.push_back(profile->id);
    const std::vector<std::shared_ptr<const SiteProfile>> choices = siteChoices();
    for (const std::shared_ptr<const SiteProfile>& profile : choices) {
        QAction* item = sites->addAction(QString::fromStdString(profile->name));
        item->setObjectName(QString::fromStdString(profile->id));
        item->setCheckable(true);
        item->setChecked(std::find(ticked.begin(), ticked.end(), profile->id) != ticked.end());
        connect(item, &QAction::triggered, this, [this, profile] {
            chooseSite(profile, QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
        });
    }
    if (choices.size() > 1) {
        sites->addSeparator();
        QAction* all = sites->addAction(QStringLiteral("全部站点"));
        all->setObjectName(QStringLiteral("全部站点"));
        connect(all, &QAction::triggered, this, [this] { chooseAllSites(); });
        QAction* hint = sites->addAction(QStringLiteral("按住Ctrl键选择，可同时搜索多个站点"));
        hint->setEnabled(false);
    }
    return menu;
}

void MainWindow::chooseSite(const std::shared_ptr<const SiteProfile>& profile, bool alongside) {
    std::vector<std::shared_ptr<const SiteProfile>> profiles{profile};
    if (alongside) {
        std::vector<std::shared_ptr<const SiteProfile>> chosen = chosenProfiles();
        const auto same = [&](const std::shared_ptr<const SiteProfile>& each) { return each->id == profile->id; };
        const bool wasChosen = std::any_of(chosen.begin(), chosen.end(), same);
        if (wasChosen && chosen.size() == 1) return;  // one site is always searched
        if (wasChosen) std::erase_if(chosen, same);
        else chosen.push_back(profile);
        // In the menu's order, whatever the order of the clicks.
        profiles.clear();
        for (const std::shared_ptr<const SiteProfile>& each : siteChoices()) {
            if (std::any_of(chosen.begin(), chosen.end(), [&](const auto& c) { return c->id == each->id; })) {
                profiles.push_back(each);
            }
        }
    }
    sitesChosen(std::move(profiles));
}

void MainWindow::chooseAllSites() { sitesChosen(siteChoices()); }

void MainWindow::sitesChosen(std::vector<std::shared_ptr<const SiteProfile>> profiles) {
    if (profiles.empty()) return;
    chooseProfiles(std::move(profiles));
    showTitle();
    runHandler(handlers_.siteChosen);
    updatePagingButtons();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildKeywordRow() {
    keywordLabel_ = makeLabel(this, "标签1", QStringLiteral("关键字："), {6, 6, 72, 24}, kLeftMiddle, guiFont());

    keywordBox_ = new QLineEdit(this);
    keywordBox_->setObjectName(QStringLiteral("编辑框1"));
    keywordBox_->setGeometry(52, 4, 452, 24);
    keywordBox_->setFont(songFont(16));
    keywordBox_->setAlignment(kLeftMiddle);
    // The box sets no limit of its own (QLineEdit's default is 32767).
    keywordBox_->setMaxLength(std::numeric_limits<int>::max());
    blackOnWhite(keywordBox_);
    hideInactiveSelection(keywordBox_);
    keywordBox_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(keywordBox_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeKeywordMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(keywordBox_->mapToGlobal(at));
    });
    connect(keywordBox_, &QLineEdit::textChanged, this,
            [this](const QString& text) { bridge_->keywordEdited(fromQString(text)); });

    searchButton_ = makeButton(this, "按钮1", QStringLiteral("搜索种子"), {506, 3, 84, 28});
    connect(searchButton_, &QPushButton::clicked, this, [this] { pressed(handlers_.searchPressed); });
}

void MainWindow::buildResultList() {
    model_ = new ResultModel(this);
    resultList_ = new QTreeView(this);
    resultList_->setObjectName(QStringLiteral("超级列表框1"));
    resultList_->setGeometry(1, 33, 592, 247);
    resultList_->setModel(model_);
    resultList_->setRootIsDecorated(false);
    resultList_->setItemsExpandable(false);
    resultList_->setIndentation(0);
    resultList_->setUniformRowHeights(true);
    resultList_->setSortingEnabled(false);
    resultList_->setAllColumnsShowFocus(true);
    resultList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultList_->setSelectionMode(QAbstractItemView::SingleSelection);
    resultList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultList_->setDragEnabled(false);
    resultList_->setExpandsOnDoubleClick(false);
    resultList_->setFont(songFont(14));
    resultList_->setContextMenuPolicy(Qt::PreventContextMenu);
    blackOnWhite(resultList_);
    keepInactiveSelection(resultList_);
    buildListHeader();
    resultList_->viewport()->installEventFilter(this);
    resultList_->installEventFilter(this);  // its keys
    connect(resultList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionChanged(); });
}

void MainWindow::buildListHeader() {
    QHeaderView* header = resultList_->header();
    // A list's header shares the list's font.
    header->setFont(resultList_->font());
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionsClickable(true);  // pressed look only; nothing is connected
    header->setSortIndicatorShown(false);
    header->setSectionsMovable(false);
    header->resizeSection(0, 340);
    header->resizeSection(1, 240);
}

void MainWindow::buildPagingRow() {
    firstPageButton_ = makeButton(this, "按钮4", QStringLiteral("第一页"), {6, 295, 64, 32});
    connect(firstPageButton_, &QPushButton::clicked, this, [this] { pressed(handlers_.firstPagePressed); });

    pageLabel_ = makeLabel(this, "标签2", QString(), {208, 300, 120, 18}, Qt::AlignCenter, songFont(16));
    // Stays this blue whatever the skin: a widget's own style sheet wins.
    pageLabel_->setStyleSheet(QStringLiteral("QLabel { color: rgb(0, 136, 255); }"));

    hintLabel_ = makeLabel(this, "标签3", QStringLiteral("右键迅雷下载"), {344, 303, 96, 24}, kLeftMiddle,
                           guiFont());

    previousPageButton_ = makeButton(this, "按钮3", QStringLiteral("上一页"), {454, 299, 64, 32});
    connect(previousPageButton_, &QPushButton::clicked, this, [this] { pressed(handlers_.previousPagePressed); });
    nextPageButton_ = makeButton(this, "按钮2", QStringLiteral("下一页"), {526, 298, 64, 32});
    connect(nextPageButton_, &QPushButton::clicked, this, [this] { pressed(handlers_.nextPagePressed); });
}

void MainWindow::buildStatusBox() {
    statusView_ = new StatusView(this);
    statusView_->setObjectName(QStringLiteral("简单超文本框1"));
    statusView_->setGeometry(0, 336, 592, 48);
    // A thin sunken frame: dark above and left, light below and right.
    statusView_->setStyleSheet(QStringLiteral(
        "QTextBrowser { background-color: #FBEDBB; color: black; border: 1px solid;"
        " border-color: #808080 #FFFFFF #FFFFFF #808080; }"));
    statusView_->setContent(ByteBuffer(fromQString(QStringLiteral("开始搜索")).view()), StatusFormat::plainText);
}

void MainWindow::buildUnusedControls() {
    // Stands where the embedded browser stood, wholly left of the client area.
    hiddenBrowser_ = new QWidget(this);
    hiddenBrowser_->setObjectName(QStringLiteral("超文本浏览框1"));
    hiddenBrowser_->setGeometry(-100, 232, 16, 16);

    idleButton_ = makeButton(this, "按钮6", QStringLiteral("安装好用的金山毒霸"), {546, 428, 128, 25});
}

// Keys that do what the mouse does; none does anything the mouse cannot.
void MainWindow::wireKeyboard() {
    connect(keywordBox_, &QLineEdit::returnPressed, searchButton_, &QPushButton::click);
    const struct {
        QKeyCombination keys;
        QPushButton* button;
    } pageKeys[] = {
        {Qt::ALT | Qt::Key_Home, firstPageButton_},
        {Qt::ALT | Qt::Key_Left, previousPageButton_},
        {Qt::ALT | Qt::Key_Right, nextPageButton_},
    };
    for (const auto& key : pageKeys) {
        auto* shortcut = new QShortcut(QKeySequence(key.keys), this);
        connect(shortcut, &QShortcut::activated, key.button, &QPushButton::click);
    }
    // Back to the keyword box from anywhere, by the keys browsers and editors
    // use for their address or search bar.
    for (const QKeyCombination keys : {Qt::CTRL | Qt::Key_L, Qt::CTRL | Qt::Key_F, QKeyCombination(Qt::Key_F6),
                                       Qt::ALT | Qt::Key_D}) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        connect(shortcut, &QShortcut::activated, this, [this] { focusKeywordBox(); });
    }
    keywordBox_->installEventFilter(this);

    // The order of the layout, top to bottom and left to right.
    setTabOrder(keywordBox_, searchButton_);
    setTabOrder(searchButton_, resultList_);
    setTabOrder(resultList_, firstPageButton_);
    setTabOrder(firstPageButton_, previousPageButton_);
    setTabOrder(previousPageButton_, nextPageButton_);
    idleButton_->setFocusPolicy(Qt::NoFocus);
    hiddenBrowser_->setFocusPolicy(Qt::NoFocus);
    // Still clicked into to select and copy text, but not on the Tab road.
    statusView_->setFocusPolicy(Qt::ClickFocus);
}

void MainWindow::describeControls() {
    const struct {
        QWidget* widget;
        QString name;
        QString description;
    } controls[] = {
        {this, QStringLiteral("Quillmoss 种子搜索"), QStringLiteral("按关键字搜索种子并列出名称和下载地址")},
        {keywordLabel_, QStringLiteral("关键字："), QStringLiteral("右边的输入框用来输入关键字")},
        {keywordBox_, QStringLiteral("关键字"), QStringLiteral("输入要搜索的关键字，按回车键开始搜索")},
        {searchButton_, QStringLiteral("搜索种子"), QStringLiteral("用输入的关键字搜索，显示第一页结果")},
        {resultList_, QStringLiteral("搜索结果"),
         QStringLiteral("种子名称和下载地址。方向键选择，回车键在线云点播，菜单键或 Shift+F10 打开右键菜单，"
                        "Ctrl+C 复制下载地址")},
        {firstPageButton_, QStringLiteral("第一页"), QStringLiteral("重新搜索，显示第一页结果（Alt+Home）")},
        {pageLabel_, QStringLiteral("页码"), QStringLiteral("当前页码和总页数")},
        {hintLabel_, QStringLiteral("右键迅雷下载"), QStringLiteral("提示：在结果上点右键，可以交给迅雷下载")},
        {previousPageButton_, QStringLiteral("上一页"), QStringLiteral("显示上一页结果（Alt+左方向键）")},
        {nextPageButton_, QStringLiteral("下一页"), QStringLiteral("显示下一页结果（Alt+右方向键）")},
        {statusView_, QStringLiteral("状态"), QStringLiteral("搜索进度、结果统计或所选资源的详细内容")},
        {hiddenBrowser_, QStringLiteral("链接交接"), QStringLiteral("看不见的控件，把下载链接交给系统的下载程序")},
        {idleButton_, QStringLiteral("安装好用的金山毒霸"), QStringLiteral("没有作用的按钮")},
        {resultMenu_, QStringLiteral("右键菜单"), QStringLiteral("对选中的资源：迅雷下载、复制下载地址、在线云点播、查看详细内容")},
    };
    for (const auto& control : controls) {
        control.widget->setAccessibleName(control.name);
        control.widget->setAccessibleDescription(control.description);
    }

    // The keys are written where a user looks: on the controls they stand for.
    const struct {
        QWidget* widget;
        QString tip;
    } tips[] = {
        {keywordBox_, QStringLiteral("输入关键字，按回车键搜索，按下方向键进入结果列表。"
                                     "Ctrl+L、Ctrl+F、F6 或 Alt+D 从任何地方回到这里。"
                                     "右键菜单中的“站点”选择要搜索的站点。")},
        {searchButton_, QStringLiteral("用输入的关键字搜索，显示第一页结果（回车键；搜索中按 Esc 停止）")},
        {firstPageButton_, QStringLiteral("重新搜索，显示第一页结果（Alt+Home）")},
        {previousPageButton_, QStringLiteral("显示上一页结果（Alt+左方向键）")},
        {nextPageButton_, QStringLiteral("显示下一页结果（Alt+右方向键）")},
    };
    for (const auto& tip : tips) tip.widget->setToolTip(tip.tip);
}

void MainWindow::buildResultMenu() {
    resultMenu_ = new QMenu(QStringLiteral("右键菜单"), this);
    resultMenu_->setObjectName(QStringLiteral("右键菜单"));
    resultMenu_->setFont(guiFont());
    const struct {
        const char* name;
        QString text;
        const std::function<void()>* handler;
    } items[] = {
        {"sendToMagnetHandler", QStringLiteral("迅雷下载"), &handlers_.sendToMagnetHandler},
        {"copyLink", QStringLiteral("复制下载地址"), &handlers_.copyLink},
        {"playOnline", QStringLiteral("在线云点播"), &handlers_.playOnline},
        {"showDetails", QStringLiteral("查看详细内容"), &handlers_.showDetails},
    };
    for (const auto& item : items) {
        QAction* action = resultMenu_->addAction(item.text);
        action->setObjectName(QString::fromUtf8(item.name));
        const std::function<void()>* handler = item.handler;
        // Queued: the action runs once the menu has closed and its event is over.
        connect(action, &QAction::triggered, this, [this, handler] {
            QMetaObject::invokeMethod(this, [this, handler] { runHandler(*handler); }, Qt::QueuedConnection);
        });
    }
}

void MainWindow::runHandler(const std::function<void()>& handler) {
    if (handler) handler();
}

void MainWindow::pressed(const std::function<void()>& handler) {
    runHandler(handler);
    updatePagingButtons();
}

void MainWindow::updatePagingButtons() {
    const PagingReach reach = handlers_.pagingReach ? handlers_.pagingReach() : PagingReach{};
    firstPageButton_->setEnabled(reach.first);
    previousPageButton_->setEnabled(reach.previous);
    nextPageButton_->setEnabled(reach.next);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == keywordBox_) {
        if (event->type() == QEvent::KeyPress) return keywordKeyPressed(*static_cast<QKeyEvent*>(event));
    } else if (watched == resultList_) {
        if (event->type() == QEvent::KeyPress) return listKeyPressed(*static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::FocusIn) listFocusedIn(static_cast<QFocusEvent*>(event)->reason());
        // The menu key arrives as a key press (above); a request made of it
        // as well would open the menu twice.
        if (event->type() == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
            return true;
    } else if (watched == resultList_->viewport() && listMouseEvent(event)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The list viewport's mouse events; true when the event is used up here.
bool MainWindow::listMouseEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        showCutCellTip(*static_cast<QHelpEvent*>(event));
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        // A desktop list drops its selection when its empty part is clicked;
        // a single-selection view would keep it.
        if ((press->button() == Qt::LeftButton || press->button() == Qt::RightButton) &&
            !resultList_->indexAt(press->position().toPoint()).isValid())
            resultList_->selectionModel()->clear();
        return false;
    }
    if (event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        // The list's own right-click: keyboard requests are not one.
        if (menuEvent->reason() != QContextMenuEvent::Mouse) return true;
        const QModelIndex index = resultList_->indexAt(menuEvent->pos());
        if (index.isValid()) {
            resultList_->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        } else {
            resultList_->selectionModel()->clear();
        }
        runHandler(handlers_.resultRightClick);
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        runHandler(handlers_.resultDoubleClick);
        return true;
    }
    return false;
}

// Down leaves the box for the list, as it would leave a browser's address
// bar for its suggestions.
bool MainWindow::keywordKeyPressed(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (key.key() != Qt::Key_Down || modifiers != Qt::NoModifier || model_->rowCount() == 0) return false;
    resultList_->setFocus(Qt::TabFocusReason);
    return true;
}

// Coming in from the keyboard, the list selects the row it marks (the first
// one unless another was marked before), so that the keys which act on the
// selected row act on the row in sight.
void MainWindow::listFocusedIn(Qt::FocusReason reason) {
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason) return;
    if (model_->rowCount() == 0 || !resultList_->selectionModel()->selectedRows().isEmpty()) return;
    QModelIndex row = resultList_->currentIndex();
    if (!row.isValid()) row = model_->index(0, 0);
    resultList_->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void MainWindow::focusKeywordBox() {
    keywordBox_->setFocus(Qt::ShortcutFocusReason);
    keywordBox_->selectAll();
}

QString MainWindow::cutCellText(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    // The delegate's size hint is the width the whole text needs.
    if (resultList_->sizeHintForIndex(index).width() <= resultList_->visualRect(index).width()) return {};
    return index.data().toString();
}

void MainWindow::showCutCellTip(const QHelpEvent& help) {
    const QModelIndex index = resultList_->indexAt(help.pos());
    const QString text = cutCellText(index);
    if (text.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(help.globalPos(), wrappedPlainTip(text), resultList_->viewport(),
                       resultList_->visualRect(index));
}

bool MainWindow::listKeyPressed(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        runHandler(handlers_.resultDoubleClick);
        return true;
    }
    const bool menuKey = (key.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                         (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
    if (menuKey) {
        if (handlers_.resultMenuKey) handlers_.resultMenuKey(selectedRowOnScreen());
        return true;
    }
    // The view's own Ctrl+C would copy the name; the list's copy is the
    // link's. Without a row there is nothing to copy, and what the user had
    // on the clipboard stays there.
    if (key.matches(QKeySequence::Copy)) {
        if (!resultList_->selectionModel()->selectedRows().isEmpty()) runHandler(handlers_.copyLink);
        return true;
    }
    return false;
}

// Just below the selected row's name, so the menu leaves the row in sight;
// the list's top-left corner when no row is selected.
ScreenPoint MainWindow::selectedRowOnScreen() const {
    QPoint at;
    const QModelIndexList rows = resultList_->selectionModel()->selectedRows();
    if (!rows.isEmpty()) {
        resultList_->scrollTo(rows.first());
        at = resultList_->visualRect(rows.first()).bottomLeft();
    }
    const QPoint global = resultList_->viewport()->mapToGlobal(at);
    return {global.x(), global.y()};
}

void MainWindow::selectionChanged() {
    const QModelIndexList rows = resultList_->selectionModel()->selectedRows();
    bridge_->listSelectionChanged(rows.isEmpty() ? -1 : rows.first().row());
}

}  // namespace quillmoss
