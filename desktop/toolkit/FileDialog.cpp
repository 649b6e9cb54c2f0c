#include "desktop/toolkit/FileDialog.h"

#include <QFileDialog>
#include <QRegularExpression>
#include <QStringList>

namespace nimbrel {

QString dialogNameFilters(std::string_view barFilter) {
    QStringList parts = QString::fromUtf8(barFilter.data(), qsizetype(barFilter.size())).split('|');
    parts.removeLast();  // the text after the last bar (empty in a well-formed filter)
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        QString list = patterns.join(' ');
        // A description that already names its patterns in brackets keeps
        // them once.
        static const QRegularExpression trailingList(QStringLiteral("\\s*\\([^()]*\\)$"));
        description.remove(trailingList);
        filters << (description.isEmpty() ? list : description + " (" + list + ")");
    }
    return filters.join(QStringLiteral(";;"));
}

std::optional<QString> runFileDialog(QWidget* owner, const FileDialogSettings& settings) {
    QFileDialog dialog(owner);
    bool save = settings.kind == FileDialogKind::SaveAs;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QString::fromUtf8(settings.defaultExtension));
    dialog.setNameFilter(dialogNameFilters(settings.filter));
    QString initialName = QString::fromUtf8(settings.initialName);
    if (!initialName.contains('*') && !initialName.contains('?')) dialog.selectFile(initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<QString> runFolderDialog(QWidget* owner, const QString& start) {
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

}  // namespace nimbrel
