// The clipboard capture: each change of the clipboard becomes input for the
// question entry dialog.
#pragma once

class TForm1;

class ClipboardCapture {
public:
    explicit ClipboardCapture(TForm1& mainForm);
    ~ClipboardCapture();

    // One clipboard change, delivered on the UI thread.
    void changed();

private:
    TForm1& mainForm_;
};
