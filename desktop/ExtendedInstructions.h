#pragma once
// The Extended Instructions dialog: an On and a Trace box for each of the
// six groups of extended instructions. The boxes are read back however the
// dialog closes (Enter, Escape or the close box).

#include <QDialog>
#include <array>
#include <cstdint>

class QCheckBox;

namespace nimbrel {

constexpr int ExtendedGroupCount = 6;
using ExtendedFlags = std::array<int32_t, ExtendedGroupCount>;  // 1 = ticked

class ExtendedInstructionsDialog : public QDialog {
    Q_OBJECT
public:
    ExtendedInstructionsDialog(const ExtendedFlags& on, const ExtendedFlags& trace, QWidget* parent = nullptr);

    const ExtendedFlags& on() const { return onFlags; }
    const ExtendedFlags& trace() const { return traceFlags; }
    QCheckBox* onBox(int group) const { return onBoxes[group]; }
    QCheckBox* traceBox(int group) const { return traceBoxes[group]; }

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ExtendedFlags onFlags, traceFlags;
    std::array<QCheckBox*, ExtendedGroupCount> onBoxes{}, traceBoxes{};
};

}  // namespace nimbrel
