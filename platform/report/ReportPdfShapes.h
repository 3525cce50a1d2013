#pragma once
// A page's vector shapes as PDF content: rectangles filled ("re f"), polylines stroked ("m l S"), in
// points with the PDF's origin at the paper's bottom-left corner.
#include <string>
#include <vector>

#include "platform/report/ReportShapes.h"

namespace kalvo {

// Appends the operators to `out`; `paperHeight` in mm. Leaves the stroke and fill colours changed.
void WritePdfShapes(std::string& out, const std::vector<TReportShape>& shapes, double paperHeight);

} // namespace kalvo
