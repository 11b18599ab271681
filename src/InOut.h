// Module INPOUTP in one include: the run's context and messages, the
// configuration and series readers, the result writer and the statistics.
#pragma once

#include "Config.h"
#include "ConfigReader.h"
#include "ResultWriter.h"
#include "RunContext.h"
#include "Series.h"
#include "SeriesReader.h"
#include "Statistics.h"
