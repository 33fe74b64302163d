#include "ui/main_window.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <QToolButton>

#include "app/export_file.h"
#include "app/result_export.h"
#include "engine/find_element.h"
#include "grid/results_model.h"

namespace kelvane {

namespace {

// A long list is written in steps of this many bytes.
constexpr std::size_t kExportChunk = 1u << 20;

struct ExportChoice {
    const char* filter;
    ExportFormat format;
};

constexpr ExportChoice kExportChoices[] = {
    { "CSV (*.csv)", ExportFormat::Csv },
    { "CSV for Excel (*.csv)", ExportFormat::Excel },
    { "Tab-separated values (*.tsv)", ExportFormat::Tsv },
    { "HTML table (*.html *.htm)", ExportFormat::Html },
    { "Everything file list (*.efu)", ExportFormat::Efu },
};

std::optional<std::pair<QString, ExportFormat>> askExportFile(QWidget* parent, const QString& suggested)
{
    QFileDialog dialog(parent, QStringLiteral("Export results"), suggested);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    for (const ExportChoice& choice : kExportChoices)
        filters << QString::fromLatin1(choice.filter);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    ExportFormat format = ExportFormat::Csv;
    for (const ExportChoice& choice : kExportChoices) {
        if (dialog.selectedNameFilter() == QLatin1String(choice.filter))
            format = choice.format;
    }
    QString file = dialog.selectedFiles().first();
    // A name typed without an extension takes that of the format chosen; one typed with the extension of another
    // format is written in that one.
    if (QFileInfo(file).suffix().isEmpty())
        file += QString::fromLatin1(ExportFormatExtension(format).data());
    else
        format = ExportFormatForFileName(QFile::encodeName(file).toStdString(), format);
    return std::make_pair(file, format);
}

} // namespace

void TForm1::connectExportCommand()
{
    connect(ExportButton, &QToolButton::clicked, this, [this] { ExportResults(); });
    m_chooseExportFile = [this](const QString& suggested) { return askExportFile(this, suggested); };
}

bool TForm1::ExportResultsTo(const QString& file, ExportFormat format)
{
    const TResultList* results = m_model->results();
    ResultExporter exporter(format, m_model->columnSet());
    std::error_code noFolder;
    exporter.setWorkingFolder(std::filesystem::current_path(noFolder).string());
    const std::string path = QFile::encodeName(file).toStdString();
    ExportFile output;
    std::string buffer;
    bool ok = output.open(path);
    if (ok) {
        exporter.appendStart(buffer);
        if (results != nullptr && !m_model->noElementsFound()) {
            for (const TKvFindElement* record : results->Items()) {
                exporter.appendRecord(buffer, *record);
                if (buffer.size() >= kExportChunk) {
                    ok = output.write(buffer);
                    buffer.clear();
                    if (!ok)
                        break;
                }
            }
        }
        exporter.appendEnd(buffer);
        ok = ok && output.write(buffer) && output.commit();
    }
    if (!ok)
        m_showMessage(QStringLiteral("Cannot export to %1: %2.")
                          .arg(file, QString::fromLocal8Bit(std::strerror(output.error()))));
    return ok;
}

void TForm1::ExportResults()
{
    // The list grows while a walk runs; it is exported once it is whole.
    if (m_searching || m_model->results() == nullptr || m_model->noElementsFound() || m_model->results()->Empty())
        return;
    std::error_code noFolder;
    const QString suggested = QFile::decodeName(
        QByteArray::fromStdString((std::filesystem::current_path(noFolder) / "results.csv").string()));
    const auto choice = m_chooseExportFile(suggested);
    if (choice)
        ExportResultsTo(choice->first, choice->second);
}

} // namespace kelvane
