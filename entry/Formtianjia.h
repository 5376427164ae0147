// The question entry dialog.
#pragma once

#include <QDialog>

class TForm1;

class TTianjia : public QDialog {
    Q_OBJECT

public:
    explicit TTianjia(TForm1* owner);

    QString picName;
    TForm1* mainForm = nullptr;
};

extern TTianjia* Tianjia;
