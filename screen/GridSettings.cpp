/*
 * Turns the grid's layout, sort and export folder into four text values under the screen's
 * caption, and back. Columns are stored by field name and matched to logical indexes again through
 * FieldColumn, so the text does not depend on column numbers. Applying goes order, widths, sort,
 * folder, and each value is read by ReadText, so one that is refused leaves the others usable.
 * Saving first reads the stored widths, since it has to merge them with those on screen.
 */
#include "screen/GridSettings.h"

#include <QHeaderView>
#include <charconv>
#include <map>
#include <vector>

#include "data/DataSetHelpers.h"
#include "platform/registry/RegIniFile.h"
#include "screen/UKalvo.h"

namespace kalvo {

namespace {

constexpr const char* WidthsIdent = "Larguras"; // "Codigo=60;Nome=210;..."
constexpr const char* OrderIdent = "Ordem";     // "Total;Codigo;Nome;..." on-screen order
constexpr const char* SortIdent = "Ordenacao";  // the field of the last title click
constexpr const char* FolderIdent = "PastaExportacao";
constexpr int MinWidth = 8;
constexpr int MaxWidth = 4000;

std::vector<std::string> Split(const std::string& text) {
    TStringList parts;
    SplitText(text, ";", parts);
    return parts;
}

// Gives the logical column, not the on-screen position; the match is exact, case included, and -1
// means no such field.
int FieldColumn(const TDBGrid& grid, const std::string& name) {
    for (int column = 0; column < grid.ColumnCount(); ++column)
        if (grid.ColumnFieldName(column) == name) return column;
    return -1;
}

// Field name to width; malformed pairs, unknown names and absurd widths are dropped.
std::map<int, int> ParseWidths(const TDBGrid& grid, const std::string& text) {
    std::map<int, int> widths;
    for (const std::string& pair : Split(text)) {
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos) continue;
        const int column = FieldColumn(grid, pair.substr(0, equals));
        int width = 0;
        const char* first = pair.data() + equals + 1;
        const char* last = pair.data() + pair.size();
        // The number must fill the rest of the pair: "Nome=210" gives 210, while "Nome=210px"
        // stops at the "p" and "Nome=" has no digits, so both are dropped. When a field comes
        // twice, the last valid width wins.
        const auto [end, error] = std::from_chars(first, last, width);
        if (column < 0 || error != std::errc() || end != last || width < MinWidth || width > MaxWidth) continue;
        widths[column] = width;
    }
    return widths;
}

// A value the registry refuses (not text) reads as absent.
std::string ReadText(TRegIniFile& registry, const std::string& section, const char* ident) {
    try {
        return registry.ReadString(section, ident, "");
    } catch (...) {
        return {};
    }
}

} // namespace

void ApplyGridSettings(TFormPrincipal& form, const std::string& caption) noexcept {
    // Stands outside the try, so it is reached even when the registry cannot be opened.
    form.NoteLayoutApplied();
    try {
        TRegIniFile registry(GridSettingsKey);
        TDBGrid& grid = *form.Grade;
        QHeaderView* header = grid.horizontalHeader();

        // The order first: a move keeps each column's width.
        int target = 0;
        std::vector<bool> placed(static_cast<std::size_t>(grid.ColumnCount()), false);
        for (const std::string& name : Split(ReadText(registry, caption, OrderIdent))) {
            const int column = FieldColumn(grid, name);
            // A skipped name does not advance target, so the named columns fill positions 0, 1, 2
            // without gaps. The check on placed keeps a repeated name from moving its column again
            // and taking a second position.
            if (column < 0 || placed[static_cast<std::size_t>(column)]) continue;
            placed[static_cast<std::size_t>(column)] = true;
            // Earlier moves shift the other columns, so the visual index is looked up afresh for
            // each one. With "Total;Codigo", Total goes to 0 and Codigo to 1; columns the text
            // does not name follow in their former relative order.
            header->moveSection(header->visualIndex(column), target++);
        }
        for (const auto& [column, width] : ParseWidths(grid, ReadText(registry, caption, WidthsIdent)))
            if (grid.ColumnVisible(column)) header->resizeSection(column, width);

        const std::string sort = ReadText(registry, caption, SortIdent);
        // A sort on a field the grid lacks is ignored. The indicator is refreshed afterwards in
        // either case, so it comes after any sort applied here.
        if (!sort.empty() && FieldColumn(grid, sort) >= 0) form.Figures().SortByTitle(sort);
        form.ShowSortIndicator();

        const std::string folder = ReadText(registry, caption, FolderIdent);
        if (!folder.empty()) form.frxReport1.ExportFolder = folder;
    } catch (...) {
        // The grid stays as designed.
    }
}

void SaveGridSettings(TFormPrincipal& form, const std::string& caption) noexcept {
    try {
        TRegIniFile registry(GridSettingsKey);
        TDBGrid& grid = *form.Grade;
        const QHeaderView* header = grid.horizontalHeader();

        // A hidden column has no width on screen: it keeps the one stored for it.
        std::map<int, int> widths = ParseWidths(grid, ReadText(registry, caption, WidthsIdent));
        for (int column = 0; column < grid.ColumnCount(); ++column)
            if (grid.ColumnVisible(column)) widths[column] = header->sectionSize(column);
        std::string widthText;
        // The map is keyed by logical column, so widths are written in that order; the on-screen
        // order is carried by orderText alone.
        for (const auto& [column, width] : widths)
            widthText += (widthText.empty() ? "" : ";") + grid.ColumnFieldName(column) + "=" + std::to_string(width);
        std::string orderText;
        // The header's count includes hidden sections, so a hidden column keeps its place in the
        // saved order.
        for (int visual = 0; visual < header->count(); ++visual)
            orderText += (visual ? ";" : "") + grid.ColumnFieldName(header->logicalIndex(visual));
        registry.WriteString(caption, WidthsIdent, widthText);
        registry.WriteString(caption, OrderIdent, orderText);

        const std::string& index = form.cd_Dados.IndexName();
        // Only an index whose name begins with SortIndexPrefix counts as a title sort, and what
        // follows the prefix is the field name. Any other index stores an empty text, which
        // ApplyGridSettings takes as no saved sort.
        const bool sorted = index.rfind(SortIndexPrefix, 0) == 0;
        registry.WriteString(caption, SortIdent, sorted ? index.substr(std::string(SortIndexPrefix).size()) : "");
        registry.WriteString(caption, FolderIdent, form.frxReport1.ExportFolder);
    } catch (...) {
        // Lost settings are no reason to hold the screen open.
    }
}

} // namespace kalvo
