/*
 * Moves two sets of flags into checkboxes and back: the constructor fills the boxes from its own
 * copies, and done() writes the boxes into those copies for the caller to read after exec().
 */
#include "desktop/ExtendedInstructions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>

namespace nimbrel {

namespace {

constexpr const char* groupTexts[ExtendedGroupCount] = {
    "Geometry drawing functions", "Sprite plotting tools",    "Input/output commands", "Filing system",
    "Debug trace calls",          "Emulator detection codes",
};
// The debug trace calls are always on.
constexpr int AlwaysOnGroup = 4;

}  // namespace

ExtendedInstructionsDialog::ExtendedInstructionsDialog(const ExtendedFlags& on, const ExtendedFlags& trace,
                                                       QWidget* parent)
    : QDialog(parent), onFlags(on), traceFlags(trace) {
    setWindowTitle(QStringLiteral("Extended Instructions"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("On"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Trace"), this), 0, 1);
    for (int i = 0; i < ExtendedGroupCount; ++i) {
        onBoxes[i] = new QCheckBox(this);
        onBoxes[i]->setChecked(onFlags[i]);
        // The box of the always-on group can't be clicked, so it comes back ticked or not as it
        // was given.
        onBoxes[i]->setEnabled(i != AlwaysOnGroup);
        traceBoxes[i] = new QCheckBox(QString::fromUtf8(groupTexts[i]), this);
        traceBoxes[i]->setChecked(traceFlags[i]);
        grid->addWidget(onBoxes[i], i + 1, 0);
        grid->addWidget(traceBoxes[i], i + 1, 1);
    }
}

// QDialog's accept(), reject() and close box all end here, so this one override reads the boxes on
// each way out.
void ExtendedInstructionsDialog::done(int result) {
    for (int i = 0; i < ExtendedGroupCount; ++i) {
        onFlags[i] = onBoxes[i]->isChecked() ? 1 : 0;
        traceFlags[i] = traceBoxes[i]->isChecked() ? 1 : 0;
    }
    QDialog::done(result);
}

void ExtendedInstructionsDialog::keyPressEvent(QKeyEvent* event) {
    // With no default button to press, QDialog would do nothing on Enter.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace nimbrel
