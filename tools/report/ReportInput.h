// What the report reads of a finished run: the core's readers of config.dat,
// files.dat, Protocol.txt, Statistics.csv, the refined tables, the result
// files and the series files, under the report's names. None of them stops
// at bad input: each returns what it could read and says what was wrong.
#pragma once

#include "base/Formats.h"
#include "io/ProtocolReader.h"
#include "io/ResultFileReader.h"
#include "io/RunConfigReader.h"
#include "io/RunFileText.h"
#include "io/RunListReader.h"
#include "io/SeriesReader.h"
#include "io/StatisticsReader.h"
#include "io/TableReader.h"
#include "model/Calendar.h"

namespace REPORT {

using Resol = formats::Resolution;

using runfiles::Config;
using runfiles::ConfigRead;
using runfiles::CsvTable;
using runfiles::Fate;
using runfiles::FileList;
using runfiles::Protocol;
using runfiles::ProtocolEntry;
using runfiles::ResultFile;
using runfiles::Statistics;
using runfiles::StatsRow;
using runfiles::Step;

using runfiles::csvRecord;
using runfiles::parseShortest;
using runfiles::readCoefficients;
using runfiles::readConfig;
using runfiles::readCsvTable;
using runfiles::readFileList;
using runfiles::readFitTable;
using runfiles::readProtocol;
using runfiles::readResultFile;
using runfiles::readStatistics;
using runfiles::readUncertainty;
using runfiles::resultHeader;
using runfiles::stepDate;

using INPOUTP::daysInMonth;
using INPOUTP::SeriesYears;
using INPOUTP::seriesYears;
using INPOUTP::walkSteps;

}  // namespace REPORT
