// Drives WRITEFILES with a model set by hand: a fresh state with the period,
// the kept model, data points timed as the series reader times them, and the
// result file, the walk and the statistics row read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestKit.h"
#include "run/InOut.h"

namespace writerkit {

class Writer {
 public:
  // One component, constant exponent, no harmonics, named s.dat.
  Writer(const char* resol, int firstYear, int lastYear) : R(dir_.state()) {
    R.config.OUTDIR.assign(dir_.path().string() + "/");
    R.series.CURFILE.assign("s.dat");
    R.config.RESOL.assign(resol);
    R.series.FIRSTYR = firstYear;
    R.series.LASTYR = lastYear;
    R.config.NEXP = 1;
    R.config.NPOW = 0;
  }

  // The time coordinate of a date, as the series reader gives it.
  double time(int year, int month = 12, int day = 1) const {
    const double whole = static_cast<double>(year - R.series.FIRSTYR);
    switch (R.config.resolution()) {
      case INPOUTP::Resolution::Daily: {
        static const int mdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int d = day;
        for (int m = 1; m < month; ++m) d += (m == 2 && year % 4 == 0) ? 29 : mdays[m - 1];
        return whole + static_cast<double>(d) / 365.25;
      }
      case INPOUTP::Resolution::Monthly: return whole + static_cast<double>(month) / 12;
      default: return static_cast<double>(year - R.series.FIRSTYR + 1);
    }
  }

  void point(double t, double value) {
    ++R.series.NDATA;
    R.series.TDATA(R.series.NDATA) = t;
    R.series.YDATA(R.series.NDATA) = value;
  }

  // Runs WRITEFILES and returns the statistics row.
  std::string run() {
    const std::string stats = (dir_.path() / "Statistics.csv").string();
    std::ostringstream con, err;
    INPOUTP::RunContext ctx({}, con, err);
    EXPECT_TRUE(ctx.statistics.create("Statistics.csv", stats));
    INPOUTP::WRITEFILES(ctx, R.config, R.series, model);
    ctx.statistics.close();
    walk_ = std::make_unique<INPOUTP::ResultWalk>(INPOUTP::resultWalk(R.config, R.series, model));
    const auto rows = dir_.lines("Statistics.csv");
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? std::string() : rows.back();
  }

  std::vector<std::string> result() const { return dir_.lines("Res_s.dat"); }
  // The walk of the last run().
  const INPOUTP::ResultWalk& walk() const { return *walk_; }

 private:
  testkit::WorkDir dir_;
  std::unique_ptr<INPOUTP::ResultWalk> walk_;

 public:
  testkit::State& R;       // the configuration and series WRITEFILES works on
  MODEL::KeptModel model;  // the model it writes
};

// The comma-separated fields of a line.
inline std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == ',') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

}  // namespace writerkit
