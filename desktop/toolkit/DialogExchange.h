#pragma once
// Moving numbers between dialog fields and their edits. Reading a number
// that is not one shows the integer prompt and fails, leaving the field as
// it was.

#include <QString>
#include <cstdint>
#include <optional>

class QLineEdit;

namespace nimbrel {

class HostServices;

// Decimal, optional sign, surrounding blanks allowed, within 32 bits.
std::optional<int32_t> parseSignedDecimal(const QString& text);
std::optional<uint32_t> parseUnsignedDecimal(const QString& text);

extern const char* const integerPrompt;

bool storeSigned(QLineEdit* edit, int32_t& field, HostServices& host);
void loadSigned(QLineEdit* edit, int32_t field);

}  // namespace nimbrel
