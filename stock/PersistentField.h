#pragma once
// A persistent field: a dataset column the form declares by name, with the settings it gives it.
// Binding looks the column up in the open dataset (a missing one is the dataset's own clear error)
// and applies the declared display label and format; the field is then read through its position.
#include <string>

#include "platform/db/ClientDataSet.h"

namespace kalvo {

class TPersistentField {
public:
    TPersistentField(std::string fieldName, TFieldType dataType, int size = 0, std::string displayLabel = {},
                     std::string displayFormat = {});

    const std::string& FieldName() const { return FFieldName; }
    TFieldType DataType() const { return FDataType; }
    int Size() const { return FSize; }
    const std::string& DisplayLabel() const { return FDisplayLabel; }
    const std::string& DisplayFormat() const { return FDisplayFormat; }

    // The definition a dataset created from this field gets.
    TFieldDef Def() const;

    // Finds the column in `dataSet` (EDatabaseError "<dataset>: Campo 'X' não encontrado" when it is
    // missing) and applies the display label and format. Returns the column's position.
    int Bind(TClientDataSet& dataSet);
    int Index() const { return FIndex; } // -1 until bound

private:
    std::string FFieldName;
    TFieldType FDataType;
    int FSize;
    std::string FDisplayLabel;
    std::string FDisplayFormat;
    int FIndex = -1;
};

} // namespace kalvo
