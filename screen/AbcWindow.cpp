/*
 * Takes a private copy of the rows a view shows, ranks it into an ABC curve and keeps the chart,
 * the class summary and the list in step with that curve. The copy stays fixed in FSource; Rank
 * reads it with the chosen value and FCurve.Limits, rebuilds FCurve, refills FList from it and
 * refreshes the widgets. A change of value or of limits, by hand or through Choose, ends in Rank.
 * Exports write FCurve, while printing also reads FList in the order the grid shows. The widgets'
 * slots, save the close button's, run inside Application().Guard.
 */
#include "screen/AbcWindow.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

#include "data/DataSetHelpers.h"
#include "platform/app/Application.h"
#include "platform/app/Exceptions.h"
#include "screen/AbcChartWidget.h"
#include "screen/AbcReport.h"
#include "screen/DBGrid.h"
#include "screen/DataSetModel.h"
#include "screen/StockExportCommand.h"
#include "stock/AbcExport.h"
#include "stock/AbcSettings.h"
#include "stock/AbcTable.h"

namespace kalvo {

namespace {

// The view's rows in their order, as a table of their own.
void CopyView(const TClientDataSet& view, TClientDataSet& copy) {
    // ViewRowId turns a position in the view into a row of the underlying table, so a view that
    // shows rows 7 and 2 gives keep = {7, 2}. The row list is gathered from the view, while the
    // cut is made on the local table.
    TDataTable rows = view.Data();
    std::vector<std::size_t> keep;
    keep.reserve(static_cast<std::size_t>(view.RecordCount()));
    for (int r = 0; r < view.RecordCount(); ++r) keep.push_back(static_cast<std::size_t>(view.ViewRowId(r)));
    rows.KeepRows(keep);
    copy.SetData(std::move(rows));
}

// Only the text after the last dot counts and its case does not: "curva.2.CSV" is a CSV path,
// while "curva" has no suffix and is not.
bool IsCsvPath(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).suffix().compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0;
}

// Takes a fraction, not a percentage: 0.8 is multiplied to 80 and shown with two decimals and "
// %", using the application's decimal separator.
QString Percent(double share) {
    return QString::fromStdString(FormatFloat("0.00", share * 100.0, Application().FormatSettings) + " %");
}

} // namespace

TAbcWindow::TAbcWindow(const TClientDataSet& view, std::string& exportFolder, QWidget* parent)
    : QDialog(parent), FSource("cd_CurvaABC"), FList("cd_ListaABC"), FExportFolder(exportFolder) {
    setObjectName(QStringLiteral("AbcWindow"));
    setWindowTitle(QStringLiteral("Curva ABC"));
    CopyView(view, FSource);
    // The limits must be in FCurve before BuildWidgets, which starts the two limit boxes from
    // them. Rank comes last because it reads the value box and fills widgets that have to exist by
    // then.
    FCurve.Limits = ReadAbcLimits();
    BuildWidgets();
    Rank();
}

TAbcWindow::~TAbcWindow() {
    // Members are destroyed before the QWidget base deletes the child widgets, so the grid
    // outlives FModel and FList. Detaching it first keeps it from holding a pointer to a dead
    // model.
    Grid->SetDataModel(nullptr);
    FModel.reset();
}

void TAbcWindow::BuildWidgets() {
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    layout->addLayout(bar);
    bar->addWidget(new QLabel(QStringLiteral("Valor:"), this));
    ValueBox = new QComboBox(this);
    ValueBox->setObjectName(QStringLiteral("AbcValue"));
    // Rank casts the box's index to TAbcValue and Choose casts the other way, so the entries must
    // stand in the order of the enum's numbers, starting at zero.
    for (TAbcValue value : AbcValues) ValueBox->addItem(QString::fromLatin1(AbcValueName(value)));
    bar->addWidget(ValueBox);
    auto limitBox = [this, bar](const char* name, const QString& caption, double value) {
        bar->addSpacing(12);
        bar->addWidget(new QLabel(caption, this));
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setDecimals(1);
        box->setSuffix(QStringLiteral(" %"));
        box->setRange(0.1, 100.0);
        // The box rounds to its one decimal: a stored limit of 80.26 shows as 80.3, but
        // FCurve.Limits keeps 80.26 until a box is edited.
        box->setValue(value);
        bar->addWidget(box);
        return box;
    };
    LimitA = limitBox("AbcLimitA", QStringLiteral("Classe A até"), FCurve.Limits.A);
    LimitB = limitBox("AbcLimitB", QStringLiteral("Classe B até"), FCurve.Limits.B);
    bar->addStretch(1);
    ExportButton = new QPushButton(QStringLiteral("Exportar..."), this);
    ExportButton->setObjectName(QStringLiteral("AbcExportar"));
    PrintButton = new QPushButton(QStringLiteral("Imprimir..."), this);
    PrintButton->setObjectName(QStringLiteral("AbcImprimir"));
    auto* close = new QPushButton(QStringLiteral("Fechar"), this);
    for (QPushButton* button : {ExportButton, PrintButton, close}) {
        // Push buttons in a dialog are auto-default, so without this Enter in a limit box would
        // press one of them.
        button->setAutoDefault(false);
        bar->addWidget(button);
    }

    auto* split = new QSplitter(Qt::Vertical, this);
    layout->addWidget(split, 1);
    auto* top = new QWidget(split);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    Chart = new TAbcChartWidget(top);
    topLayout->addWidget(Chart, 1);
    // One row for each class and a last one for the total.
    Summary = new QTableWidget(AbcClassCount + 1, 5, top);
    Summary->setObjectName(QStringLiteral("AbcSummary"));
    Summary->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Summary->verticalHeader()->hide();
    Summary->setSelectionMode(QAbstractItemView::NoSelection);
    Summary->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Summary->verticalHeader()->setDefaultSectionSize(22);
    Summary->setMinimumWidth(420);
    Summary->setMaximumWidth(520);
    // The height holds the whole table without scrolling: the title row, 22 pixels for each row as
    // set above, and 4 to spare. With three classes that is 4 * 22 + 4 = 92 pixels under the
    // titles.
    Summary->setFixedHeight(Summary->horizontalHeader()->sizeHint().height() + (AbcClassCount + 1) * 22 + 4);
    auto* side = new QVBoxLayout;
    side->addWidget(Summary);
    side->addStretch(1);
    topLayout->addLayout(side);
    Grid = new TDBGrid(split);
    Grid->setObjectName(QStringLiteral("AbcList"));
    // Adding the panes in this order makes the chart and summary pane 0 and the list pane 1, which
    // the stretch factors below count on.
    split->addWidget(top);
    split->addWidget(Grid);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    FModel = std::make_unique<TDataSetModel>(FList);
    Grid->SetDataModel(FModel.get());
    Grid->verticalHeader()->setDefaultSectionSize(17);
    Grid->OnTitleBtnClick = [this](const std::string& field) {
        Application().Guard([this, &field] { SortByTitle(field); });
    };
    resize(1000, 700);

    // Connected only after the boxes have their first values: adding the first entry to the combo
    // box already emits currentIndexChanged, and Rank would then run on a half-built window.
    connect(ValueBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { Application().Guard([this] { Rank(); }); });
    for (QDoubleSpinBox* box : {LimitA, LimitB})
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this] { Application().Guard([this] { LimitsEdited(); }); });
    connect(ExportButton, &QPushButton::clicked, this, [this] { Application().Guard([this] { AskExport(); }); });
    connect(PrintButton, &QPushButton::clicked, this, [this] { Application().Guard([this] { Print(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

bool TAbcWindow::Choose(TAbcValue value, const TAbcLimits& limits) {
    if (!ValidAbcLimits(limits)) return false;
    // With the signals blocked, the three changes below cause no ranking of their own and no
    // half-changed pair of limits is saved; the single Rank at the end does the work.
    const QSignalBlocker blockValue(ValueBox), blockA(LimitA), blockB(LimitB);
    ValueBox->setCurrentIndex(static_cast<int>(value));
    LimitA->setValue(limits.A);
    LimitB->setValue(limits.B);
    // The curve takes the limits as passed, not as the boxes round them.
    FCurve.Limits = limits;
    WriteAbcLimits(limits);
    Rank();
    return true;
}

void TAbcWindow::LimitsEdited() {
    // The boxes report changes while the user types, so typing 85 may pass through 8 first. Both
    // are read again each time, and each pair that is valid is saved and ranked at once.
    const TAbcLimits limits{LimitA->value(), LimitB->value()};
    // A limit that passes the other waits for the other's edit: the curve keeps the last good pair.
    if (!ValidAbcLimits(limits)) return;
    FCurve.Limits = limits;
    try {
        WriteAbcLimits(limits);
    } catch (...) {
        // Kept for this window only when the registry refuses them.
    }
    Rank();
}

void TAbcWindow::Rank() {
    // A combo box without a selection reports -1, which is taken as the first value.
    const auto value = static_cast<TAbcValue>(std::max(0, ValueBox->currentIndex()));
    // The new curve is built completely before it replaces the old one, so the old one's limits
    // can be passed in.
    FCurve = AbcCurveOfView(FSource, value, FCurve.Limits);
    FillAbcTable(FList, FCurve);
    // Hides the arrow left by an earlier title click; SortByTitle shows it again.
    Grid->horizontalHeader()->setSortIndicatorShown(false);
    // FCurve is reassigned in place, so its address is the same after every ranking and lasts as
    // long as the window.
    Chart->SetCurve(&FCurve);
    ShowSummary();
}

void TAbcWindow::ShowSummary() {
    const TFormatSettings& fs = Application().FormatSettings;
    const char* valueFormat = AbcValueIsMoney(FCurve.By) ? "#,##0.00" : "#,##0";
    const std::vector<std::string> titles = AbcSummaryTitles(FCurve);
    for (int c = 0; c < static_cast<int>(titles.size()); ++c)
        Summary->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromStdString(titles[std::size_t(c)])));
    // The table owns its items and deletes the one a new item replaces, so repeated rankings do
    // not pile them up.
    auto put = [this](int row, int column, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(column == 0 ? Qt::AlignCenter : (Qt::AlignRight | Qt::AlignVCenter));
        Summary->setItem(row, column, item);
    };
    for (int c = 0; c < AbcClassCount; ++c) {
        const TAbcClassSummary& s = FCurve.Classes[c];
        put(c, 0, QString(QChar(AbcClassLetter(static_cast<TAbcClass>(c)))));
        put(c, 1, QString::fromStdString(FormatFloat("#,##0", s.Products, fs)));
        put(c, 2, Percent(s.ProductShare));
        put(c, 3, QString::fromStdString(FormatFloat(valueFormat, s.Value, fs)));
        put(c, 4, Percent(s.ValueShare));
    }
    // The total row's shares are set rather than added up, so rounding cannot make them 99.99 %.
    // Three products that are all worth zero give 100 % of the products but 0 % of the value; an
    // empty curve gives 0 % for both.
    const bool any = !FCurve.Items.empty();
    put(AbcClassCount, 0, QStringLiteral("Total"));
    put(AbcClassCount, 1, QString::fromStdString(FormatFloat("#,##0", static_cast<double>(FCurve.Items.size()), fs)));
    put(AbcClassCount, 2, Percent(any ? 1.0 : 0.0));
    put(AbcClassCount, 3, QString::fromStdString(FormatFloat(valueFormat, FCurve.Total, fs)));
    put(AbcClassCount, 4, Percent(FCurve.Total > 0 ? 1.0 : 0.0));
}

void TAbcWindow::SortByTitle(const std::string& field) {
    // The value and its share read best largest first; the rest (the rank among them) ascending.
    const bool descending = field == "Valor" || field == "Participacao";
    SortDataSet(FList, field, descending ? ixDescending : 0);
    const int column = FList.FindFieldIndex(field);
    QHeaderView* header = Grid->horizontalHeader();
    // The arrow appears only if the list's active index is the one named after this field, so a
    // sort that did not take effect is not shown as done.
    header->setSortIndicatorShown(column >= 0 && FList.IndexName() == SortIndexPrefix + field);
    if (column >= 0) header->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Returns true or throws, never false. Any suffix other than csv, or none, goes to the workbook
// writer.
bool TAbcWindow::ExportTo(const std::string& path) {
    if (IsCsvPath(path)) {
        try {
            // The path is UTF-8, and binary mode keeps the line ends just as WriteAbcCsv writes
            // them.
            std::ofstream file(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
            if (!file) throw Exception("Não foi possível criar o arquivo " + path);
            WriteAbcCsv(file, FCurve);
            // Buffered data may reach the disk only on closing, so a full disk can first show
            // here; hence the second check comes after the close.
            file.close();
            if (!file) throw Exception("Não foi possível gravar o arquivo " + path);
        } catch (...) {
            // A partly written file is removed. The error-code form of remove does not throw, so
            // the caller gets the first exception.
            std::error_code ignored;
            std::filesystem::remove(std::filesystem::u8path(path), ignored);
            throw;
        }
    } else {
        WriteAbcXlsx(path, FCurve);
    }
    // Reached only after a successful write, so a failed export leaves the caller's folder
    // unchanged.
    FExportFolder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
    return true;
}

void TAbcWindow::AskExport() {
    QString folder = QString::fromStdString(FExportFolder);
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty()) folder = QDir::homePath();
    }
    QFileDialog dialog(this, QStringLiteral("Exportar"), folder);
    dialog.setObjectName(QStringLiteral("AbcExportDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = TStockExportCommand::FileFilters();
    dialog.setNameFilters(filters);
    // The dialog starts on the first filter, so that one decides the first default suffix; the
    // handler below changes it with the filter.
    const bool workbook = !filters.isEmpty() && filters.first().contains(QStringLiteral("xlsx"));
    dialog.setDefaultSuffix(workbook ? QStringLiteral("xlsx") : QStringLiteral("csv"));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Salvar em:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Nome do arquivo:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Salvar"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    dialog.selectFile(QStringLiteral("Curva ABC"));
    // The suffix also picks the format: with a csv filter, the plain name "Curva ABC" becomes
    // "Curva ABC.csv", which ExportTo writes as CSV.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter.contains(QStringLiteral("csv")) ? QStringLiteral("csv")
                                                                       : QStringLiteral("xlsx"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    ExportTo(QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString());
}

void TAbcWindow::Print(const std::function<void(TReportPreview&)>& onPreview) {
    // The list is passed as the grid has it, so an order chosen by a title click carries over to
    // the pages.
    ShowAbcReport(FList, FCurve, this, onPreview);
}

TAbcWindow* OpenAbcWindow(const TClientDataSet& view, std::string& exportFolder, QWidget* parent) {
    auto* window = new TAbcWindow(view, exportFolder, parent);
    // Closing the window deletes it, so the returned pointer must not be used after that, nor
    // deleted while a close is pending.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowFlag(Qt::Window, true);
    window->show();
    return window;
}

} // namespace kalvo
