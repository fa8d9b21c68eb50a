// laserprofile: the whole public interface.
#ifndef LASERPROFILE_H
#define LASERPROFILE_H

#include "LP_measure.h"
#include "SG_baseDataType.h"
#include "SG_baseFunc.h"
#include "SG_clustering.h"
#include "SG_featureGrow.h"
#include "SG_lineFeature.h"
#include "SG_regionGrow.h"
#include "WD_noiseFilter.h"
#include "WD_watershed.h"

#endif  // LASERPROFILE_H
