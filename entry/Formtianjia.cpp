#include "entry/Formtianjia.h"

#include "bank/answer_codes.h"
#include "bank/bank_file.h"
#include "bank/question_list.h"
#include "entry/clipboard_capture.h"
#include "entry/field_text.h"
#include "entry/picture_preview.h"
#include "import/duplicates.h"
#include "document/question_model.h"
#include "platform/dialogs.h"
#include "platform/text_codec.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QWindow>

#include <memory>

TTianjia* Tianjia = nullptr;

namespace {

template <typename Control>
Control* Place(Control* control, int x, int y, int w, int h) {
    control->setGeometry(x, y, w, h);
    return control;
}

// A memo whose copies (and drags) carry this program's mark, so that the
// clipboard capture does not take them for something copied elsewhere.
class MarkedCopyTextEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    QMimeData* createMimeDataFromSelection() const override {
        // The memo's own data lists a fixed set of formats and would hide the
        // mark: its plain text goes into data of our own.
        const std::unique_ptr<QMimeData> selection(QPlainTextEdit::createMimeDataFromSelection());
        auto* data = new QMimeData;
        if (selection) data->setText(selection->text());
        MarkAsOwnCopy(*data);
        return data;
    }
};

// Replaces the whole text of `memo` in one edit, which Ctrl+Z takes back in
// one step (setPlainText would forget what there was to take back).
void ReplaceText(QPlainTextEdit* memo, const QString& text) {
    QTextCursor cursor(memo->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
}

}  // namespace

TTianjia::TTianjia(QWidget* owner, const BankDocument& document) : QDialog(owner), document_(document) {
    Tianjia = this;
    setWindowTitle(QStringLiteral("添加"));
    platform::UseFontsThatDrawEveryGlyph();  // ℃ and pinyin with tones in what it shows
    setFont(platform::TahomaFont(11));
    setFixedSize(812, 577);
    platform::PlaceOnScreen(this, {286, 129});

    const QFont large = platform::TahomaFont(48);

    lbl1 = Place(new QLabel(QStringLiteral("题内容："), this), 8, 30, 192, 58);
    lbl2 = Place(new QLabel(QStringLiteral("答案："), this), 4, 139, 144, 58);
    lbl3 = Place(new QLabel(QStringLiteral("解析:"), this), 8, 248, 113, 58);
    for (QLabel* label : {lbl1, lbl2, lbl3}) label->setFont(large);

    edtTupian_Edit = Place(new QLineEdit(this), 216, 319, 153, 21);

    // Children of the dialog itself, so the six form one group.
    rb1 = Place(new QRadioButton(QStringLiteral("A"), this), 216, 131, 81, 46);
    rb2 = Place(new QRadioButton(QStringLiteral("B"), this), 328, 139, 81, 38);
    rb3 = Place(new QRadioButton(QStringLiteral("C"), this), 440, 131, 81, 52);
    rb4 = Place(new QRadioButton(QStringLiteral("D"), this), 545, 131, 81, 52);
    rb5 = Place(new QRadioButton(QStringLiteral("对"), this), 216, 191, 81, 51);
    rb6 = Place(new QRadioButton(QStringLiteral("错"), this), 344, 191, 81, 51);
    for (QRadioButton* rb : {rb1, rb2, rb3, rb4, rb5, rb6}) rb->setFont(large);
    rb1->setChecked(true);

    btnxiugai = Place(new QPushButton(QStringLiteral("取消"), this), 285, 514, 108, 47);

    mmojiexi = Place(new MarkedCopyTextEdit(this), 216, 248, 577, 65);
    mmojiexi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    btnsave = Place(new QPushButton(QStringLiteral("保存"), this), 96, 514, 104, 47);

    wb1 = Place(new PicturePreview(this), 136, 346, 593, 150);
    wb1->setFolder(document_.folder());

    mmo_ti = Place(new MarkedCopyTextEdit(this), 216, 27, 577, 98);
    mmo_ti->setFont(platform::TahomaFont(13));
    mmo_ti->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    lbl4 = Place(new QLabel(QStringLiteral("图片:"), this), 172, 322, 28, 13);
    // One pixel row short for CJK glyphs at this size: let it draw outside
    // its designed box rather than clip.
    lbl4->adjustSize();

    btn1 = Place(new QPushButton(QStringLiteral("测试图片"), this), 400, 319, 73, 25);

    chk1 = Place(new QCheckBox(QStringLiteral("监视剪贴板"), this), 440, 520, 305, 49);
    chk1->setFont(large);
    chk1->setChecked(true);

    // The free room left of the preview, below "图片:": what content and
    // explanation take of their fields, updated as they change.
    lblStatus = Place(new QLabel(this), 4, 346, 128, 150);
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setWordWrap(true);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Tab moves on from the memos, as in the other edits; no button takes Enter.
    mmo_ti->setTabChangesFocus(true);
    mmojiexi->setTabChangesFocus(true);
    for (QPushButton* b : {btnxiugai, btnsave, btn1}) b->setAutoDefault(false);

    QWidget* const tabOrder[] = {edtTupian_Edit, mmo_ti, rb1, rb2, rb3, rb4, rb5, rb6,
                                 btnxiugai, mmojiexi, btnsave, wb1, btn1, chk1};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(btnsave, &QPushButton::clicked, this, &TTianjia::btnsaveClick);
    connect(btnxiugai, &QPushButton::clicked, this, &TTianjia::btnxiugaiClick);
    connect(btn1, &QPushButton::clicked, this, &TTianjia::btn1Click);
    connect(chk1, &QCheckBox::toggled, this, &TTianjia::chk1Click);
    connect(mmo_ti, &QPlainTextEdit::textChanged, this, &TTianjia::updateStatus);
    connect(mmojiexi, &QPlainTextEdit::textChanged, this, &TTianjia::updateStatus);

    FormCreate();
    updateStatus();
    // The author starts with the question's text.
    mmo_ti->setFocus();
}

void TTianjia::FormCreate() {
    mmojiexi->clear();
    edtTupian_Edit->clear();
    mmo_ti->clear();
}

void TTianjia::ShowPicture() {
    // The bank stores the path with a backslash, also when the unit folder
    // is empty ("\123.bmp").
    const QString stored = document_.unitDir() + QLatin1Char('\\') + picName;
    wb1->showFile(PictureFileOnDisk(stored));
    // As one step that Ctrl+Z in the field takes back.
    edtTupian_Edit->selectAll();
    edtTupian_Edit->insert(stored);
    if (mmo_ti->toPlainText().isEmpty()) ReplaceText(mmo_ti, QStringLiteral("如图："));
    PopToFront();
}

void TTianjia::ShowText(QString text) {
    ReplaceText(mmo_ti, ShownText(text));
    PopToFront();
}

void TTianjia::PopToFront() {
    // Before the window is shown there is nothing to bring forward.
    QWindow* window = windowHandle();
    if (!window || !isVisible()) return;
    // Window managers keep a program in the background from taking the front
    // by raising or activating itself (focus-stealing prevention), but they
    // do put a window that enters the "above" layer in front, and leave it
    // in front of the others when it leaves that layer again. QWindow changes
    // the state of the shown window in place; QWidget::setWindowFlags would
    // hide it. Without a window manager only a raise in the stacking order
    // brings it forward. Neither takes the keyboard: the dialog is not
    // activated, the focus stays with the program the author copies from.
    const Qt::WindowFlags flags = window->flags();
    window->setFlags(flags | Qt::WindowStaysOnTopHint);
    window->setFlags(flags & ~Qt::WindowStaysOnTopHint);
    raise();
}

std::array<QRadioButton*, 6> TTianjia::answerButtons() const {
    // "对" is 6 and "错" is 5, the other way round from the buttons' order.
    return {rb1, rb2, rb3, rb4, rb6, rb5};
}

int TTianjia::answerCode() const {
    const auto buttons = answerButtons();
    for (std::size_t k = 0; k < buttons.size(); ++k)
        if (buttons[k]->isChecked()) return static_cast<int>(k) + 1;
    return 1;
}

void TTianjia::setAnswerCode(int code) {
    (code >= 1 && code <= 6 ? answerButtons()[static_cast<std::size_t>(code - 1)] : rb1)->setChecked(true);
}

void TTianjia::ShowQuestion(int row, const STR_TK& question) {
    editRow = row;
    // The index leaves out the question being changed: made anew.
    duplicates_.reset();
    duplicateIds_.clear();
    setWindowTitle(QStringLiteral("修改"));
    ShowStored(mmo_ti, question.content, contentOrigin_);
    setAnswerCode(question.answer);
    ShowStored(mmojiexi, question.explanation, explanationOrigin_);
    edtTupian_Edit->setText(question.picture);
    wb1->showFile(PictureFileOnDisk(question.picture));
    // The memos reported their new text before their origins were known.
    updateStatus();
}

void TTianjia::ShowStored(QPlainTextEdit* memo, const QString& stored, FieldOrigin& origin) {
    memo->setPlainText(ShownText(stored));
    origin.stored = stored;
    // What the memo gives back for it, which is what an unchanged field
    // is recognised by.
    origin.shown = memo->toPlainText();
}

QString TTianjia::HandedOver(const QPlainTextEdit* memo, const FieldOrigin& origin) {
    const QString shown = memo->toPlainText();
    return shown == origin.shown ? origin.stored : StoredText(shown);
}

QString TTianjia::contentText() const { return HandedOver(mmo_ti, contentOrigin_); }

QString TTianjia::explanationText() const { return HandedOver(mmojiexi, explanationOrigin_); }

void TTianjia::updateStatus() {
    bool contentProblem = false;
    bool explanationProblem = false;
    const QString content = FieldStatus(QStringLiteral("题内容"), contentText(), kContentCapacity, contentProblem);
    const QString explanation =
        FieldStatus(QStringLiteral("解析"), explanationText(), kExplanationCapacity, explanationProblem);
    QString status = content + QLatin1Char('\n') + explanation;
    if (const QString hint = duplicateHint(); !hint.isEmpty()) status += QLatin1Char('\n') + hint;
    lblStatus->setText(status);
    QPalette palette = lblStatus->palette();
    palette.setColor(QPalette::WindowText, contentProblem || explanationProblem
                                               ? QColor(Qt::red)
                                               : this->palette().color(QPalette::WindowText));
    lblStatus->setPalette(palette);
}

TTianjia::~TTianjia() {
    if (Tianjia == this) Tianjia = nullptr;
}

QString TTianjia::duplicateHint() {
    if (!duplicates_) {
        std::vector<std::u16string> contents;
        const QuestionList& bank = document_.questions();
        for (std::size_t row = 0; row < bank.size(); ++row) {
            if (static_cast<int>(row) == editRow) continue;
            contents.push_back(platform::FromGbk(bank.at(row).content));
            duplicateIds_.push_back(bank.at(row).id);
        }
        duplicates_ = std::make_unique<DuplicateIndex>(contents);
    }
    const DuplicateMatch match = duplicates_->find(platform::ToU16(mmo_ti->toPlainText()));
    if (match.kind == DuplicateKind::None) return {};
    const std::int32_t id = duplicateIds_[match.index];
    if (match.kind == DuplicateKind::Same) return QStringLiteral("与题号 %1 的题目相同").arg(id);
    return QStringLiteral("与题号 %1 的题目相似（%2%）").arg(id).arg(qRound(match.similarity * 100));
}

STR_TK TTianjia::composedQuestion() const {
    STR_TK question;
    question.answer = answerCode();
    question.content = contentText();
    question.picture = edtTupian_Edit->text();
    question.explanation = explanationText();
    return question;
}

void TTianjia::btnsaveClick() {
    // Nothing taken: the question stays in the open dialog.
    if (takeQuestion && !takeQuestion(editRow, composedQuestion())) return;
    close();
}

void TTianjia::keyPressEvent(QKeyEvent* event) {
    // Escape would end the dialog and throw the question away: it ends only
    // by "保存", "取消" or the close box.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TTianjia::btnxiugaiClick() { close(); }

void TTianjia::btn1Click() { wb1->showFile(PictureFileOnDisk(edtTupian_Edit->text())); }

void TTianjia::chk1Click() { emit watchClipboardToggled(chk1->isChecked()); }
