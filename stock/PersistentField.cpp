/*
 * Carries a column's declared settings two ways: Def hands them to a dataset about to be created,
 * while Bind lays them over a column that already exists and keeps its position.
 */
#include "stock/PersistentField.h"

namespace kalvo {

TPersistentField::TPersistentField(std::string fieldName, TFieldType dataType, int size, std::string displayLabel,
                                   std::string displayFormat)
    : FFieldName(std::move(fieldName)), FDataType(dataType), FSize(size), FDisplayLabel(std::move(displayLabel)),
      FDisplayFormat(std::move(displayFormat)) {}

TFieldDef TPersistentField::Def() const {
    TFieldDef def;
    def.Name = FFieldName;
    def.DataType = FDataType;
    def.Size = FSize;
    def.Required = false;
    def.DisplayFormat = FDisplayFormat;
    def.DisplayLabel = FDisplayLabel;
    return def;
}

int TPersistentField::Bind(TClientDataSet& dataSet) {
    TField field = dataSet.FieldByName(FFieldName);
    // An empty label or format leaves the column's own setting as it is.
    if (!FDisplayLabel.empty()) field.SetDisplayLabel(FDisplayLabel);
    if (!FDisplayFormat.empty()) field.SetDisplayFormat(FDisplayFormat);
    FIndex = field.Index();
    return FIndex;
}

} // namespace kalvo
