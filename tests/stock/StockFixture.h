#pragma once
// Shared pieces of the stock and screen tests, free of Qt: a sample database with a product at every
// band edge and around the 90-day boundary, and an application object with recorded dialogs and fixed
// Brazilian regional settings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/app/Application.h"
#include "platform/app/Dialogs.h"
#include "platform/app/FormatSettings.h"

namespace kalvo::stocktest {

// "Today" of the sample: 1 April 2025 (not a leap year), so the 90-day start is 1 January 2025.
TDateTime SampleToday();

// The sample database, created once per test process; its path.
const std::string& SampleDatabase();
// A database with the three tables and no rows.
const std::string& EmptyDatabase();
// Creates a database at `path` with the tables and the given extra statements.
void CreateStockDatabase(const std::string& path, const std::vector<std::string>& statements);
// A throw-away folder of this process.
std::string TempPath(const std::string& name);

// Expected figures of the sample with "Últ. 90 Dias" checked and unchecked.
struct TSampleRow {
    int Codigo;
    bool In90Days;
    bool InAllTime;
};
const std::vector<TSampleRow>& SampleRows();

// Recorded dialogs, pt_BR settings, a private registry file, and a program path in a temp folder
// (the error log goes beside the program); restored afterwards.
class TStockFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Installs fresh recording dialogs (the form installs Qt's when it is created).
    TRecordingDialogs& RecordDialogs();
    TRecordingDialogs* Dialogs = nullptr;

private:
    TFormatSettings FSavedSettings;
    std::string FSavedExeName;
};

} // namespace kalvo::stocktest
