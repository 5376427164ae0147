#include "selection/Daoru.h"

TFormDaoru* FormDaoru = nullptr;

TFormDaoru::TFormDaoru(QWidget* owner) : QDialog(owner) {
    chk1 = nullptr; chk2 = nullptr; lbl1 = nullptr; edtEndTx = nullptr; btn1 = nullptr;
    BitBtn1 = nullptr; dlgOpen1 = nullptr; lbl2 = nullptr; lbl3 = nullptr;
    FormCreate();
}

void TFormDaoru::FormCreate() { fileChosen = false; }
void TFormDaoru::BitBtn1Click() {}
void TFormDaoru::dlgOpen1CanClose(bool&) {}
void TFormDaoru::btn1Click() {}
