/*
 * Hands new filters to adoptByMainThread and sends their change notices out through announce.
 */
#include "Pluff/Filters/OVFilter.h"

#include "Pluff/Filters/Announce.h"

namespace pluff {

OVFilter::OVFilter() { adoptByMainThread(this); }
OVFilter::~OVFilter() = default;

void OVFilter::announceChange() { announce(static_cast<OVFilter*>(this), &OVFilter::changed); }

} // namespace pluff
