// The window around the designed client area: its layout as the window
// grows, the title with the open bank, the status bar, the picture pane,
// and the size and place kept between runs.
#include "mainwindow/Unit1.h"

#include "document/question_model.h"
#include "entry/picture_preview.h"
#include "mainwindow/find_bar.h"
#include "mainwindow/picture_pane.h"
#include "platform/dialogs.h"
#include "platform/filesystem.h"

#include <QDockWidget>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTreeView>
#include <QUndoStack>

#include <algorithm>
#include <functional>

namespace {

// Designed sizes: the client area is 577 x 595 at its smallest; the list
// fills it but for the 72 pixels of the button row below it, and the
// buttons sit 6 pixels below the list.
constexpr int kClientWidth = 577;
constexpr int kClientHeight = 595;
constexpr int kButtonRowHeight = 72;
constexpr int kButtonGap = 6;
constexpr int kFindBarHeight = 26;

const QString kGeometryKey = QStringLiteral("mainWindow/geometry");
const QString kPictureKey = QStringLiteral("mainWindow/picturePane");
const QString kBankPaneKey = QStringLiteral("mainWindow/bankPane");  // only when the author chose

// Calls `resized` whenever the watched widget changes size.
class ResizeWatcher : public QObject {
public:
    ResizeWatcher(QObject* watched, std::function<void()> resized) : QObject(watched), resized_(std::move(resized)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) resized_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> resized_;
};

}  // namespace

void TForm1::buildWindowFrame() {
    frameBuilt_ = true;
    // The list shows ℃ and pinyin with tones: fonts that draw them, looked
    // for now that the start is over.
    platform::UseFontsThatDrawEveryGlyph();
    setFont(platform::TahomaFont(11));
    clientArea->setMinimumSize(kClientWidth, kClientHeight);
    new ResizeWatcher(clientArea, [this] { layOutClientArea(); });

    // Every column, the 1-pixel id column too, can be widened by dragging
    // its edge in the header.
    lv1->header()->setSectionResizeMode(QHeaderView::Interactive);
    lv1->setItemDelegateForColumn(5, new MissingPictureDelegate([this](int row) { return pictureMissing(row); }, lv1));

    idLabel = new QLabel(this);
    countLabel = new QLabel(this);
    statusBar()->addPermanentWidget(idLabel);
    statusBar()->addPermanentWidget(countLabel);

    picturePane = new PicturePane(this);
    pictureDock = new QDockWidget(QStringLiteral("图片"), this);
    pictureDock->setObjectName(QStringLiteral("picturePane"));
    pictureDock->setFeatures(QDockWidget::DockWidgetClosable);
    pictureDock->setAllowedAreas(Qt::RightDockWidgetArea);
    pictureDock->setWidget(picturePane);
    addDockWidget(Qt::RightDockWidgetArea, pictureDock);
    connect(pictureDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible) refreshPicturePane();
    });

    buildBankPane();
    buildMenus();

    connect(undoStack, &QUndoStack::cleanChanged, this, &TForm1::refreshTitle);
    // Whatever changes the list: the count, the cached picture checks and
    // the pane follow.
    const auto listChanged = [this] {
        pictureExists_.clear();
        refreshStatus();
        refreshPicturePane();
    };
    QAbstractItemModel* rows = lv1->model();
    connect(rows, &QAbstractItemModel::rowsInserted, this, listChanged);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, listChanged);
    connect(rows, &QAbstractItemModel::modelReset, this, listChanged);
    connect(rows, &QAbstractItemModel::dataChanged, this, listChanged);
    connect(lv1->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        refreshStatus();
        refreshPicturePane();
    });

    refreshStatus();
    resize(minimumSizeHint());
    platform::PlaceOnScreen(this, {183, 50});
}

void TForm1::layOutClientArea() {
    const int width = clientArea->width();
    const int listHeight = clientArea->height() - kButtonRowHeight;
    // The content column takes what the list gains or loses in width.
    if (const int grown = width - lv1->width(); grown != 0) {
        const int content = QuestionModel::Content;
        lv1->setColumnWidth(content, std::max(20, lv1->columnWidth(content) + grown));
    }
    // The bar about the bank on disk, while it shows, sits above the list.
    const int top = diskBarShown_ ? kDiskBarHeight : 0;
    lv1->setGeometry(0, top, width, listHeight - top);
    if (diskBar_) diskBar_->setGeometry(0, 0, width, kDiskBarHeight);
    for (QPushButton* button : {Button1, dele_butt, save}) button->move(button->x(), listHeight + kButtonGap);
    findBar->setGeometry(0, listHeight - kFindBarHeight, width, kFindBarHeight);
}

void TForm1::refreshTitle() {
    const QString caption = QStringLiteral("添加题库");
    const QString bankFile = document->bankFile();
    if (bankFile.isEmpty()) {
        setWindowTitle(caption);
        return;
    }
    const QString name = platform::ToQString(platform::DisplayName(platform::ToU16(QFileInfo(bankFile).fileName())));
    const QString readOnly = document->isReadOnly() ? QStringLiteral(" [只读]") : QString();
    setWindowTitle(name + readOnly + QStringLiteral("[*] — ") + caption);
    setWindowModified(!undoStack->isClean());
}

void TForm1::refreshStatus() {
    countLabel->setText(QStringLiteral("共 %1 道题").arg(questionCount()));
    const int row = currentRow();
    idLabel->setText(row >= 0 ? QStringLiteral("题号 %1").arg(cellText(row, 0)) : QString());
}

void TForm1::refreshPicturePane() {
    if (!pictureDock || pictureDock->isHidden()) return;
    const int row = currentRow();
    picturePane->setFolder(document->folder());
    picturePane->showStoredPicture(row >= 0 ? cellText(row, 5) : QString());
}

void TForm1::bankOpened() {
    hideDiskBar();
    pictureExists_.clear();
    loadWarningMarks();
    refreshTitle();
    refreshStatus();
    refreshPicturePane();
    bankPaneFollows();
}

void TForm1::bankSaved() {
    undoStack->setClean();
    hideDiskBar();
    refreshTitle();  // an unreadable bank is saved under a new name
    bankPaneFollows();
    statusBar()->showMessage(QStringLiteral("已保存"), 3000);
}

bool TForm1::pictureMissing(int row) const {
    const QString stored = cellText(row, 5);
    if (stored.isEmpty()) return false;
    auto known = pictureExists_.constFind(stored);
    if (known == pictureExists_.constEnd())
        known = pictureExists_.insert(stored, QFileInfo::exists(PictureFileIn(document->folder(), stored)));
    return !known.value();
}

void TForm1::restoreWindowSettings() {
    QSettings settings;
    pictureDock->setVisible(settings.value(kPictureKey, true).toBool());
    if (settings.contains(kBankPaneKey)) {
        bankPaneChoice_ = settings.value(kBankPaneKey).toBool() ? 1 : 0;
        bankDock->setVisible(bankPaneChoice_ == 1);
    }
    const QByteArray geometry = settings.value(kGeometryKey).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) return;
    // The screen may have shrunk or gone since: the window is kept inside
    // the available area of the screen it is on now.
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    resize(size().boundedTo(screen->availableGeometry().size()).expandedTo(minimumSizeHint()));
    platform::PlaceOnScreen(this, frameGeometry().topLeft());
}

void TForm1::saveWindowSettings() const {
    QSettings settings;
    settings.setValue(kGeometryKey, saveGeometry());
    settings.setValue(kPictureKey, !pictureDock->isHidden());
}
