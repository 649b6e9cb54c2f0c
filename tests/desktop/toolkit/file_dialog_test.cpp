// The bar-separated file filters in the dialog's own form.

#include <gtest/gtest.h>

#include "desktop/toolkit/FileDialog.h"

namespace nimbrel {
namespace {

// Checks that label and pattern pairs split by bars become Qt name filters joined by two
// semicolons.
TEST(FileDialog, BarFiltersBecomeDialogFilters) {
    struct Case {
        const char* bars;
        const char* dialog;
    };
    // A label that already shows its pattern is not given it twice; "Images" gains "(*.bmp
    // *.acn)", with spaces for semicolons. A last label without a pattern is dropped.
    const Case cases[] = {
        {" Acorn Images (*.acn) | *.acn|", "Acorn Images (*.acn)"},
        {"Acorn ROM files (*.arm) | *.arm|", "Acorn ROM files (*.arm)"},
        {" Bitmap files (*.bmp) | *.bmp|", "Bitmap files (*.bmp)"},
        {"Images|*.bmp;*.acn|All files|*|", "Images (*.bmp *.acn);;All files (*)"},
        {"Text | *.txt|Unfinished", "Text (*.txt)"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(dialogNameFilters(c.bars).toStdString(), c.dialog) << c.bars;
}

}  // namespace
}  // namespace nimbrel
