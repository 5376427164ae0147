#include "entry/clipboard_capture.h"

#include "mainwindow/Unit1.h"

ClipboardCapture::ClipboardCapture(TForm1& mainForm) : mainForm_(mainForm) {}
ClipboardCapture::~ClipboardCapture() = default;

void ClipboardCapture::changed() {}

void TForm1::ClipboardChanged() { clipboardCapture_->changed(); }
