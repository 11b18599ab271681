// Module INPOUTP in one include: the run's context and messages, the
// configuration and series readers, the result writer and the statistics.
#pragma once

#include "io/ConfigReader.h"
#include "io/RunContext.h"
#include "io/SeriesReader.h"
#include "model/Config.h"
#include "model/Series.h"
#include "output/ResultWriter.h"
#include "output/Statistics.h"
