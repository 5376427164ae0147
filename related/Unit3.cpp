/*
 * Builds a dialog at fixed positions, with an empty question list and a field that shows the id
 * passed in. ParseQuestionId makes such an id from text; the constructor stores it, creates the
 * widgets and lets FormCreate write it into the field. Form3 points to the newest dialog until
 * that one is destroyed.
 */
#include "related/Unit3.h"

#include "document/question_model.h"
#include "platform/dialogs.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeView>

TForm3* Form3 = nullptr;

// The text must be a decimal int: "-12" gives -12, while "", "12a" or a number beyond int give
// false and leave `id` untouched.
bool ParseQuestionId(const QString& text, std::int32_t& id) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok) id = value;
    return ok;
}

TForm3::TForm3(QWidget* owner, std::int32_t id) : QDialog(owner), questionId(id) {
    Form3 = this;  // while it lives
    setWindowTitle(QStringLiteral("关联体"));
    setFont(platform::TahomaFont(11));
    resize(578, 456);

    lbl1 = new QLabel(QStringLiteral("和本题关联的题，当这些题做错的时候，自动调出关联题"), this);
    lbl1->setGeometry(8, 8, 300, 13);
    lbl1->adjustSize();
    QPalette red = lbl1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lbl1->setPalette(red);

    // The main window's columns, over a model that stays empty.
    lv1 = new QTreeView(this);
    lv1->setGeometry(0, 27, 577, 259);
    lv1->setRootIsDecorated(false);
    lv1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // setModel takes no ownership; the view, as parent, deletes the model.
    lv1->setModel(new QuestionModel(lv1));
    // Lets narrow columns keep their widths instead of the style's minimum.
    lv1->header()->setMinimumSectionSize(1);
    lv1->header()->setStretchLastSection(false);
    for (int c = 0; c < QuestionModel::ColumnCount; ++c) lv1->setColumnWidth(c, QuestionModel::columnWidth(c));
    lv1->setContextMenuPolicy(Qt::CustomContextMenu);

    lbl2 = new QLabel(QStringLiteral("添加关联题 ID："), this);
    lbl2->setGeometry(16, 304, 86, 13);
    lbl2->adjustSize();
    edtaddid = new QLineEdit(QStringLiteral("edtaddid"), this);
    edtaddid->setGeometry(108, 301, 61, 21);
    edtaddid->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtaddid));
    btn1 = new QPushButton(QStringLiteral("添加"), this);
    btn1->setGeometry(192, 299, 65, 25);
    btn1->setAutoDefault(false);

    pm1 = new QMenu(this);
    N1 = pm1->addAction(QStringLiteral("删除"));

    setTabOrder(lv1, edtaddid);
    setTabOrder(edtaddid, btn1);

    // The position comes in viewport coordinates, hence the mapping from the viewport.
    connect(lv1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pm1->popup(lv1->viewport()->mapToGlobal(pos)); });
    connect(lv1, &QAbstractItemView::pressed, this, [this] { lv1MouseDown(); });

    FormCreate();
}

TForm3::~TForm3() {
    // A dialog built later has taken Form3 over, and then it must stay.
    if (Form3 == this) Form3 = nullptr;
}

void TForm3::FormCreate() {
    // Set directly: the validator accepts digits only from the keyboard,
    // while a negative id is shown with its minus sign.
    edtaddid->setText(QString::number(questionId));
}

void TForm3::lv1MouseDown() {}
