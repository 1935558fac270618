#pragma once
// The parts of the showcase window: the photo wells, the filter thumbnails, the four sections, the
// output settings and the export bar. Each shows what the model holds and is refreshed on the
// model's `changed`; text being typed is never replaced while it has the focus.

#include "Pluff/Showcase/Widgets/MiddleTruncatedLabel.h"
#include "Pluff/Showcase/Widgets/PhotoWell.h"
#include "Pluff/Showcase/Widgets/FilterThumbnail.h"
#include "Pluff/Showcase/Widgets/FilterListView.h"
#include "Pluff/Showcase/Widgets/ShowcaseSectionView.h"
#include "Pluff/Showcase/Widgets/GallerySectionView.h"
#include "Pluff/Showcase/Widgets/PacksSectionView.h"
#include "Pluff/Showcase/Widgets/HeroSectionView.h"
#include "Pluff/Showcase/Widgets/ShowcaseOutputView.h"
#include "Pluff/Showcase/Widgets/ShowcaseExportBar.h"
