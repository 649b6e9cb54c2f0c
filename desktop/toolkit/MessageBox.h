#pragma once
// The modal message with one text and an OK button.

#include <QString>

namespace nimbrel {

// Shown over the active window (or alone when there is none); returns once
// it is acknowledged. GUI thread only.
void showMessageBox(const QString& text);

// The modal question with Yes and No buttons; true for Yes. GUI thread only.
bool askYesNo(const QString& text);

}  // namespace nimbrel
