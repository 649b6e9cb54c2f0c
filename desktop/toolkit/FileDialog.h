#pragma once
// The open and save-as file dialogs, and the folder dialog.

#include <QString>
#include <optional>
#include <string_view>

class QWidget;

namespace nimbrel {

enum class FileDialogKind { Open, SaveAs };

struct FileDialogSettings {
    FileDialogKind kind;
    const char* defaultExtension;  // appended to a typed name without one
    const char* initialName;       // a wildcard name only selects the filter
    // Description and pattern pairs, each part ended by a bar:
    // "Acorn ROM files (*.arm) | *.arm|".
    std::string_view filter;
};

// The bar-separated filter in the dialog's own form: one "Description
// (patterns)" per pair, joined by ";;". A pattern list may hold several
// patterns separated by ';'. An unfinished last pair is dropped.
QString dialogNameFilters(std::string_view barFilter);

// Runs the dialog modally over `owner`. Save-as asks before replacing an
// existing file. The chosen full path, or nothing when cancelled.
std::optional<QString> runFileDialog(QWidget* owner, const FileDialogSettings& settings);

// Asks for an existing folder, starting in `start`; nothing when cancelled.
std::optional<QString> runFolderDialog(QWidget* owner, const QString& start);

}  // namespace nimbrel
