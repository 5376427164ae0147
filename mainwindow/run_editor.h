// The editor's main window run as the program: what app/main.cpp calls.
#pragma once

#include <QString>

// Shows the bank selection (or opens `bankPath` when given), then the main
// window until it closes.
void RunEditor(const QString& bankPath);
