#include "desktop/toolkit/DialogExchange.h"

#include <QLineEdit>

#include "platform/HostServices.h"

namespace nimbrel {

const char* const integerPrompt = "Please enter an integer.";

std::optional<int32_t> parseSignedDecimal(const QString& text) {
    bool ok = false;
    int value = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return int32_t(value);
}

std::optional<uint32_t> parseUnsignedDecimal(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith('-')) return std::nullopt;
    bool ok = false;
    uint value = t.toUInt(&ok, 10);
    if (!ok) return std::nullopt;
    return uint32_t(value);
}

bool storeSigned(QLineEdit* edit, int32_t& field, HostServices& host) {
    std::optional<int32_t> value = parseSignedDecimal(edit->text());
    if (!value) {
        host.messageBox(integerPrompt);
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    field = *value;
    return true;
}

void loadSigned(QLineEdit* edit, int32_t field) { edit->setText(QString::number(field)); }

}  // namespace nimbrel
