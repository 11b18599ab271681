// Module INPOUTP in one include: the run's context and messages, the
// configuration and series readers, the result writer and the statistics.
#pragma once

#include "model/Config.h"
#include "io/ConfigReader.h"
#include "output/ResultWriter.h"
#include "io/RunContext.h"
#include "model/Series.h"
#include "io/SeriesReader.h"
#include "output/Statistics.h"
