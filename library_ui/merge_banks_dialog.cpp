/*
 * Lets the author pick and order banks of one folder, then drives their merge into a single output
 * bank. The list widget itself holds the choice: its row order is the merge order, and each row
 * carries its bank's path and question count as item data. merge() first tests the name and the
 * output, then has ReviewMerge work out the result, puts the overwrite question and the skipped
 * questions before the author, and only then calls MergeBanks with the same paths and skip
 * setting. A return before accept() leaves the dialog open for another try.
 */
#include "library_ui/merge_banks_dialog.h"

#include "bank/bank_lock.h"
#include "bank/question_list.h"
#include "document/bank_lock.h"
#include "import/import_review.h"
#include "platform/dialogs.h"
#include "platform/text_codec.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

using platform::ToQString;
using platform::ToU16;

namespace {

// The data travels with its row when the row is moved, so paths and counts are read from here and
// not from the display text or from library_, whose order stays that of the folder.
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kQuestionsRole = Qt::UserRole + 2;

const QString kCaption = QStringLiteral("合并题库");

QString NameOf(const QString& path) { return QFileInfo(path).fileName(); }

// Whether two paths name one file (also when neither exists yet).
bool SameFile(const QString& a, const QString& b) {
    // Canonical paths see through symbolic links, but canonicalFilePath is empty for a missing
    // file, so two missing files would compare equal. Hence the fallback to cleaned absolute
    // paths, where /a/x/../b.tiku and /a/b.tiku still match.
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

// A name not yet taken in `folder`: 合并.tiku, 合并2.tiku, …
QString FreeOutputName(const QDir& folder) {
    // With 合并.tiku and 合并2.tiku present, n = 1 and n = 2 are passed over and n = 3 gives 合并3.tiku.
    // The name is only a suggestion made when the dialog is built; merge() looks at the output
    // again.
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? QStringLiteral("合并.tiku") : QStringLiteral("合并%1.tiku").arg(n);
        if (!QFileInfo::exists(folder.filePath(name))) return name;
    }
}

}  // namespace

MergeBanksDialog::MergeBanksDialog(const QString& folder, QWidget* parent) : QDialog(parent), folder_(folder) {
    setWindowTitle(kCaption);
    // Closing only hides the dialog, so writtenPath() and the public widgets can still be read
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(520, 460);

    auto* hint = new QLabel(
        QStringLiteral("勾选要合并的题库，排好顺序：第一个勾选的题库保留原题号，其余题库的题按顺序编号在后面。"), this);
    hint->setWordWrap(true);

    banks = new QListWidget(this);
    library_ = ListLibrary(ToU16(folder));
    for (const LibraryBank& bank : library_) {
        QString text = ToQString(bank.name);
        // Damaged and unopenable banks stay in the list and can be checked; merge() refuses them
        // by name once the review has tried to read them.
        switch (bank.status) {
        case LoadStatus::Ok: text += QStringLiteral("　（%1 道题）").arg(bank.questions); break;
        case LoadStatus::Damaged: text += QStringLiteral("　（已损坏）"); break;
        case LoadStatus::CannotOpen: text += QStringLiteral("　（无法打开）"); break;
        }
        // Giving the list as parent appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(text, banks);
        // The drag flag is left out, so rows change places through the two buttons alone.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // A check box is drawn only for an item that has a check state, so even the unchecked
        // state must be set.
        item->setCheckState(Qt::Unchecked);
        item->setData(kPathRole, ToQString(bank.path));
        item->setData(kQuestionsRole, bank.questions);
    }
    // Gives 上移 and 下移 a row to act on before the author has clicked one.
    if (banks->count() > 0) banks->setCurrentRow(0);

    upButton = new QPushButton(QStringLiteral("上移"), this);
    downButton = new QPushButton(QStringLiteral("下移"), this);
    auto* moves = new QVBoxLayout;
    moves->addWidget(upButton);
    moves->addWidget(downButton);
    moves->addStretch(1);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(banks, 1);
    listRow->addLayout(moves);

    total = new QLabel(this);
    note = new QLabel(this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #B03000"));
    note->hide();

    outputName = new QLineEdit(FreeOutputName(QDir(folder)), this);
    skipDuplicates = new QCheckBox(QStringLiteral("跳过重复题（与已收入的题相同或相似的题不收入，合并前列出）"), this);
    auto* form = new QGridLayout;
    form->addWidget(new QLabel(QStringLiteral("合并到："), this), 0, 0);
    form->addWidget(outputName, 0, 1);
    form->addWidget(skipDuplicates, 1, 0, 1, 2);

    auto* buttons = new QDialogButtonBox(this);
    mergeButton = buttons->addButton(QStringLiteral("合并"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    mergeButton->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addLayout(listRow, 1);
    layout->addWidget(total);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);

    connect(upButton, &QPushButton::clicked, this, [this] { moveCurrent(-1); });
    connect(downButton, &QPushButton::clicked, this, [this] { moveCurrent(1); });
    // Connected after the list is filled, so filling it does not recount for each row; the
    // showTotal() call below supplies the first count.
    connect(banks, &QListWidget::itemChanged, this, &MergeBanksDialog::showTotal);
    // The button goes to merge() and not to accept(): the dialog may close only when the merge has
    // succeeded.
    connect(mergeButton, &QPushButton::clicked, this, &MergeBanksDialog::merge);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    showTotal();
}

void MergeBanksDialog::setOpenBankUnsaved(bool unsaved) {
    note->setText(QStringLiteral("当前题库有未保存的修改：合并读的是磁盘上的文件，这些修改不会合并进去。"));
    note->setVisible(unsaved);
}

// Rows are read from top to bottom, so the first path returned is the bank that keeps its ids.
QStringList MergeBanksDialog::checkedBanks() const {
    QStringList paths;
    for (int row = 0; row < banks->count(); ++row)
        if (banks->item(row)->checkState() == Qt::Checked) paths << banks->item(row)->data(kPathRole).toString();
    return paths;
}

// The ending is compared with case: 合并 becomes 合并.tiku, and a.TIKU becomes a.TIKU.tiku. Slashes
// and leading dots are not looked at here; merge() rejects them before it asks for the path.
QString MergeBanksDialog::outputPath() const {
    QString name = outputName->text().trimmed();
    if (name.isEmpty()) return {};
    // As the folder lists banks: by the exact ending ".tiku".
    if (!name.endsWith(QStringLiteral(".tiku"))) name += QStringLiteral(".tiku");
    return QDir(folder_).filePath(name);
}

void MergeBanksDialog::moveCurrent(int by) {
    const int row = banks->currentRow();
    const int to = row + by;
    // Row is -1 when nothing is current. 上移 on row 0 gives to = -1 and 下移 on the last row gives to
    // = count(), and both do nothing.
    if (row < 0 || to < 0 || to >= banks->count()) return;
    // takeItem hands the item over with its check state and data, and insertItem gives it back to
    // the list. The index needs no correction for the removed row: with A, B, C, moving A down
    // leaves B, C, and inserting at 1 gives B, A, C.
    QListWidgetItem* item = banks->takeItem(row);
    banks->insertItem(to, item);
    // Taking the row out made another one current; following the moved bank lets repeated clicks
    // carry it further.
    banks->setCurrentRow(to);
}

// Adds up the counts stored in the rows, before any duplicates are skipped. Going over the limit
// only adds a remark here, since skipping may bring the merge back under it; merge() decides on
// the real number.
void MergeBanksDialog::showTotal() {
    int questions = 0;
    int checked = 0;
    for (int row = 0; row < banks->count(); ++row) {
        if (banks->item(row)->checkState() != Qt::Checked) continue;
        ++checked;
        questions += banks->item(row)->data(kQuestionsRole).toInt();
    }
    QString text = QStringLiteral("已勾选 %1 个题库，共 %2 道题").arg(checked).arg(questions);
    if (questions > kMaxBankQuestions)
        text += QStringLiteral("（一个题库最多 %1 道，跳过重复题后也不能超过）").arg(kMaxBankQuestions);
    total->setText(text);
}

void MergeBanksDialog::merge() {
    const QStringList inputs = checkedBanks();
    if (inputs.size() < 2) {
        platform::ShowMessage(this, QStringLiteral("请至少勾选两个题库。"));
        return;
    }
    const QString name = outputName->text().trimmed();
    if (name.isEmpty()) {
        platform::ShowMessage(this, QStringLiteral("请填写合并后的题库文件名。"));
        outputName->setFocus();
        return;
    }
    // QDir::filePath returns an absolute name unchanged, and a relative one with a slash can lead
    // to another folder, so this test must come before outputPath() is used.
    if (name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
        platform::ShowMessage(this, QStringLiteral("文件名“%1”不能含有“/”，也不能以“.”开头。请换一个文件名。").arg(name));
        outputName->setFocus();
        return;
    }
    const QString out = outputPath();
    const QString outName = NameOf(out);
    // Compared by file and not by spelling, so a link to a checked bank is caught too. A bank that
    // is not checked may be chosen as output, subject to the overwrite question below.
    for (const QString& input : inputs) {
        if (SameFile(input, out)) {
            platform::ShowMessage(this,
                                  QStringLiteral("“%1”是要合并的题库之一，不能写入合并结果。请换一个文件名。").arg(outName));
            outputName->setFocus();
            return;
        }
    }
    // A bank open in an editor (this one included) is not replaced under it.
    if (LockOwner owner; BankLock::readOwner(BankLock::lockPathOf(out), owner)) {
        platform::ShowMessage(this, QStringLiteral("“%1”正在由 %2 编辑，不能写入合并结果。请换一个文件名。")
                                        .arg(outName, owner.user));
        outputName->setFocus();
        return;
    }
    // A folder of this name exists as well, and would otherwise reach the overwrite question as if
    // it were a bank.
    const QFileInfo outInfo(out);
    if (outInfo.exists() && !outInfo.isFile()) {
        platform::ShowMessage(this, QStringLiteral("“%1”不是题库文件。请换一个文件名。").arg(outName));
        return;
    }

    // Kept in the order of inputs: the review names banks by their index in this list, and those
    // indexes are used on inputs below and in MergeReviewDialog.
    std::vector<std::u16string> paths;
    for (const QString& input : inputs) paths.push_back(ToU16(input));
    const bool skip = skipDuplicates->isChecked();
    const MergeResult review = ReviewMerge(paths, skip);
    // An index, not a count: with three paths, 1 means the second bank could not be read, and a
    // value of 3 or more means none failed.
    if (review.unreadable < paths.size()) {
        platform::ShowMessage(this, QStringLiteral("无法打开题库“%1”：%2。没有合并。")
                                        .arg(NameOf(inputs[static_cast<int>(review.unreadable)]),
                                             QString::fromLocal8Bit(review.error)));
        return;
    }
    if (!review.damaged.empty()) {
        QStringList names;
        for (std::size_t b : review.damaged) names << NameOf(inputs[static_cast<int>(b)]);
        // The text supplies the outer quotes and the join the inner ones, so a.tiku and b.tiku
        // appear as “a.tiku”“b.tiku”.
        platform::ShowMessage(this, QStringLiteral("题库“%1”已损坏，只能读出一部分，没有合并。"
                                                   "请先恢复它的备份，或不勾选它。")
                                        .arg(names.join(QStringLiteral("”“"))));
        return;
    }
    // Counts the questions taken, after any skipping, so checked banks whose total is over the
    // limit can still pass. Exactly the limit is allowed.
    if (review.taken > static_cast<std::size_t>(kMaxBankQuestions)) {
        platform::ShowMessage(this, QStringLiteral("合并后共有 %1 道题，一个题库最多 %2 道。没有合并，请少勾选几个题库。")
                                        .arg(review.taken)
                                        .arg(kMaxBankQuestions));
        return;
    }
    // Comes after the cases that have a message of their own, and reports any other failure with
    // the error text alone.
    if (!review.ok) {
        platform::ReportError(this, platform::ErrorText(QString::fromLocal8Bit(review.error)));
        return;
    }
    // Asked only once the review has passed, so the author is not asked to overwrite a file for a
    // merge that cannot be done.
    if (outInfo.exists() &&
        !platform::AskYesNo(this, QStringLiteral("“%1”已存在。是否覆盖？（原来的文件先备份）").arg(outName), kCaption))
        return;
    if (!review.skipped.empty()) {
        MergeReviewDialog reviewDialog(inputs, review, this);
        if (reviewDialog.exec() != QDialog::Accepted) return;
    }

    // The review is not handed over, so the report below takes its counts and ids from this result
    // and not from the earlier one.
    const MergeResult merged = MergeBanks(paths, ToU16(out), skip);
    if (merged.openElsewhere) {
        // Opened by another editor since the check above.
        platform::ShowMessage(this, QStringLiteral("“%1”正由 %2 打开，不能写入合并结果。请换一个文件名。")
                                        .arg(outName, QString::fromStdString(DescribeHolders(merged.holders))));
        return;
    }
    if (!merged.ok) {
        platform::ReportError(this, QStringLiteral("没有写入“%1”：%2").arg(outName, QString::fromLocal8Bit(merged.error)));
        return;
    }
    // Set only after a successful write; a failed attempt leaves the path of an earlier merge in
    // place.
    written_ = out;

    QString report = QStringLiteral("已合并 %1 道题到“%2”").arg(merged.written).arg(outName);
    if (skip) report += QStringLiteral("，跳过 %1 道重复题").arg(merged.skipped.size());
    report += QStringLiteral("。");
    auto ids = [](const std::vector<std::int32_t>& list) {
        QStringList numbers;
        for (std::int32_t id : list) numbers << QString::number(id);
        return numbers.join(QStringLiteral("、"));
    };
    if (!merged.pictureNotCopied.empty())
        report += QStringLiteral("\n题号 %1 的图片没有复制过来（原图片找不到或无法读取），图片路径保留原样。")
                      .arg(ids(merged.pictureNotCopied));
    if (!merged.cutIds.empty())
        report += QStringLiteral("\n题号 %1 的文字太长或含有无法存储的字符，已截断或改为“?”。").arg(ids(merged.cutIds));
    // With openBank set, the report and the offer to open share one box; without it the report is
    // shown alone.
    if (openBank) {
        if (platform::AskYesNo(this, report + QStringLiteral("\n\n是否打开“%1”？").arg(outName), kCaption)) {
            // Hides this dialog before the main window starts opening the bank. The object stays
            // alive meanwhile, and out is a local copy.
            accept();
            openBank(out);
            return;
        }
    } else {
        platform::ShowMessage(this, report);
    }
    // Declining to open the bank still counts as accepted, because the output has been written.
    accept();
}

// ---- the review ---------------------------------------------------------------

MergeReviewDialog::MergeReviewDialog(const QStringList& bankPaths, const MergeResult& review, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("查看重复题"));
    resize(760, 460);

    // The contents, by bank and id, to show each question beside its id.
    std::vector<QuestionList> lists(static_cast<std::size_t>(bankPaths.size()));
    // The review holds only bank indexes and ids, so the banks are read here for their texts. The
    // lists last as long as this constructor; the tree keeps its own copies of the strings.
    for (std::size_t b = 0; b < lists.size(); ++b) LoadBankQuestions(ToU16(bankPaths[static_cast<int>(b)]), lists[b]);
    // An unknown bank index or id gives an empty text, so the row still appears with its number.
    // The content is put on one line because the tree assumes rows of equal height.
    auto contentOf = [&](std::size_t bank, std::int32_t id) {
        if (bank >= lists.size()) return QString();
        const std::ptrdiff_t row = lists[bank].rowOfId(id);
        if (row < 0) return QString();
        return ToQString(OneLine(platform::FromGbk(lists[bank].at(static_cast<std::size_t>(row)).content)));
    };
    auto nameOf = [&](std::size_t bank) {
        return bank < static_cast<std::size_t>(bankPaths.size()) ? NameOf(bankPaths[static_cast<int>(bank)]) : QString();
    };

    summary = new QLabel(QStringLiteral("合并时跳过 %1 道重复题。每道题下面是已收入的、与它相同或相似的题。")
                             .arg(review.skipped.size()),
                         this);
    summary->setWordWrap(true);

    list = new QTreeWidget(this);
    list->setColumnCount(3);
    list->setHeaderLabels({QStringLiteral("题库"), QStringLiteral("题号"), QStringLiteral("题目")});
    list->setUniformRowHeights(true);
    list->setRootIsDecorated(true);
    list->header()->setStretchLastSection(true);
    list->setColumnWidth(Bank, 160);
    list->setColumnWidth(Id, 70);
    for (const MergeSkipped& s : review.skipped) {
        auto* item = new QTreeWidgetItem;
        item->setText(Bank, nameOf(s.bank));
        item->setText(Id, QString::number(s.id));
        item->setText(Content, contentOf(s.bank, s.id));
        item->setToolTip(Content, item->text(Content));
        auto* pair = new QTreeWidgetItem;
        const QString taken = QStringLiteral("“%1”第%2题").arg(nameOf(s.takenBank)).arg(s.takenId);
        // Similarity is a fraction shown as a rounded percentage: 0.846 becomes 85%. Identical
        // questions get the wording without a number.
        const QString what = s.kind == DuplicateKind::Same
                                 ? QStringLiteral("与%1相同：").arg(taken)
                                 : QStringLiteral("与%1相似（三字组相似度%2%）：")
                                       .arg(taken)
                                       .arg(std::lround(s.similarity * 100));
        pair->setText(Content, what + contentOf(s.takenBank, s.takenId));
        pair->setForeground(Content, QColor(0xB0, 0x30, 0x00));
        pair->setToolTip(Content, pair->text(Content));
        item->addChild(pair);
        list->addTopLevelItem(item);
    }
    // Affects only items already in the tree, so it has to follow the loop.
    list->expandAll();

    auto* buttons = new QDialogButtonBox(this);
    mergeButton = buttons->addButton(QStringLiteral("合并"), QDialogButtonBox::AcceptRole);
    cancelButton = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    mergeButton->setDefault(true);
    // Nothing is left to check here, so the button accepts directly; merge() goes on to write only
    // when exec() returns Accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(list, 1);
    layout->addWidget(buttons);
}
