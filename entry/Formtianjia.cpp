#include "entry/Formtianjia.h"

#include "mainwindow/Unit1.h"

TTianjia* Tianjia = nullptr;

TTianjia::TTianjia(TForm1* owner) : QDialog(owner) {}

void TForm1::Button1Click() {}
