#include "mainwindow/Unit1.h"
#include "test_support.h"

TEST(MainWindowTest, Placeholder) { SUCCEED(); }
